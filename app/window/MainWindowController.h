#pragma once
// The main window: the ordered list of open documents and the current one,
// the editor page (through the bridge), the document list and the status bar.
// Implementation split by concern: MainWindowController.cpp (construction,
// wiring, chrome, settings), DocumentList.cpp (opening, adding, selecting,
// removing), WindowCommands.cpp (menu commands and their validation).
#include "menu/Commands.h"
#include "settings/EditorSettings.h"
#include "textfile/TextEncoding.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QDateTime>
#include <QList>
#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <optional>
#include <vector>
#include <memory>


class QSplitter;
class QWidget;

namespace qwed {

class DiffWindowController;
class EditorBridge;
class FileWatcher;
class FindDifferences;
class JournalKeeper;
class PageRecovery;
class Reinterpreting;
class RecentDocuments;
class SearchCoordinator;
class SidebarView;
class StatusBarView;
class SpellingCommands;
class SyntaxCommands;
class TextCommands;
class TextDocument;
class WritesInFlight;
class SessionTrouble;
namespace SessionRecovery {
class Report;
}
struct CursorInfo;

class MainWindowController : public QObject, public CommandHandler {
    Q_OBJECT
public:
    explicit MainWindowController(const QString& editorResources, CommandRouter* router,
                                  QObject* parent = nullptr);
    ~MainWindowController() override;

    QMainWindow* window() const { return window_; }
    EditorBridge* bridge() const { return bridge_.get(); }
    StatusBarView* statusBar() const { return statusBar_; }
    SidebarView* sidebar() const { return sidebar_; }
    CommandRouter* router() const { return router_; }
    RecentDocuments* recentDocuments() const { return recent_.get(); }
    // The Text menu, the Markup menu's translations and Get Info.
    TextCommands& textCommands() const { return *textCommands_; }
    // Find All, the multi-file search, the results window and revealing results.
    SearchCoordinator& search() const { return *search_; }
    // Check Syntax and Clear Syntax Marks.
    SyntaxCommands& syntaxCommands() const { return *syntax_; }
    // Edit ▸ Spelling and Grammar and the misspelled word's context menu.
    SpellingCommands& spelling() const { return *spelling_; }
    // What is known of each document's text besides the page (PageRecovery.cpp).
    PageRecovery& recovery() const { return *recovery_; }
    // Reopen Using Encoding and the status bar's "Reinterpret as…" (app/encodings).
    Reinterpreting& reinterpreting() const { return *reinterpreting_; }
    // The documents' journals of edits (session/JournalKeeper.h).
    JournalKeeper& journal() const { return *journal_; }
    // Whether the session holds the unsaved texts, and why not (SessionTrouble.h).
    SessionTrouble& sessionTrouble() const { return *sessionTrouble_; }

    // Documents (DocumentList.cpp).
    // Shows the window and brings it to the front.
    void bringForward();

    const QList<TextDocument*>& documents() const { return documents_; }
    TextDocument* current() const { return current_; }
    int untitledCount() const { return untitledCount_; }
    bool sessionNeedsSaving = false;
    // The open comparison windows (Find Differences, app/diff), each until it closes.
    QList<DiffWindowController*> diffWindows;

    // Opens a file, or selects its document when it is already open. Gives
    // the document, or none for a missing file, a folder, an unreadable file
    // (after showing the error) or a refused binary file. With an encoding
    // the file is read in it (an open document is reopened in it) instead of
    // the detected one. A file that looks binary is asked about unless the
    // user already chose to open it (the session's documents).
    enum class BinaryFiles { ask, open };
    QCoro::Task<TextDocument*> open(QUrl url, std::optional<TextEncoding> encoding = std::nullopt,
                                    BinaryFiles binary = BinaryFiles::ask);
    // Starts opening each file in order, without waiting.
    void openAll(const QList<QUrl>& urls, std::optional<TextEncoding> encoding = std::nullopt);
    // With a session name (a restored text's Unsaved file) the document
    // takes that file, if no other has it; `stored`: it holds `text` already.
    TextDocument* newUntitled(const QString& text = {}, const QString& sessionName = {}, bool stored = false);
    void select(TextDocument* document);
    QCoro::Task<void> showOpenPanel();
    void showError(const QString& message, const QString& informative = {});
    // The window, shown first if it is not up yet: the parent of a question.
    QWidget* windowForQuestion();
    TextDocument* documentWithId(int id) const;
    // Drops the document; with `replace` an empty untitled one takes the place
    // of the last.
    void remove(TextDocument* document, bool replace);
    // Moves the document to `index` of the list (the sidebar's and the session's order).
    void moveDocument(TextDocument* document, int index);

    // Saving, closing and reverting (Saving.cpp). Each answers whether it
    // went through; a cancelled question or a failed write answers false.
    QCoro::Task<bool> save(TextDocument* document);
    QCoro::Task<bool> saveAs(TextDocument* document);
    QCoro::Task<bool> saveAll();
    QCoro::Task<bool> confirmClose(TextDocument* document);
    QCoro::Task<void> closeDocument(TextDocument* document);
    // Asks for every unsaved document in order; hides the window when all may close.
    QCoro::Task<bool> closeWindow();
    QCoro::Task<void> revertToSaved();

    // Files changed by other programs (ExternalChanges.cpp): checked at
    // activation and whenever the file watcher tells of a change.
    void checkForExternalChanges();
    // The documents' files changed (one opened, closed, or saved elsewhere).
    void watchDocumentFiles();
    // Replaces the document's text and format with the file's, as an undoable
    // edit in the page. False when the file cannot be read.
    bool reload(TextDocument* document);
    // Replaces the document's text with its file's, read in `encoding`, as an
    // undoable edit in the page; the document is saved from then on.
    void takeFileText(TextDocument* document, const QString& text, TextEncoding encoding, LineEnding lineEnding);
    static QDateTime modificationDate(const QString& path);

    // The session (SessionKeeping.cpp).
    QCoro::Task<void> saveSession(bool everything);
    void saveSessionIfNeeded();
    // Once the current event is handled, rewrites the session if the one on
    // disk holds unsaved text of the document that is no longer its newest
    // (it was saved, closed without saving or reloaded): after a crash that
    // text would come back over what the user chose.
    void rewriteSessionIfItHoldsTextOf(int documentId);
    void startSavingSession();
    // Resumes once every document write handed to the writer is on disk (or
    // failed) and booked, and every session write under way has ended; the
    // quit sequence waits for it.
    QCoro::Task<void> finishWrites();
    // Full restore unless reopening is off or Shift is held; then only
    // unsaved work comes back.
    QCoro::Task<void> restoreSession();
    QCoro::Task<void> restoreSession(bool full);
    QCoro::Task<void> clearSession();

    // Settings (MainWindowController.cpp).
    const EditorSettings& settings() const { return settings_; }
    void changeSettings(const std::function<void(EditorSettings&)>& change);
    void applySettings();
    void updateChrome();
    bool isSidebarShown() const;

    // Commands (WindowCommands.cpp).
    bool handlesCommand(const QString& name) const override;
    void performCommand(const QString& name, const QVariant& argument) override;
    bool validateCommand(QAction* action) override;
    void zoomIn();
    void zoomOut();
    void actualSize();
    void toggleLock();
    void toggleDocumentList();
    void revealInFileManager();
    QCoro::Task<void> printCurrent();

    // The zero-byte test on the first 8192 bytes; a UTF-16 byte order mark exempts.
    static bool looksBinary(const QByteArray& head);

private:
    void buildWindow();
    void wireCallbacks();
    void add(TextDocument* document, const QString& text);
    void onCursor(int id, const CursorInfo& info);
    void onDirty(int id, bool dirty);
    // Applies an encoding or line-ending choice to the current document; the
    // change answers false when the document already has that value.
    void changeFormat(const std::function<bool(TextDocument&)>& change);
    void sendPageCommand(const QString& name);
    void refreshSidebar();
    QCoro::Task<bool> confirmOpenBinary(const QString& fileName);
    QCoro::Task<bool> write(TextDocument* document, QUrl url);
    QCoro::Task<void> askToReload(TextDocument* document);
    void scheduleSessionRewrite();
    // After a session write failed: removes the unsaved files of documents
    // saved since they were written.
    void forgetTextsSavedSince();

    CommandRouter* router_;
    std::unique_ptr<EditorBridge> bridge_;
    QPointer<QMainWindow> window_;
    QSplitter* split_ = nullptr;
    SidebarView* sidebar_ = nullptr;
    StatusBarView* statusBar_ = nullptr;
    std::unique_ptr<RecentDocuments> recent_;
    std::unique_ptr<PageRecovery> recovery_;
    std::unique_ptr<JournalKeeper> journal_;
    std::unique_ptr<WritesInFlight> writes_;
    std::unique_ptr<SessionTrouble> sessionTrouble_;
    QList<TextDocument*> documents_;
    TextDocument* current_ = nullptr;
    int untitledCount_ = 0;
    EditorSettings settings_;
    std::unique_ptr<TextCommands> textCommands_;
    std::unique_ptr<SearchCoordinator> search_;
    std::unique_ptr<FindDifferences> findDifferences_;
    std::unique_ptr<SyntaxCommands> syntax_;
    std::unique_ptr<SpellingCommands> spelling_;
    std::unique_ptr<Reinterpreting> reinterpreting_;
    std::unique_ptr<FileWatcher> fileWatcher_;  // watches the documents' files (ExternalChanges.cpp)
    class QTimer* sessionTimer_ = nullptr;
    bool restoring_ = false;  // the previous session is coming back; the page is shown its current document after
    QCoro::Task<void> restoreEntries(bool full, SessionRecovery::Report& report);
    // Unsaved files no restored document took come back as untitled documents.
    void restoreLeftovers(SessionRecovery::Report& report);
    // A page call about one document; while the session comes back it waits
    // in restoreCalls_, so the page gets the current document first.
    void documentCall(int id, const QString& name, const QJsonArray& args);
    struct DocumentCall {
        int id;
        QString name;
        QJsonArray args;
    };
    std::vector<DocumentCall> restoreCalls_;
    bool rewriteScheduled_ = false;
};

}  // namespace qwed
