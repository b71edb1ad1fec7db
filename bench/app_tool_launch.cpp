// Times how long a program takes from its start until the screen stops
// changing, the way a user sees a window come up; run it under a virtual
// display (bench/launch.sh does). Both this tool and the program run on that
// display whatever QT_QPA_PLATFORM says.
//
//   app_tool_launch [--settle MS] [--timeout MS] [--wait-for TEXT] -- PROGRAM [ARGUMENTS...]
//
// The screen is grabbed every 25 ms. The program counts as settled once the
// screen has not changed (by more than a blinking cursor) for the settle time
// (default 1500 ms); the figure is the time of the last change. With
// --wait-for, the settle time counts only from when the program has printed a
// line starting with TEXT (a window can sit unchanged while its contents load). Printed (one line, tab-separated): last change
// in ms, proportional set size of the program and all its descendants in MB at
// that point, the CPU time they had used by then (ms), and any "quillwen launch:" and "quillwen launch steps:" lines
// the program printed. The program
// runs in a process group of its own, which is ended afterwards.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QThread>

#include <csignal>
#include <cstring>
#include <cstdio>
#include <map>
#include <set>
#include <unistd.h>

namespace {

// Children of every process, from /proc.
std::multimap<int, int> childrenByParent() {
    std::multimap<int, int> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const int pid = entry.toInt(&ok);
        if (!ok)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            children.emplace(fields[1].toInt(), pid);
    }
    return children;
}

// The process and its descendants.
std::set<int> processTree(int root) {
    const auto children = childrenByParent();
    std::set<int> tree{root};
    std::vector<int> todo{root};
    while (!todo.empty()) {
        const int pid = todo.back();
        todo.pop_back();
        auto [from, to] = children.equal_range(pid);
        for (auto it = from; it != to; ++it)
            if (tree.insert(it->second).second)
                todo.push_back(it->second);
    }
    return tree;
}

// Proportional set size of the process and its descendants, in MB.
double treePss(int root) {
    double kb = 0;
    for (int pid : processTree(root)) {
        QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        if (!rollup.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : rollup.readAll().split('\n'))
            if (line.startsWith("Pss:"))
                kb += line.mid(4).trimmed().split(' ').first().toDouble();
    }
    return kb / 1024.0;
}

// CPU time (user and system) the process and its living descendants have
// used so far, in ms; with the time of descendants that already ended and
// were waited for.
double treeCpu(int root) {
    double ticks = 0;
    for (int pid : processTree(root)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        // utime, stime, cutime, cstime (fields 14 to 17 of the line).
        if (fields.size() > 14)
            for (int k = 11; k <= 14; ++k)
                ticks += fields[k].toDouble();
    }
    return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// A blinking text cursor is not the window still coming up: changes of fewer
// pixels than this do not count.
constexpr qsizetype minimumChange = 400;

qsizetype changedPixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.format() != b.format())
        return a.width() * a.height();
    qsizetype changed = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* p = reinterpret_cast<const quint32*>(a.constScanLine(y));
        const auto* q = reinterpret_cast<const quint32*>(b.constScanLine(y));
        if (std::memcmp(p, q, size_t(a.bytesPerLine())) == 0)
            continue;
        for (int x = 0; x < a.width(); ++x)
            changed += p[x] != q[x];
    }
    return changed;
}

}  // namespace

int main(int argc, char** argv) {
    // The screen is watched on the X display: a platform set for headless
    // tests (offscreen) would give every grab the same empty picture, and the
    // program under test would draw nothing on the display either.
    const QByteArray inherited = qgetenv("QT_QPA_PLATFORM");
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    int settleMs = 1500;
    int timeoutMs = 60000;
    QByteArray waitFor;
    int i = 1;
    for (; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--settle" && i + 1 < argc)
            settleMs = QByteArray(argv[++i]).toInt();
        else if (arg == "--timeout" && i + 1 < argc)
            timeoutMs = QByteArray(argv[++i]).toInt();
        else if (arg == "--wait-for" && i + 1 < argc)
            waitFor = QByteArray(argv[++i]);
        else if (arg == "--") {
            ++i;
            break;
        }
    }
    if (i >= argc) {
        std::fprintf(stderr, "usage: %s [--settle MS] [--timeout MS] [--wait-for TEXT] -- PROGRAM [ARGUMENTS...]\n",
                     argv[0]);
        return 2;
    }
    QStringList arguments;
    for (int k = i + 1; k < argc; ++k)
        arguments << QString::fromLocal8Bit(argv[k]);

    QScreen* screen = QGuiApplication::primaryScreen();
    QImage last = screen ? screen->grabWindow(0).toImage() : QImage();
    if (last.isNull()) {
        std::fprintf(stderr, "cannot grab the screen of display \"%s\"\n", qgetenv("DISPLAY").constData());
        return 2;
    }
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    if (!inherited.isEmpty() && inherited != "xcb")
        std::fprintf(stderr, "QT_QPA_PLATFORM=%s left out: the program runs on the display\n", inherited.constData());
    program.setProcessEnvironment(environment);
    program.setChildProcessModifier([] { setpgid(0, 0); });
    // Read as it comes: a full pipe would stall the program.
    program.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    program.start(QString::fromLocal8Bit(argv[i]), arguments);
    if (!program.waitForStarted(10000)) {
        std::fprintf(stderr, "could not start %s\n", argv[i]);
        return 1;
    }
    const int pid = int(program.processId());
    qint64 lastChange = -1;
    double pss = 0;
    double cpu = 0;
    QByteArray output;
    while (clock.elapsed() < timeoutMs) {
        QThread::msleep(25);
        program.waitForReadyRead(0);
        output += program.readAll();
        const QImage now = screen->grabWindow(0).toImage();
        if (changedPixels(now, last) > minimumChange) {
            last = now;
            lastChange = clock.elapsed();
            pss = treePss(pid);
            cpu = treeCpu(pid);
        } else if (lastChange >= 0 && clock.elapsed() - lastChange >= settleMs &&
                   (waitFor.isEmpty() || output.contains(waitFor))) {
            break;
        }
    }
    const double settledPss = treePss(pid);
    QByteArray timing, steps;
    program.waitForReadyRead(100);
    output += program.readAll();
    for (const QByteArray& line : output.split('\n')) {
        if (line.startsWith("quillwen launch:"))
            timing = line;
        else if (line.startsWith("quillwen launch steps:"))
            steps = line;
    }
    ::kill(-pid, SIGKILL);
    program.waitForFinished(5000);
    std::printf("%lld\t%.0f\t%.0f\t%s\t%s\n", static_cast<long long>(lastChange), std::max(pss, settledPss), cpu,
                timing.constData(), steps.constData());
    return lastChange < 0 ? 1 : 0;
}
