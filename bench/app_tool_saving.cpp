// Measures saving as the window does it, through the real page and bridge:
// the session save with many large unsaved documents, and Save of one large
// file, each from the call until it reports done, with the longest time the
// GUI thread went without handling a timer meanwhile (what a user feels as
// the window hanging).
//
//   app_tool_saving [DOCUMENTS MB_EACH [SAVE_MB ...]]     (default: 10 5 1 50)
#include "PageClock.h"

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include "bridge/EditorBridge.h"
#include "documents/TextDocument.h"
#include "menu/Commands.h"
#include "session/Session.h"
#include "window/MainWindowController.h"

namespace {

using qwed::benchclock::cpuMs;
using qwed::benchclock::ms;
using qwed::benchclock::proseText;

// The longest gap between ticks of a 2 ms timer on the GUI thread.
class PauseMeter {
public:
    PauseMeter() {
        timer_.setInterval(2);
        // restart() returns the time since the previous tick and begins the next gap. While the
        // GUI thread is busy no tick is handled, so the whole busy stretch shows up as one long
        // gap.
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            longest_ = std::max(longest_, clock_.restart());
        });
    }
    void start() {
        longest_ = 0;
        clock_.start();
        timer_.start();
    }
    // The gap still open counts too. If the thread was blocked for 300 ms right up to this call,
    // no tick has recorded it yet, and only clock_.elapsed() shows it.
    qint64 stop() {
        timer_.stop();
        return std::max(longest_, clock_.elapsed());
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

QCoro::Task<void> settle(qwed::MainWindowController& window) {
    // Everything queued before reaches the page and back.
    co_await window.bridge()->request(QStringLiteral("focus"));
    // Leaves 300 ms for whatever the reply set off, so that it does not run into the next
    // measurement.
    QTimer pause;
    pause.setSingleShot(true);
    pause.start(300);
    co_await qCoro(&pause, &QTimer::timeout);
}

// Returns 1 if a file to save cannot be written or opened. A save that fails only marks its row,
// and the rounds go on.
QCoro::Task<int> run(qwed::MainWindowController& window, int documents, int mbEach, QList<int> saveSizes,
                     QString dir) {
    if (!window.bridge()->isReady()) co_await qCoro(window.bridge(), &qwed::EditorBridge::becameReady);
    PauseMeter meter;

    std::printf("| Session save, %d unsaved documents of %d MB | Total | Longest pause of the window | CPU |\n",
                documents, mbEach);
    std::printf("|---|---|---|---|\n");
    QList<qwed::TextDocument*> made;
    for (int i = 0; i < documents; ++i) {
        made << window.newUntitled(QString::fromLatin1(proseText(qint64(mbEach) << 20, 80, unsigned(i + 1))));
    }
    co_await settle(window);
    // Nothing is edited between the rounds, so the second and third save the same texts again.
    for (int round = 1; round <= 3; ++round) {
        QElapsedTimer clock;
        const double cpu0 = cpuMs(*window.bridge());
        meter.start();
        clock.start();
        co_await window.saveSession(true);
        // The time is read before the meter is stopped and the row printed, so neither is part of
        // the total.
        const double total = ms(clock);
        const qint64 pause = meter.stop();
        std::printf("| round %d | %.0f ms | %lld ms | %.0f ms |\n", round, total, qint64(pause),
                    cpuMs(*window.bridge()) - cpu0);
        std::fflush(stdout);
        co_await settle(window);
    }
    // The unsaved documents go first, so the saves below are measured without them in the window.
    for (qwed::TextDocument* doc : made) window.remove(doc, false);
    co_await settle(window);

    std::printf("\n| Save | Total | Longest pause of the window | CPU |\n|---|---|---|---|\n");
    for (int mb : saveSizes) {
        const QString path = QStringLiteral("%1/save-%2mb.txt").arg(dir).arg(mb);
        {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly)) co_return 1;
            // The block closes the file before the window opens it.
            file.write(proseText(qint64(mb) << 20, 80, 99));
        }
        qwed::TextDocument* doc = co_await window.open(QUrl::fromLocalFile(path));
        if (!doc) co_return 1;
        co_await settle(window);
        for (int round = 1; round <= 3; ++round) {
            QElapsedTimer clock;
            const double cpu0 = cpuMs(*window.bridge());
            meter.start();
            clock.start();
            const bool ok = co_await window.save(doc);
            const double total = ms(clock);
            const qint64 pause = meter.stop();
            std::printf("| %d MB, round %d%s | %.0f ms | %lld ms | %.0f ms |\n", mb, round, ok ? "" : " (FAILED)",
                        total, qint64(pause), cpuMs(*window.bridge()) - cpu0);
            std::fflush(stdout);
            co_await settle(window);
        }
        window.remove(doc, false);
        co_await settle(window);
    }
    co_return 0;
}

}  // namespace

int main(int argc, char** argv) {
    qwed::benchclock::prepareWindowProcess();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QStringList args = app.arguments().mid(1);
    // The defaults apply only as a whole. With just DOCUMENTS and MB_EACH given there are no sizes
    // to save, and the second table has only its heading.
    if (args.isEmpty()) args = {"10", "5", "1", "50"};
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: app_tool_saving [DOCUMENTS MB_EACH [SAVE_MB ...]]\n");
        return 2;
    }
    QTemporaryDir dir;
    // Comes before the window is made, so that the session saves land in the temporary folder.
    qwed::Session::setFolderForTesting(dir.filePath(QStringLiteral("session")));
    qwed::CommandRouter router;
    qwed::MainWindowController window(QStringLiteral(QWED_EDITOR_DIR), &router);
    QList<int> saves;
    for (const QString& arg : args.mid(2)) saves << arg.toInt();
    // Stays 1 unless run() reaches an answer. The 0 passed to exit below only ends the event loop;
    // main returns this.
    int result = 1;
    auto task = [&]() -> QCoro::Task<void> {
        result = co_await run(window, args[0].toInt(), args[1].toInt(), saves, dir.path());
        QCoreApplication::exit(0);
    };
    // The task starts once the event loop is running. It refers to locals of main, which outlive
    // it because main waits in app.exec().
    QTimer::singleShot(0, [&] { task(); });
    app.exec();
    return result;
}
