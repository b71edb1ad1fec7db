// The editor's memory and times for a search that finds far more matches than
// anyone reads, from the Multi-File Search window.
//
//   app_tool_results_memory [FILES [FOLDER]]   (default: 26000 files in a new temporary folder)
//
// Makes a tree of FILES text files of 8 KB (prose-like lines, some 730 "e"s
// each, about 19 million in all) and one of 1 MB with about 90,000, in
// 26 folders, then searches it for "e", ignoring case, from the window's Find
// All button: the time to the first status line that counts a match and to
// the end, the editor's peak resident memory during the search and its
// resident memory once the results are shown; the same again, then a search
// with no match replacing the list, and the search once more with the results
// window closed after it. The editor here is this process: the page's own
// processes are not counted (the results never go to the page). The peak is
// the kernel's high-water mark, reset before each step (/proc/self/clear_refs).
// With FOLDER, that folder is searched instead and nothing is made.
#include "PageClock.h"
#include "menu/Commands.h"
#include "prompts/Prompter.h"
#include "search/MultiFileSearchWindowController.h"
#include "search/SearchCoordinator.h"
#include "search/SearchResultsModel.h"
#include "search/SearchResultsWindowController.h"
#include "window/MainWindowController.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace qwed;
using qwed::benchclock::ms;

namespace {

QCoro::Task<void> pause(int milliseconds) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(milliseconds);
    co_await qCoro(&timer, &QTimer::timeout);
}

// VmRSS or VmHWM of this process, in MB.
double memoryMB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(qsizetype(strlen(field))).trimmed().split(' ').first().toDouble() / 1024;
    return -1;
}

void resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

void makeTree(const QString& root, int files) {
    const QByteArray body = benchclock::proseText(8 * 1024, 72, 11);
    for (int i = 0; i < files; ++i) {
        const QString folder = root + QStringLiteral("/d%1").arg(i % 26, 2, 10, QChar(u'0'));
        if (i < 26) QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/file%1.txt").arg(i, 5, 10, QChar(u'0')));
        file.open(QIODevice::WriteOnly);
        file.write(body);
    }
    QFile big(root + QStringLiteral("/d00/big.h"));
    big.open(QIODevice::WriteOnly);
    big.write(benchclock::proseText(1024 * 1024, 72, 5));
}

struct Step {
    double firstMatch = -1, done = -1, peak = -1, after = -1;
    QString status;
};

QCoro::Task<Step> search(MultiFileSearchWindowController& window, const QString& folder, const QString& pattern) {
    window.findField()->setText(pattern);
    window.caseSensitiveBox()->setChecked(false);
    window.grepBox()->setChecked(false);
    window.inFolderButton()->setChecked(true);
    window.setFolder(folder);
    window.setStatus(QString());
    resetPeak();
    Step step;
    QElapsedTimer timer;
    timer.start();
    window.findClicked();
    while (window.isRunning()) {
        co_await pause(1);
        const QString status = window.status();
        if (step.firstMatch < 0 && status.contains(QStringLiteral(" files, ")) && !status.endsWith(QStringLiteral(" 0 matches")))
            step.firstMatch = ms(timer);
    }
    step.done = ms(timer);
    step.peak = memoryMB("VmHWM:");
    step.after = memoryMB("VmRSS:");
    step.status = window.status();
    co_return step;
}

void print(const char* what, const Step& step) {
    std::printf("| %s | %.0f ms | %.0f ms | %.0f MB | %.0f MB | %s |\n", what, step.firstMatch, step.done, step.peak,
                step.after, qPrintable(step.status));
    std::fflush(stdout);
}

QCoro::Task<int> run(MainWindowController& window, int files, QString folder) {
    QTemporaryDir made;
    if (folder.isEmpty()) {
        folder = made.path();
        QElapsedTimer timer;
        timer.start();
        makeTree(folder, files);
        std::printf("Made %d files of 8 KB and one of 1 MB in %s (%.0f ms)\n", files, qPrintable(folder), ms(timer));
    }
    MultiFileSearchWindowController& searchWindow = window.search().multiFileWindow();
    // Once untimed, so that the timed searches read the tree from the page cache.
    co_await search(searchWindow, folder, QStringLiteral("zqxjkv"));
    const double start = memoryMB("VmRSS:");
    std::printf("Editor resident before: %.0f MB\n\n", start);
    std::printf("| Step | first match | done | peak resident | resident after | status |\n|---|---|---|---|---|---|\n");
    print("\"e\", ignoring case", co_await search(searchWindow, folder, QStringLiteral("e")));
    print("\"e\" again", co_await search(searchWindow, folder, QStringLiteral("e")));
    print("no match replaces the list", co_await search(searchWindow, folder, QStringLiteral("zqxjkv")));
    Step last = co_await search(searchWindow, folder, QStringLiteral("e"));
    print("\"e\" once more", last);
    SearchResultsWindowController& results = window.search().resultsWindow();
    std::printf("\nResults window: %s\n  %s\n", qPrintable(results.summaryText()),
                qPrintable(results.noticeText().replace(u'\n', QStringLiteral("\n  "))));
    results.closeDocument();
    co_await pause(50);
    std::printf("Editor resident after closing the results window: %.0f MB\n", memoryMB("VmRSS:"));
    co_return 0;
}

// Answers every question with its first button.
class FirstButton : public DialogPrompter {
public:
    QCoro::Task<int> alert(QWidget*, AlertRequest) override { co_return 0; }
};

}  // namespace

int main(int argc, char** argv) {
    benchclock::prepareWindowProcess();
    QApplication app(argc, argv);
    // The main window is never shown here: closing the results window must
    // not end the run.
    QApplication::setQuitOnLastWindowClosed(false);
    const int files = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 26000;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    FirstButton prompter;
    Prompter::install(&prompter);
    int result = 2;
    {
        CommandRouter router;
        MainWindowController window(QStringLiteral(QWED_EDITOR_DIR), &router);
        result = benchclock::runWhenReady(*window.bridge(), [&] { return run(window, files, folder); });
    }
    Prompter::install(nullptr);
    return result;
}
