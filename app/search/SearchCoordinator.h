#pragma once
// Runs the window's searches: Find All in the current document, the requests
// of the multi-file search window, and opening a result (reveal). Owned by
// the main window controller; it owns the results window and the multi-file
// search window, both made on first use and kept.
//
// What it guarantees:
// - The GUI thread never waits on file or search work: texts are searched,
//   files read, decoded, encoded and written on the thread pool; only the
//   page calls run on the GUI thread.
// - An open document is only ever changed through the page, as one undoable
//   edit, and only if its text is still the one that was searched.
// - A result keeps leading to its text after edits: reveal finds the match
//   where the text moved, or the nearest line when it is gone.
#include "menu/Commands.h"
#include "search/FileMatches.h"
#include "search/MultiFileSearch.h"
#include "search/MultiFileSearchWindowController.h"
#include "search/SearchResultsWindowController.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class QTimer;

namespace qwed {

// What a search gives: its matches or the reason it could not run.
using FindOutcome = std::variant<std::vector<SearchMatch>, SearchError>;

class MainWindowController;
class TextDocument;

class SearchCoordinator : public QObject, public CommandHandler {
    Q_OBJECT
public:
    // Registers with the window's router; unregisters when destroyed.
    explicit SearchCoordinator(MainWindowController& window);
    ~SearchCoordinator() override;

    bool handlesCommand(const QString& name) const override;
    void performCommand(const QString& name, const QVariant& argument) override;
    bool validateCommand(QAction* action) override;

    // The menu command's whole run; performCommand starts it without waiting.
    QCoro::Task<void> findAllInDocument();
    // Brings the group's document forward (opening its file again if need
    // be) and selects the match; beeps when the document cannot be found.
    void reveal(const FileMatches& group, const SearchMatch& match);
    // The same, awaitable: true when a document was found.
    QCoro::Task<bool> revealNow(QUrl url, std::optional<int> documentID, SearchMatch match);

    // The results window, made on first use.
    SearchResultsWindowController& resultsWindow();
    bool hasResultsWindow() const { return results_ != nullptr; }
    // Points the results window's onOpen at reveal.
    void connectResultsWindow();

    // The Multi-File Search window, made on first use and kept.
    MultiFileSearchWindowController& multiFileWindow();
    bool hasMultiFileWindow() const { return multiFile_ != nullptr; }
    // The menu command: the window with the page's search and the current
    // document's folder.
    QCoro::Task<void> showMultiFileSearch();
    // The window's Find All and Replace All; one request at a time.
    QCoro::Task<void> runMultiFileSearch(MultiFileSearchRequest request);
    QCoro::Task<void> runMultiFileReplace(MultiFileSearchRequest request);
    // Stops the running request: a search shows what it found so far; a
    // replacement changes no further file and names those it changed.
    void stop();

    // The page's "currentSearch" reply as options; missing keys or keys of
    // another type give the defaults.
    static SearchOptions options(const QJsonObject& reply);

private:
    // A literal match never crosses a line break, so Find All can read the
    // page's text a slice of whole lines at a time and stop once it has its
    // matches: a long document need not cross the bridge whole. None when
    // the page gives no usable slice or the text changes between slices.
    QCoro::Task<std::optional<FindOutcome>> findInSlices(int id, SearchOptions search);
    struct Slice {
        std::vector<SearchMatch> matches;
        std::int64_t lineBreaks = 0;
    };

    // Every match of the request: open documents from the page, other files
    // from disk, searched off the GUI thread.
    QCoro::Task<MultiFileSearch::Collected> collectMatches(MultiFileSearchRequest request,
                                                           MultiFileSearch::Limits limits = {});
    // Each open document with its text from the page, in the list's order;
    // with a folder, only those whose file lies below it (links resolved):
    // a folder search has no use for the others' texts, which may be long.
    QCoro::Task<std::vector<MultiFileSearch::OpenText>> openDocumentTexts(QString folder = {});
    // The open document a group stands for now: by id, else by its file.
    TextDocument* openDocumentFor(const FileMatches& group) const;
    // Replaces in one open document through the page as one undoable edit;
    // the count, or why it could not (locked, closed, no match left, or
    // edited meanwhile).
    struct DocumentReplacement {
        std::optional<std::int64_t> count;
        QString reason;
    };
    QCoro::Task<DocumentReplacement> replaceInDocument(QPointer<TextDocument> document, SearchOptions options,
                                                       std::u16string replacement);
    // `place` is the part of the progress text the status line may shorten.
    void startProgress(std::shared_ptr<MultiFileSearch::Progress> progress,
                       std::function<QString(const MultiFileSearch::Progress&)> text, QString place = {});
    void endProgress();

    MainWindowController& window_;
    std::unique_ptr<SearchResultsWindowController> results_;
    std::unique_ptr<MultiFileSearchWindowController> multiFile_;
    // The running request's counters, read every 100 ms for the status line.
    std::shared_ptr<MultiFileSearch::Progress> progress_;
    std::function<QString(const MultiFileSearch::Progress&)> progressText_;
    QString progressPlace_;
    QTimer* progressTimer_ = nullptr;
    // Tasks still waiting when this goes away check it before touching us.
    std::shared_ptr<int> life_ = std::make_shared<int>();
};

}  // namespace qwed
