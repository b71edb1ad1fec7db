// Measures Find Differences on large pairs through the real editor page, the
// real command and a real diff page.
//
//   app_tool_diff [scenario ...]   (default: all; names below)
//
// Scenarios, each on generated lines of words (about 70 characters):
//   scattered  two 5 MB texts, 10,000 lines changed in place at random
//   oneline    two 50 MB texts differing in one line in the middle
//   every1     two 1 MB texts with every line different
//   every5     two 5 MB texts with every line different
//   thrice     two 5 MB texts, each a 1.7 MB part three times over (no line
//              occurs once), 22 lines changed at random
//   repeats    two 5 MB texts of lines drawn from 8 lines at random, 10,000
//              lines changed in place at random (the costly case for the
//              line matching: many differences and no line that occurs once)
//
// After `scattered` is shown, "Collapse unchanged lines" is unchecked and the
// time until every line is shown is printed, with the longest time the page
// could not answer input meanwhile.
//
// Each runs in a fresh main window: both texts are opened as documents, then
// the command runs (the sheet answered with Compare) and the clock stops when
// the diff page has shown the comparison with its first change in view.
// Stages: the texts taken from the editor page (the diff page starts loading
// meanwhile), and showing (the texts sent as raw bytes, compared in the
// page's worker, the view built). The page reports its
// own part of showing (the comparison, building the view) and the longest
// time it could not answer input meanwhile. CPU: this process and both pages'
// render processes over the whole run of the command, each on its own.
#include "PageClock.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QEventLoop>
#include <QTimer>

#include <functional>

#include <QFile>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

#include "bridge/EditorBridge.h"
#include "diff/DiffWindowController.h"
#include "diff/FindDifferences.h"
#include "documents/TextDocument.h"
#include "menu/Commands.h"
#include "prompts/OptionsSheet.h"
#include "prompts/Prompter.h"
#include "window/MainWindowController.h"

using namespace qwed;

namespace {

// Confirms every sheet as it stands and answers alerts with their first button.
class ConfirmingPrompter : public Prompter {
public:
    QCoro::Task<int> alert(QWidget*, AlertRequest) override { co_return 0; }
    void notice(QWidget*, AlertRequest) override {}
    QCoro::Task<OpenFilesAnswer> openFiles(QWidget*, OpenFilesRequest) override { co_return OpenFilesAnswer{}; }
    QCoro::Task<std::optional<SaveFileAnswer>> saveFile(QWidget*, SaveFileRequest) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> chooseFolder(QWidget*, ChooseFolderRequest) override { co_return std::nullopt; }
    QCoro::Task<bool> options(QWidget*, OptionsSheet*) override { co_return true; }
    QCoro::Task<bool> printPanel(QWidget*, QPrinter*) override { co_return false; }
    QCoro::Task<std::optional<QPageLayout>> pageSetup(QWidget*, QPageLayout) override { co_return std::nullopt; }
};

struct Lines {
    unsigned seed = 11;
    unsigned next() {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    }
    QString line(unsigned salt = 0) {
        static const char* words[] = {"alpha", "bravo", "charlie", "delta", "echo",  "foxtrot", "golf",
                                      "hotel", "india", "juliet",  "kilo",  "lima",  "mike",    "oscar"};
        QString text;
        while (text.size() < 66) text += QLatin1StringView(words[(next() + salt) % 14]) + u' ';
        text += QString::number(next() % 100000);
        return text;
    }
};

struct Pair {
    QString oldText;
    QString newText;
};

QStringList makeLines(Lines& gen, qint64 bytes) {
    QStringList lines;
    qint64 size = 0;
    while (size < bytes) {
        lines << gen.line();
        size += lines.last().size() + 1;
    }
    return lines;
}

Pair scattered(qint64 bytes, int changes) {
    Lines gen;
    QStringList lines = makeLines(gen, bytes);
    const QString oldText = lines.join('\n') + '\n';
    for (int i = 0; i < changes; ++i) {
        QString& line = lines[int(gen.next() % unsigned(lines.size()))];
        line.replace(0, 5, QStringLiteral("CHANGED"));
    }
    return {oldText, lines.join('\n') + '\n'};
}

Pair oneLine(qint64 bytes) {
    Lines gen;
    QStringList lines = makeLines(gen, bytes);
    const QString oldText = lines.join('\n') + '\n';
    lines[lines.size() / 2] += QStringLiteral(" and one more word");
    return {oldText, lines.join('\n') + '\n'};
}

Pair thrice(qint64 bytes, int changes) {
    Lines gen;
    const QStringList part = makeLines(gen, bytes / 3);
    QStringList lines = part + part + part;
    const QString oldText = lines.join('\n') + '\n';
    for (int i = 0; i < changes; ++i) lines[int(gen.next() % unsigned(lines.size()))] = QStringLiteral("edited %1").arg(i);
    return {oldText, lines.join('\n') + '\n'};
}

Pair repeats(qint64 bytes, int changes) {
    Lines gen;
    QStringList pool;
    for (int i = 0; i < 8; ++i) pool << gen.line();
    QStringList lines;
    for (qint64 size = 0; size < bytes; size += lines.last().size() + 1) lines << pool[int(gen.next() % 8)];
    const QString oldText = lines.join('\n') + '\n';
    for (int i = 0; i < changes; ++i) lines[int(gen.next() % unsigned(lines.size()))] = pool[int(gen.next() % 8)];
    return {oldText, lines.join('\n') + '\n'};
}

Pair everyLine(qint64 bytes) {
    Lines gen;
    const QStringList a = makeLines(gen, bytes);
    QStringList b;
    for (const QString& line : a) b << QStringLiteral("other ") + line.mid(6).toUpper();
    return {a.join('\n') + '\n', b.join('\n') + '\n'};
}

// Runs the event loop until `done` holds or `timeoutMs` passed. Unlike
// QTest::qWaitFor, which sleeps 10 ms between rounds of events, the loop
// answers at once, as the application's own does: the engine's browser side
// runs on this thread, and every step of a transfer into or out of a page
// would otherwise wait out such a sleep.
bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    if (done()) return true;
    QEventLoop loop;
    QTimer check;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done() || clock.elapsed() > timeoutMs) loop.quit();
    });
    check.start(5);
    loop.exec();
    return done();
}

double processCpuMs(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() <= 12) return 0;
    return (fields[11].toLongLong() + fields[12].toLongLong()) * 1e3 / sysconf(_SC_CLK_TCK);
}

double selfCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

void run(const char* name, const Pair& pair, bool unfold = false) {
    CommandRouter router;
    MainWindowController window(QStringLiteral(QWED_EDITOR_DIR), &router);
    if (!waitUntil([&] { return window.bridge()->isReady(); }, 60000)) {
        std::printf("%s: the editor page did not start\n", name);
        return;
    }
    window.newUntitled(pair.oldText);
    window.newUntitled(pair.newText);
    // Both texts are in the page once a later call comes back.
    QCoro::waitFor(window.bridge()->request(QStringLiteral("focus")));

    const qint64 editorPid = window.bridge()->webView()->page()->renderProcessPid();
    const double appStart = selfCpuMs();
    const double editorStart = processCpuMs(editorPid);
    QElapsedTimer clock;
    clock.start();
    bool shown = false;
    router.dispatch(router.action(QStringLiteral("findDifferences")));
    if (!waitUntil([&] { return !window.diffWindows.isEmpty(); }, 120000)) {
        std::printf("%s: no diff window\n", name);
        return;
    }
    const double windowMs = benchclock::ms(clock);
    DiffWindowController* diff = window.diffWindows.last();
    QObject::connect(diff, &DiffWindowController::shown, [&] { shown = true; });
    if (!waitUntil([&] { return shown; }, 600000)) {
        std::printf("%s: never shown\n", name);
        return;
    }
    const double totalMs = benchclock::ms(clock);
    const qint64 diffPid = diff->webView()->page()->renderProcessPid();
    const double appCpu = selfCpuMs() - appStart;
    const double editorCpu = processCpuMs(editorPid) - editorStart;
    const double diffCpu = diffPid != editorPid ? processCpuMs(diffPid) : 0;
    const auto value = QCoro::waitFor(diff->bridge().request(QStringLiteral("summary")));
    const QJsonObject summary = value ? value->toObject() : QJsonObject();
    const QJsonObject timings = summary.value("timings").toObject();
    std::printf("| %s | %.1f MB | %d | +%d \u2212%d | %.0f ms | %.0f ms | %.0f / %.0f / %.0f / %.0f ms | %.0f ms | **%.0f ms** | %.0f + %.0f + %.0f ms |\n",
                name, pair.oldText.size() / 1e6, summary.value("changes").toInt(), summary.value("added").toInt(),
                summary.value("removed").toInt(), windowMs, totalMs - windowMs, timings.value("fetch").toDouble(),
                timings.value("compare").toDouble(), timings.value("documents").toDouble(),
                timings.value("view").toDouble(), timings.value("longestTask").toDouble(), totalMs, appCpu, editorCpu,
                diffCpu);
    // QWED_BENCH_SHOT=FOLDER: a picture of the diff window as shown, to look at.
    if (const QString folder = qEnvironmentVariable("QWED_BENCH_SHOT"); !folder.isEmpty()) {
        QElapsedTimer painted;
        painted.start();
        waitUntil([&] { return painted.elapsed() > 1500; }, 3000);
        diff->window()->grab().save(folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
    }
    if (qEnvironmentVariableIsSet("QWED_BENCH_DETAIL"))
        std::printf("    page: %s\n", QJsonDocument(timings).toJson(QJsonDocument::Compact).constData());
    if (unfold) {
        const double diffBefore = processCpuMs(diffPid);
        QElapsedTimer unfolding;
        unfolding.start();
        const auto done = QCoro::waitFor(diff->bridge().requestWith(QStringLiteral("setCollapsing"), {false}));
        const double unfoldMs = benchclock::ms(unfolding);
        const QJsonObject after = done ? done->toObject() : QJsonObject();
        const QJsonObject late = after.value("timings").toObject();
        std::printf("    unfolding every stretch: %.0f ms (page %.0f ms), longest block %.0f ms, diff page CPU %.0f ms, %d folds left\n",
                    unfoldMs, late.value("unfold").toDouble(), late.value("unfoldLongestTask").toDouble(),
                    processCpuMs(diffPid) - diffBefore, after.value("folded").toInt());
        if (qEnvironmentVariableIsSet("QWED_BENCH_DETAIL"))
            std::printf("    page: %s\n", QJsonDocument(late).toJson(QJsonDocument::Compact).constData());
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    benchclock::prepareWindowProcess();
    QApplication app(argc, argv);
    ConfirmingPrompter prompter;
    Prompter::install(&prompter);

    QStringList wanted;
    for (int i = 1; i < argc; ++i) wanted << QString::fromLocal8Bit(argv[i]);
    auto want = [&](const char* name) { return wanted.isEmpty() || wanted.contains(QLatin1String(name)); };
    std::printf("| Pair | Size | Changes | Lines | Texts | Show | Page: fetch / compare / documents / view | Longest block | Total | CPU: application + editor page + diff page |\n"
                "|---|---|---|---|---|---|---|---|---|---|\n");
    if (want("scattered")) run("scattered", scattered(5'000'000, 10'000), true);
    if (want("oneline")) run("oneline", oneLine(50'000'000));
    if (want("every1")) run("every1", everyLine(1'000'000));
    if (want("every5")) run("every5", everyLine(5'000'000));
    if (want("thrice")) run("thrice", thrice(5'000'000, 22));
    if (want("repeats")) run("repeats", repeats(5'000'000, 10'000));
    Prompter::install(nullptr);
    return 0;
}
