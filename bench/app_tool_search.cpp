// Measures the search features through the real page and bridge.
//
//   app_tool_search [FOLDER [find|folder|replace]...]   (default: /usr/include, all three)
//
// 1. Find All on a generated 50 MB document holding 1,000,000 matches: the
//    page's search and text, the search (its first 10,000 matches), the
//    results window filled and shown, and the list scrolled to its end and
//    drawn; then opening the last result, in the text as it was and after
//    its line was edited away (the page then looks through the whole text).
// 2. Multi-file search of FOLDER from the window's Find All button: the time
//    to the first status line and to the first counted one, and to the end;
//    beside it FolderSearch::searchFolder alone on the same tree and pattern.
// 3. Replace All over 1,000 generated files (about 8 KB, a few matches each)
//    from the window, against reading each file and writing it back once
//    with FileIO::write (the same atomic, synced write).
#include "PageClock.h"
#include "bridge/EditorBridge.h"
#include "documents/TextDocument.h"
#include "menu/Commands.h"
#include "prompts/Prompter.h"
#include "search/FolderSearch.h"
#include "search/MultiFileSearchWindowController.h"
#include "search/SearchCoordinator.h"
#include "search/SearchResultsModel.h"
#include "search/SearchResultsWindowController.h"
#include "textfile/FileIO.h"
#include "textfile/TextFileCodec.h"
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
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QJsonArray>
#include <QJsonObject>

#include <cstdio>
#include <unistd.h>

using namespace qwed;
using qwed::benchclock::ms;

namespace {

// Answers every question with its first button.
class FirstButton : public DialogPrompter {
public:
    QCoro::Task<int> alert(QWidget*, AlertRequest) override { co_return 0; }
};

QCoro::Task<void> pause(int ms) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await qCoro(&timer, &QTimer::timeout);
}

// One line of about 50 units with one "needle" in it.
QString generate(int lines) {
    QString out;
    out.reserve(qsizetype(lines) * 51);
    for (int i = 0; i < lines; ++i)
        out += QStringLiteral("line %1 of the text with a needle in it, more...\n").arg(i % 100000, 5, 10, QChar(u'0'));
    return out;
}

QCoro::Task<void> findAll(MainWindowController& window) {
    EditorBridge& bridge = *window.bridge();
    const QString text = generate(1'000'000);
    TextDocument* doc = window.newUntitled(text);
    QJsonObject settings;
    settings.insert(QStringLiteral("search"), QStringLiteral("needle"));
    co_await bridge.request(QStringLiteral("setSearch"), doc->id, settings);
    co_await bridge.request(QStringLiteral("currentSearch"), doc->id);
    std::printf("Find All: %.1f MB document, 1000000 matches\n", text.size() * 2 / 1e6);
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer timer;
        timer.start();
        co_await window.search().findAllInDocument();
        const double shown = ms(timer);
        SearchResultsWindowController& results = window.search().resultsWindow();
        QTreeView* outline = results.outline();
        outline->scrollToBottom();
        results.window()->grab();  // draws the last rows
        outline->scrollToTop();
        results.window()->grab();
        std::printf("  round %d: results shown %.0f ms, scrolled to the end and back and drawn %.0f ms (%s)\n",
                    round + 1, shown, ms(timer), qPrintable(results.summaryText()));
        std::fflush(stdout);
    }
    const FileMatches group = window.search().resultsWindow().model()->results().at(0);
    const SearchMatch last = group.matches.back();
    for (int round = 0; round < 2; ++round) {
        if (round == 1) {
            // The result's line no longer holds its text.
            QJsonObject edit;
            edit.insert(QStringLiteral("from"), qint64(last.range.location));
            edit.insert(QStringLiteral("to"), qint64(last.range.location + last.range.length));
            edit.insert(QStringLiteral("text"), QStringLiteral("thread"));
            QJsonArray edits;
            edits.append(edit);
            co_await bridge.request(QStringLiteral("replaceRanges"), doc->id, edits, true);
        }
        QElapsedTimer timer;
        timer.start();
        // Named, not temporaries inside co_await: GCC 12 destroys those twice.
        const QUrl noFile;
        const std::optional<int> id = doc->id;
        QCoro::Task<bool> reveal = window.search().revealNow(noFile, id, last);
        const bool found = co_await std::move(reveal);
        std::printf("  opening the last result%s: %.0f ms%s\n", round ? " after its line was edited" : "", ms(timer),
                    found ? "" : " (not found)");
    }
    window.remove(doc, false);
}

QCoro::Task<void> folderSearch(MainWindowController& window, const QString& folder) {
    MultiFileSearchWindowController& searchWindow = window.search().multiFileWindow();
    std::printf("\nMulti-file search of %s\n", qPrintable(folder));
    std::printf("| Pattern | first status | first count | whole search | FolderSearch alone | ratio |\n|---|---|---|---|---|---|\n");
    const std::vector<const char*> patterns{"size_t", "pthread_mutex_lock", "(?:alpha|omega)_[0-9]+"};
    // One untimed pass first: otherwise the window's first search pays for
    // bringing the tree into the page cache and the search beside it does not.
    {
        FolderSearch::Request warm;
        warm.options = SearchOptions{u"size_t", false, false, false};
        warm.decode = [](std::string_view bytes) { return TextFileCodec::decode(bytes).text; };
        FolderSearch::searchFolder(QFile::encodeName(folder).toStdString(), "", true, true, warm,
                                   [](FolderSearch::FileResult&&) {});
    }
    for (const char* pattern : patterns) {
        const bool grep = QByteArray(pattern).contains('(');
        for (int round = 0; round < 2; ++round) {
            searchWindow.findField()->setText(QString::fromLatin1(pattern));
            searchWindow.grepBox()->setChecked(grep);
            searchWindow.inFolderButton()->setChecked(true);
            searchWindow.setFolder(folder);
            searchWindow.setStatus(QString());
            QElapsedTimer timer;
            timer.start();
            searchWindow.findClicked();
            const double firstStatus = searchWindow.status().isEmpty() ? -1 : ms(timer);
            double firstCount = -1;
            while (searchWindow.isRunning()) {
                co_await pause(1);
                if (firstCount < 0 && searchWindow.status().contains(QStringLiteral(" files,"))) firstCount = ms(timer);
            }
            const double whole = ms(timer);

            FolderSearch::Request request;
            request.options = SearchOptions{QString::fromLatin1(pattern).toStdU16String(), false, false, grep};
            request.decode = [](std::string_view bytes) { return TextFileCodec::decode(bytes).text; };
            timer.start();
            std::size_t groups = 0;
            FolderSearch::searchFolder(QFile::encodeName(folder).toStdString(), "", true, true, request,
                                       [&](FolderSearch::FileResult&& r) { groups += !r.matches.empty(); });
            const double alone = ms(timer);
            std::printf("| %s | %.1f ms | %.0f ms | %.0f ms | %.0f ms | %.2f |\n", pattern, firstStatus, firstCount,
                        whole, alone, whole / alone);
            std::printf("|  | %s | | | %zu files with matches | |\n", qPrintable(searchWindow.status()), groups);
            std::fflush(stdout);
        }
    }
    searchWindow.window()->hide();
    if (window.search().hasResultsWindow()) window.search().resultsWindow().window()->hide();
}

QCoro::Task<void> replaceAll(MainWindowController& window) {
    QTemporaryDir dir;
    constexpr int files = 1000;
    QByteArray body;
    for (int i = 0; i < 160; ++i) body += (i % 40 == 7 ? "a line with the word needle in it here\n" : "plain text line number xx of this file\n");
    for (int i = 0; i < files; ++i) {
        QFile file(dir.filePath(QStringLiteral("f%1.txt").arg(i)));
        file.open(QIODevice::WriteOnly);
        file.write(body);
    }
    std::printf("\nReplace All over %d files of %lld bytes (4 matches each)\n", files, qlonglong(body.size()));
    MultiFileSearchWindowController& searchWindow = window.search().multiFileWindow();
    for (int round = 0; round < 3; ++round) {
        // Baseline: read and write every file once, as the replacement does.
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < files; ++i) {
            const std::string path = QFile::encodeName(dir.filePath(QStringLiteral("f%1.txt").arg(i))).toStdString();
            std::string bytes;
            FolderSearch::readFile(path, bytes);
            FileIO::write(bytes, path);
        }
        const double baseline = ms(timer);

        const QString from = round % 2 ? QStringLiteral("pin") : QStringLiteral("needle");
        const QString to = round % 2 ? QStringLiteral("needle") : QStringLiteral("pin");
        searchWindow.findField()->setText(from);
        searchWindow.replaceField()->setText(to);
        searchWindow.grepBox()->setChecked(false);
        searchWindow.inFolderButton()->setChecked(true);
        searchWindow.setFolder(dir.path());
        timer.start();
        searchWindow.replaceClicked();
        while (searchWindow.isRunning()) co_await pause(1);
        const double replace = ms(timer);
        std::printf("  round %d: Replace All %.0f ms, read and write once %.0f ms, ratio %.2f (%s)\n", round + 1,
                    replace, baseline, replace / baseline, qPrintable(searchWindow.status()));
        std::fflush(stdout);
    }
}

QCoro::Task<int> run(MainWindowController& window, QString folder, QStringList parts) {
    if (parts.isEmpty()) parts = {QStringLiteral("find"), QStringLiteral("folder"), QStringLiteral("replace")};
    if (parts.contains(QStringLiteral("find"))) co_await findAll(window);
    if (parts.contains(QStringLiteral("folder"))) co_await folderSearch(window, folder);
    if (parts.contains(QStringLiteral("replace"))) co_await replaceAll(window);
    co_return 0;
}

}  // namespace

int main(int argc, char** argv) {
    benchclock::prepareWindowProcess();
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/usr/include");
    QStringList parts;
    for (int i = 2; i < argc; ++i) parts << QString::fromLocal8Bit(argv[i]);
    FirstButton prompter;
    Prompter::install(&prompter);

    int result = 2;
    {
        CommandRouter router;
        MainWindowController window(QStringLiteral(QWED_EDITOR_DIR), &router);
        result = benchclock::runWhenReady(*window.bridge(), [&] { return run(window, folder, parts); });
    }
    Prompter::install(nullptr);
    return result;
}
