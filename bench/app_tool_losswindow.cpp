// The loss window: how much typing a crash costs. A real editor child is
// typed into at about two words a second (12 characters a second, one at a
// time through the editor view, as keys would), killed with SIGKILL at a
// random moment, and launched again; what came back is compared with what was
// typed, and the seconds of typing missing (from the moment the first
// character that did not come back was typed, to the kill) are reported per
// run, with the worst and the median. Odd runs type into a file, even ones into an
// untitled document; every run starts from an empty session.
//
//   app_tool_losswindow [RUNS [MIN_S MAX_S [SEED]]]     (default: 20 runs, killed 2–35 s in)
//   app_tool_losswindow typing [MB]                     (default 50) per-keystroke time in a
//                                                        document of MB and in a short one
//
// Run it under a display (DISPLAY=:N QT_QPA_PLATFORM=xcb), or offscreen.
#include "PageClock.h"

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <cstdio>
#include <csignal>
#include <random>
#include <vector>

#include "bridge/EditorBridge.h"
#include "documents/TextDocument.h"
#include "session/Session.h"
#include "shell/AppDelegate.h"
#include "window/MainWindowController.h"

namespace {

// At 12 characters a second the typer's interval is 1000 / 12, about 83.3 ms. The parent uses the
// same constant to work out when unreported characters went in, so the typer and the arithmetic
// have to share it.
constexpr double kCharsPerSecond = 12.0;  // two words of five letters and a space
// Written to the file before an odd run and cut off the restored text afterwards, so that only
// what follows these 20 characters counts as typed. That works because the typer only appends at
// the end.
const QString kFileStart = QStringLiteral("The file as it was.\n");

// Suspends the calling coroutine without blocking the event loop, so the page and the bridge go on
// working. The timer lives in the coroutine's frame until it fires.
QCoro::Task<void> pause(int ms) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await qCoro(&timer, &QTimer::timeout);
}

// Sends one line to the parent. The flush matters: stdout is a pipe here and would be buffered,
// and SIGKILL throws away whatever is still in the buffer.
void say(const QByteArray& line) {
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Types into the shown document, a character at a time, and keeps the moment
// each one went in.
QString typerScript() {
    // Each entry of qwedTyped is the number of characters typed so far, counted from 1, with the
    // time in ms since the epoch, the clock the parent also reads. Every sixth character is a
    // space, so the text begins "abcde ghijk ". Each one goes in at the end of the document, which
    // makes whatever comes back a beginning of what was typed.
    return QStringLiteral(R"(
(() => {
  const v = window.qwedView();
  window.qwedTyped = [];
  const letters = "abcdefghijklmnopqrstuvwxyz";
  let n = 0;
  v.focus();
  setInterval(() => {
    const ch = n % 6 === 5 ? " " : letters[n % 26];
    const end = v.state.doc.length;
    v.dispatch({ changes: { from: end, insert: ch }, selection: { anchor: end + 1 }, userEvent: "input.type" });
    n++;
    window.qwedTyped.push([n, Date.now()]);
  }, %1);
  return true;
})()
)")
        .arg(1000.0 / kCharsPerSecond);
}

// --child type [FILE] | --child restore
int runChild(int argc, char** argv, const QString& mode, const QStringList& files) {
    // The parent looks for the session's text in a folder with this same application name, so the
    // two have to change together.
    QApplication::setOrganizationName(QStringLiteral("Quillwen"));
    QApplication::setApplicationName(QStringLiteral("Quillwen Text Editor"));
    // Qt WebEngine accepts custom URL schemes only before the application object exists, so this
    // stays above the QApplication.
    qwed::EditorBridge::registerUrlScheme();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    qwed::AppDelegate delegate(QStringLiteral(QWED_EDITOR_DIR));
    delegate.mainWindow();
    // In restore mode the list is empty: what the restorer shows has to come from the session,
    // even after a run that typed into a file.
    QList<QUrl> urls;
    for (const QString& f : files) urls << QUrl::fromLocalFile(f);
    delegate.openUrls(urls);
    // The lambda captures by reference and is suspended many times. It and all it refers to are
    // locals of runChild, which stay alive until app.exec() returns.
    auto task = [&]() -> QCoro::Task<void> {
        co_await delegate.finishLaunching();
        qwed::MainWindowController* window = delegate.mainWindow();
        while (!window->bridge()->isReady()) co_await pause(20);
        // The restorer prints one line and returns from the coroutine, but the process stays in
        // its event loop until the parent's Child destroys it.
        if (mode == QLatin1String("restore")) {
            // Every call the restore made reaches the page first.
            co_await window->bridge()->request(QStringLiteral("focus"));
            QJsonArray docs;
            for (qwed::TextDocument* doc : window->documents()) {
                const auto text = co_await window->bridge()->request(QStringLiteral("text"), doc->id);
                // An answer that is missing or not a string becomes an empty text, which the
                // parent counts as nothing restored. The path is added only for a document with a
                // file; the parent tells untitled ones by its absence.
                QJsonObject entry{{"text", text && text->isString() ? text->toString() : QString()}};
                if (doc->hasFile()) entry.insert("path", doc->filePath());
                docs.append(entry);
            }
            // Compact JSON stays on one line, with line breaks in the text escaped, so the
            // parent's line reader gets it whole.
            say(QJsonDocument(QJsonObject{{"docs", docs}}).toJson(QJsonDocument::Compact));
            co_return;
        }
        // With a file to open, the loop below waits until the current document is one that has a
        // file, so the typing cannot start in an untitled one.
        if (files.isEmpty()) window->newUntitled();
        while (!window->current() || (!files.isEmpty() && !window->current()->hasFile())) co_await pause(20);
        co_await window->bridge()->request(QStringLiteral("focus"));
        co_await pause(300);
        QWebEnginePage* page = window->bridge()->webView()->page();
        page->runJavaScript(typerScript());
        // runJavaScript does not wait for the page, so the parent hears "ready" at about the time
        // the typing starts, not after a known character.
        say("ready");
        // The timer belongs to the application because this coroutine ends right after starting
        // it; the callback holds the page pointer by value for the same reason. At 250 ms a poll
        // brings about three characters, and those typed since the last poll before the kill go
        // unreported.
        auto* poll = new QTimer(&app);
        poll->setInterval(250);
        QObject::connect(poll, &QTimer::timeout, [page] {
            // splice(0) hands over the entries and empties the array in one step, so no character
            // is reported twice or dropped between polls. The answer arrives later, as a JSON
            // string.
            page->runJavaScript(QStringLiteral("JSON.stringify(window.qwedTyped.splice(0))"), [](const QVariant& v) {
                const QJsonArray typed = QJsonDocument::fromJson(v.toString().toUtf8()).array();
                for (const QJsonValue& t : typed)
                    say(QStringLiteral("typed %1 %2")
                            .arg(t.toArray().at(0).toInteger())
                            .arg(t.toArray().at(1).toInteger())
                            .toUtf8());
            });
        });
        poll->start();
    };
    // Started from inside the event loop. The returned task is dropped, but a QCoro coroutine runs
    // on to its end without its task object.
    QTimer::singleShot(0, [&] { task(); });
    return app.exec();
}

// One character as the child reported it: its number in the typing, from 1, and when it went in.
// The log holds them in rising order, which momentOf relies on.
struct Typed {
    qint64 count = 0;
    qint64 at = 0;  // ms since the epoch
};

// When the `n`th character went in, from the child's log (the last few before
// the kill may not have been reported: they follow at the typing rate).
double momentOf(const std::vector<Typed>& log, qint64 n) {
    if (log.empty()) return 0;
    // Steps back from the first report at the typing rate: if that was character 3, the answer is
    // three intervals, 250 ms, before it.
    if (n <= 0) return double(log.front().at) - 1000.0 / kCharsPerSecond * double(log.front().count);
    // The counts rise, so the first entry that reaches n is that character itself, as long as it
    // was reported.
    for (const Typed& t : log)
        if (t.count >= n) return double(t.at);
    // Past the end of the log the moment is worked out: with character 100 reported last at time
    // T, character 106 is placed at T + 6 × 83.3 ms, or T + 500 ms.
    return double(log.back().at) + double(n - log.back().count) * 1000.0 / kCharsPerSecond;
}

// This same program run again with --child, and its output read line by line. The parent never
// enters an event loop, so all waiting is done with QProcess's blocking calls.
class Child {
public:
    // The child's error output goes straight to the parent's, which leaves only its stdout to be
    // read here.
    Child(const QProcessEnvironment& env, const QStringList& args) {
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QCoreApplication::applicationFilePath(), QStringList{"--child"} + args);
        process_.waitForStarted(30000);
    }
    // Ends a restorer, which would otherwise sit in its event loop. Waiting for the end means the
    // child is gone before the run's temporary folder is removed.
    ~Child() {
        process_.kill();
        process_.waitForFinished(10000);
    }
    // The next line, waiting at most `ms`.
    std::optional<QByteArray> line(int ms) {
        // A line already in the buffer is returned before the time is looked at. So line(0) takes
        // the complete lines that are left without waiting, and gives nullopt once there are none;
        // an unfinished last line is never returned.
        QElapsedTimer clock;
        clock.start();
        while (true) {
            const qsizetype end = buffer_.indexOf('\n');
            if (end >= 0) {
                QByteArray l = buffer_.left(end);
                buffer_.remove(0, end + 1);
                return l;
            }
            const qint64 left = ms - clock.elapsed();
            if (left <= 0 || process_.state() != QProcess::Running) return std::nullopt;
            // Waits in slices of at most 100 ms, so the deadline and the child's state are looked
            // at again between them.
            process_.waitForReadyRead(int(std::min<qint64>(left, 100)));
            buffer_ += process_.readAllStandardOutput();
        }
    }
    // SIGKILL cannot be caught, so the child saves nothing on its way out. What it had already
    // written to the pipe outlives it, and is added to the buffer for line(0) to read.
    void kill() {
        ::kill(pid_t(process_.processId()), SIGKILL);
        process_.waitForFinished(30000);
        buffer_ += process_.readAllStandardOutput();
    }

private:
    QProcess process_;
    // Output read from the child but not yet returned; it may end in the middle of a line.
    QByteArray buffer_;
};

// Each run starts a typer, kills it, starts a restorer on the same folders and compares. The first
// run that cannot be carried out ends everything with 1, without the summary.
int runParent(int runs, double minS, double maxS, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> killAfter(minS, maxS);
    std::vector<double> losses;
    std::printf("| Run | Into | Killed after | Typed | Back | Lost | Last session text written |\n"
                "|---|---|---|---|---|---|---|\n");
    for (int run = 1; run <= runs; ++run) {
        // Holds all that a run's two children share. The restorer finds the typer's session
        // because both get the same env, and the next run starts empty because it makes a new
        // folder.
        QTemporaryDir root;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", root.filePath("config"));
        env.insert("XDG_DATA_HOME", root.filePath("data"));
        env.insert("XDG_CACHE_HOME", root.filePath("cache"));
        env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
        // Only a default: a platform set by the caller is kept.
        if (!env.contains("QT_QPA_PLATFORM")) env.insert("QT_QPA_PLATFORM", "offscreen");
        const bool intoFile = run % 2 == 1;
        const QString path = root.filePath("doc.txt");
        if (intoFile) {
            // The block closes the file, and so flushes it, before the typer opens it.
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly)) return 1;
            file.write(kFileStart.toUtf8());
        }
        std::vector<Typed> log;
        double killedAt = 0;
        double typingFrom = 0;
        double sessionWrittenAt = 0;
        {
            Child typer(env, intoFile ? QStringList{"type", path} : QStringList{"type"});
            bool ready = false;
            // Lines before "ready" are skipped, each with its own 60 seconds. The loop also ends
            // when the child exits.
            while (auto l = typer.line(60000)) {
                if (*l == "ready") {
                    ready = true;
                    break;
                }
            }
            if (!ready) {
                std::fprintf(stderr, "run %d: the editor did not start typing\n", run);
                return 1;
            }
            typingFrom = double(QDateTime::currentMSecsSinceEpoch());
            const double wait = killAfter(random) * 1000.0;
            QElapsedTimer clock;
            clock.start();
            // line() returns at every report, so the loop goes round until the drawn time has
            // passed. The lower bound of 1 ms keeps the wait from becoming zero or negative at the
            // end.
            while (clock.elapsed() < wait) {
                if (auto l = typer.line(int(std::max<qint64>(1, qint64(wait) - clock.elapsed())))) {
                    const QList<QByteArray> parts = l->split(' ');
                    if (parts.size() == 3 && parts[0] == "typed") log.push_back({parts[1].toLongLong(), parts[2].toLongLong()});
                }
            }
            // Taken just before the signal, since everything lost is measured back from this
            // moment.
            killedAt = double(QDateTime::currentMSecsSinceEpoch());
            typer.kill();
            // The newest text the session itself holds: how long ago it was written.
            const QDir unsaved(root.filePath("data/Quillwen Text Editor/Session/Unsaved"));
            for (const QFileInfo& info : unsaved.entryInfoList({"*.txt"}, QDir::Files))
                sessionWrittenAt = std::max(sessionWrittenAt, double(info.lastModified().toMSecsSinceEpoch()));
            // The reports that were still in the pipe at the kill. The later the log ends, the
            // less momentOf has to work out.
            while (auto l = typer.line(0)) {
                const QList<QByteArray> parts = l->split(' ');
                if (parts.size() == 3 && parts[0] == "typed") log.push_back({parts[1].toLongLong(), parts[2].toLongLong()});
            }
        }
        QString back;
        {
            // The relaunch gets no file name, and 120 seconds for its single line.
            Child restorer(env, {"restore"});
            std::optional<QByteArray> l = restorer.line(120000);
            if (!l) {
                std::fprintf(stderr, "run %d: the relaunched editor said nothing\n", run);
                return 1;
            }
            // For a file, the document must have the same path and still begin with kFileStart.
            // For an untitled run the longest text without a path is taken, so an extra empty
            // document does no harm. With no match, back stays empty and the loss runs from the
            // first character.
            for (const QJsonValue& v : QJsonDocument::fromJson(*l).object().value("docs").toArray()) {
                const QJsonObject doc = v.toObject();
                const QString text = doc.value("text").toString();
                if (intoFile && doc.value("path").toString() == path && text.startsWith(kFileStart))
                    back = text.mid(kFileStart.size());
                else if (!intoFile && !doc.contains("path") && text.size() > back.size())
                    back = text;
            }
        }
        // Typed before the kill: at the typing rate up to the kill from the last report.
        const qint64 typed = log.empty() ? 0
                                          : log.back().count +
                                                qint64((killedAt - double(log.back().at)) * kCharsPerSecond / 1000.0);
        // The typing lost: from the first character that did not come back to the kill.
        const double lost = std::max(0.0, (killedAt - momentOf(log, back.size() + 1)) / 1000.0);
        // With 100 characters back, momentOf was asked for the 101st; if that went in 2.5 s before
        // the kill, the loss is 2.50 s. When everything came back the next character falls at or
        // after the kill, and the maximum makes the loss 0.
        losses.push_back(lost);
        // Zero means that no text file was found in the session folder.
        const QString written = sessionWrittenAt > 0
                                    ? QStringLiteral("%1 s before").arg((killedAt - sessionWrittenAt) / 1000.0, 0, 'f', 1)
                                    : QStringLiteral("never");
        std::printf("| %d | %s | %.1f s | %lld | %lld | %.2f s | %s |\n", run, intoFile ? "file" : "untitled",
                    (killedAt - typingFrom) / 1000.0, qint64(typed), qint64(back.size()), lost, qPrintable(written));
        std::fflush(stdout);
    }
    // An even number of runs has no middle one: with 20, the median is the mean of sorted[9] and
    // sorted[10].
    std::vector<double> sorted = losses;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted.size() % 2 ? sorted[sorted.size() / 2]
                                            : (sorted[sorted.size() / 2 - 1] + sorted[sorted.size() / 2]) / 2;
    std::printf("\nLost over %d kills: median %.2f s, worst %.2f s, best %.2f s\n", runs, median, sorted.back(),
                sorted.front());
    return 0;
}

// Keystroke times in the page, in a long document and a short one.
int runTyping(int argc, char** argv, int mb) {
    qwed::benchclock::prepareWindowProcess();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QTemporaryDir dir;
    // Set before the window is made, so the run uses a session folder of its own that goes away
    // with dir.
    qwed::Session::setFolderForTesting(dir.filePath(QStringLiteral("session")));
    qwed::CommandRouter router;
    qwed::MainWindowController window(QStringLiteral(QWED_EDITOR_DIR), &router);
    // Becomes 0 only at the end of the task, so each early co_return below leaves the exit status
    // at 1.
    int result = 1;
    auto task = [&]() -> QCoro::Task<void> {
        // The signal is awaited only if the page is not ready yet; awaiting one that had already
        // been sent would never resume.
        if (!window.bridge()->isReady()) co_await qCoro(window.bridge(), &qwed::EditorBridge::becameReady);
        // A hidden page runs its timers once a second.
        window.window()->show();
        std::printf("| Document | Keystrokes | Median | 95th percentile | Longest | Longest stall between keystrokes | "
                    "The text's hash taken at once |\n|---|---|---|---|---|---|---|\n");
        // Size 0 stands for the short document, whose text is the six bytes "short\n".
        for (const int size : {mb, 0}) {
            // The shift turns MB into bytes, 50 into 52,428,800. It is done in 64 bits because an
            // int would overflow from 2048 MB.
            const QByteArray bytes = size ? qwed::benchclock::proseText(qint64(size) << 20, 80, 7) : QByteArray("short\n");
            const QString path = dir.filePath(QStringLiteral("typing-%1.txt").arg(size));
            {
                QFile file(path);
                if (!file.open(QIODevice::WriteOnly)) co_return;
                file.write(bytes);
            }
            qwed::TextDocument* doc = co_await window.open(QUrl::fromLocalFile(path));
            if (!doc) co_return;
            co_await window.bridge()->request(QStringLiteral("focus"));
            co_await pause(500);
            // 240 keystrokes at the typing rate, each timed in the page; and
            // the journal's first batch, which hashes the text it starts from.
            const QString script = QStringLiteral(R"(
(() => {
  const v = window.qwedView();
  const times = [];
  window.qwedTimes = null;
  window.qwedStall = 0;
  let n = 0;
  let last = performance.now();
  const t = setInterval(() => {
    const now = performance.now();
    window.qwedStall = Math.max(window.qwedStall, now - last - %1);
    last = now;
    const at = Math.floor(v.state.doc.length / 2);
    const started = performance.now();
    v.dispatch({ changes: { from: at, insert: n % 6 === 5 ? " " : "x" }, selection: { anchor: at + 1 }, userEvent: "input.type" });
    times.push(performance.now() - started);
    if (++n === 240) { clearInterval(t); window.qwedTimes = times; }
  }, %1);
  return true;
})()
)")
                                       .arg(1000.0 / kCharsPerSecond);
            QWebEnginePage* page = window.bridge()->webView()->page();
            page->runJavaScript(script);
            std::optional<QVariant> answer;
            while (!answer) {
                co_await pause(200);
                // The callback writes to this local, so the loop below must wait for it before
                // polled goes out of scope. A null answer gives an empty list, and the outer loop
                // asks again.
                std::optional<QVariant> polled;
                page->runJavaScript(QStringLiteral("window.qwedTimes"), [&polled](const QVariant& v) { polled = v; });
                while (!polled) co_await pause(20);
                if (polled->toList().size()) answer = polled;
            }
            std::vector<double> times;
            for (const QVariant& v : answer->toList()) times.push_back(v.toDouble());
            if (times.empty()) co_return;
            // The first keystroke's batch hashed the whole text: time that alone.
            std::optional<QVariant> stall;
            page->runJavaScript(QStringLiteral("window.qwedStall"), [&stall](const QVariant& v) { stall = v; });
            while (!stall) co_await pause(20);
            // Runs after the keystrokes, so it does not disturb their times. Inside the loop s is
            // a piece of the text and hides the outer s, the start time that the return line uses.
            std::optional<QVariant> hashed;
            page->runJavaScript(QStringLiteral(R"(
(() => { const v = window.qwedView(); const s = performance.now();
  let h1 = 0x811c9dc5 | 0, h2 = 0x9747b28c | 0;
  for (const it = v.state.doc.iter(); !it.next().done; ) { const s = it.value;
    for (let i = 0; i < s.length; i++) { const c = s.charCodeAt(i); h1 = Math.imul(h1 ^ c, 16777619); h2 = Math.imul(h2 ^ c, 0x5bd1e995); h2 ^= h2 >>> 15; } }
  return performance.now() - s; })()
)"),
                                [&hashed](const QVariant& v) { hashed = v; });
            while (!hashed) co_await pause(20);
            // With 240 times in order, the median is entry 120 and the 95th percentile entry 228.
            std::sort(times.begin(), times.end());
            std::printf("| %s | %zu | %.2f ms | %.2f ms | %.2f ms | %.0f ms | %.0f ms |\n",
                        size ? qPrintable(QStringLiteral("%1 MB").arg(size)) : "6 bytes", times.size(),
                        times[times.size() / 2], times[times.size() * 95 / 100], times.back(), stall->toDouble(),
                        hashed->toDouble());
            std::fflush(stdout);
            // The long document goes before the short one is opened, so the second row is not
            // measured with both open.
            window.remove(doc, false);
            co_await pause(300);
        }
        result = 0;
    };
    QTimer::singleShot(0, [&] {
        [&]() -> QCoro::Task<void> {
            // Awaiting the task here means exit is reached on its early returns too. The 0 only
            // ends the event loop; the status is result.
            co_await task();
            QCoreApplication::exit(0);
        }();
    });
    app.exec();
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    // The child and typing modes make their own QApplication, and a process may have only one
    // application object, so both are chosen before the QCoreApplication below.
    if (argc >= 3 && QByteArray(argv[1]) == "--child") {
        QStringList files;
        for (int i = 3; i < argc; ++i) files << QString::fromLocal8Bit(argv[i]);
        return runChild(argc, argv, QString::fromLocal8Bit(argv[2]), files);
    }
    if (argc >= 2 && QByteArray(argv[1]) == "typing") return runTyping(argc, argv, argc >= 3 ? atoi(argv[2]) : 50);
    QCoreApplication app(argc, argv);
    const int runs = argc >= 2 ? atoi(argv[1]) : 20;
    // The two limits count only as a pair: with RUNS and MIN_S alone, the range stays 2 to 35
    // seconds.
    const double minS = argc >= 4 ? atof(argv[2]) : 2.0;
    const double maxS = argc >= 4 ? atof(argv[3]) : 35.0;
    // Printed so that the same kill times can be drawn again by passing it as SEED with the same
    // runs and limits.
    const unsigned seed = argc >= 5 ? unsigned(atoi(argv[4])) : unsigned(QDateTime::currentMSecsSinceEpoch());
    std::printf("seed %u\n\n", seed);
    return runParent(runs, minS, maxS, seed);
}
