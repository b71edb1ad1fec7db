/*
 * Builds the main window, connects its parts to the controller and keeps what surrounds the text
 * up to date. Events from the sidebar, page and status bar arrive through callbacks set in
 * wireCallbacks(); the handlers change the document or settings, then tell the page through the
 * bridge and redraw through updateChrome() or applySettings(). The handlers share documents_,
 * current_ and settings_, and set sessionNeedsSaving when something the session keeps has changed.
 * Construction order matters: the bridge comes before the window that shows its web view, and the
 * callbacks come after the widgets they are set on.
 */
#include "window/MainWindowController.h"
#include "window/FileWatcher.h"
#include "session/SessionTrouble.h"

#include "bridge/EditorBridge.h"
#include "common/PlainText.h"
#include "diff/FindDifferences.h"
#include "documents/RecentDocuments.h"
#include "documents/TextDocument.h"
#include "encodings/Reinterpreting.h"
#include "menu/MainMenu.h"
#include "search/SearchCoordinator.h"
#include "session/JournalKeeper.h"
#include "spelling/SpellingCommands.h"
#include "syntaxcheck/SyntaxCommands.h"
#include "settings/Appearance.h"
#include "shell/LaunchTiming.h"
#include "sidebar/SidebarView.h"
#include "textcommands/TextCommands.h"
#include "window/EditorArea.h"
#include "window/PageRecovery.h"
#include "window/StatusBarView.h"

#include "writing/WritesInFlight.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QStyleHints>
#include <QWebEngineView>

namespace qwed {

namespace {
constexpr int contentWidth = 1100;
constexpr int contentHeight = 760;
// These names are the settings keys as well: changing one loses the position users have stored
// under it.
const char* const windowAutosaveName = "MainWindow";
const char* const splitAutosaveName = "MainSplit";

// Keeps the window's frame and split position under their autosave names.
class MainWindow : public QMainWindow {
public:
    // Null until buildWindow() sets it; saveFrame() then stores the frame alone.
    QSplitter* split = nullptr;
    // The window never closes by itself: the controller asks about unsaved
    // documents first and hides it.
    std::function<void()> onCloseRequest;

    void saveFrame() const {
        QSettings settings;
        settings.setValue(QLatin1String(windowAutosaveName), saveGeometry());
        if (split) settings.setValue(QLatin1String(splitAutosaveName), split->saveState());
    }

protected:
    // The frame is stored first, since the callback may hide the window. Ignoring the event keeps
    // the window alive while questions are open; without a callback it closes as usual.
    void closeEvent(QCloseEvent* event) override {
        saveFrame();
        if (onCloseRequest) {
            event->ignore();
            onCloseRequest();
            return;
        }
        QMainWindow::closeEvent(event);
    }
    void moveEvent(QMoveEvent* event) override {
        QMainWindow::moveEvent(event);
        // A hidden window may still have its default placement, and storing that would overwrite
        // the frame the user left.
        if (isVisible()) saveFrame();
    }
    void resizeEvent(QResizeEvent* event) override {
        QMainWindow::resizeEvent(event);
        if (isVisible()) saveFrame();
    }
};

}  // namespace

MainWindowController::MainWindowController(const QString& editorResources, CommandRouter* router, QObject* parent)
    : QObject(parent),
      router_(router),
      recent_(std::make_unique<RecentDocuments>()),
      recovery_(std::make_unique<PageRecovery>(*this)),
      journal_(std::make_unique<JournalKeeper>([this](int id) -> std::optional<JournalKeeper::DocumentInfo> {
          // Looked up by id at each call, so a document closed in the meantime gives no info
          // rather than a dangling pointer.
          const TextDocument* doc = documentWithId(id);
          if (!doc) return std::nullopt;
          return JournalKeeper::DocumentInfo{doc->sessionName, doc->hasFile() ? doc->filePath() : QString()};
      })),
      writes_(std::make_unique<WritesInFlight>()) {
    settings_ = EditorSettings::load();
    LaunchTiming::mark("settings loaded");
    // Must exist before buildWindow(), which puts its web view into the editor area.
    bridge_ = std::make_unique<EditorBridge>(editorResources);
    LaunchTiming::mark("page loading");
    buildWindow();
    sessionTrouble_ = std::make_unique<SessionTrouble>(window_);
    LaunchTiming::mark("window laid out");
    wireCallbacks();
    router_->addHandler(this);
    textCommands_ = std::make_unique<TextCommands>(*this);
    search_ = std::make_unique<SearchCoordinator>(*this);
    findDifferences_ = std::make_unique<FindDifferences>(*this, editorResources);
    syntax_ = std::make_unique<SyntaxCommands>(*this);
    spelling_ = std::make_unique<SpellingCommands>(*this);
    reinterpreting_ = std::make_unique<Reinterpreting>(*this);
    // Outside changes are noticed as they happen, not only at activation.
    fileWatcher_ = std::make_unique<FileWatcher>(
        [this] {
            // Built anew at each call, so it follows documents opened, closed or renamed. Untitled
            // documents have no path to watch.
            QStringList files;
            for (const TextDocument* doc : documents_)
                if (doc->hasFile()) files << doc->filePath();
            return files;
        },
        [this] { checkForExternalChanges(); });
    // Comes last because it ends by validating the commands, and this controller is already
    // registered as a handler for them.
    applySettings();
    updateChrome();
}

MainWindowController::~MainWindowController() {
    // Tasks waiting for the page finish now, while every part they touch is
    // still alive; later they would find half of the window gone.
    bridge_->close();
    // The router is not owned here and may live on, so it must not keep a pointer to this
    // controller.
    router_->removeHandler(this);
    // The window owns the web view; it goes before the bridge that drives it.
    delete window_.data();
}

void MainWindowController::buildWindow() {
    auto* window = new MainWindow;
    window_ = window;
    window->setWindowTitle(QStringLiteral("Quillwen Text Editor"));
    window->setMinimumSize(520, 300);
    // The window is hidden and shown again rather than destroyed by closing, so the pointers to
    // its widgets stay valid.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setUnifiedTitleAndToolBarOnMac(true);

    sidebar_ = new SidebarView;
    sidebar_->setMinimumWidth(150);
    sidebar_->setMaximumWidth(420);
    statusBar_ = new StatusBarView;
    auto* area = new EditorArea(bridge_->webView(), statusBar_);
    // With the area as context, the connection ends when the area is deleted, so the captured
    // pointer is not used after that.
    connect(bridge_.get(), &EditorBridge::gaveUp, area,
            [area] { area->showPageGone(PageRecovery::goneMessage(), PageRecovery::goneDetails()); });

    split_ = new QSplitter(Qt::Horizontal);
    split_->setObjectName(QLatin1String(splitAutosaveName));
    split_->addWidget(sidebar_);
    split_->addWidget(area);
    // A sidebar width of 0 is what counts as hidden, so this side must be able to collapse; the
    // editor must not.
    split_->setCollapsible(0, true);
    split_->setCollapsible(1, false);
    split_->setStretchFactor(0, 0);
    split_->setStretchFactor(1, 1);
    split_->setSizes({200, contentWidth - 200});
    split_->setHandleWidth(1);
    window->split = split_;
    window->setCentralWidget(split_);

    MainMenu::build(window->menuBar(), router_);
    // The menu is found by object name, so this has to follow MainMenu::build().
    if (auto* recentMenu = window->menuBar()->findChild<QMenu*>(QStringLiteral("openRecentMenu")))
        recent_->attachMenu(recentMenu);

    window->resize(contentWidth, contentHeight);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        // Centres the window: on a 1920 by 1040 area at the origin the centres are (959, 519) and
        // (549, 379), so it moves to (410, 140).
        window->move(available.center() - window->rect().center());
    }
    // A saved frame and split, if any, win over the defaults.
    QSettings saved;
    const QByteArray geometry = saved.value(QLatin1String(windowAutosaveName)).toByteArray();
    if (!geometry.isEmpty()) window->restoreGeometry(geometry);
    const QByteArray splitState = saved.value(QLatin1String(splitAutosaveName)).toByteArray();
    if (!splitState.isEmpty()) split_->restoreState(splitState);
    // Runs after the saved split is restored, so the setting wins over a stored width.
    if (!settings_.showSidebar) split_->setSizes({0, split_->width()});
}

void MainWindowController::wireCallbacks() {
    // Turns null when the controller is destroyed, so a callback that fires later does nothing.
    QPointer<MainWindowController> self = this;
    sidebar_->documents = [this] { return documents_; };
    sidebar_->onSelect = [self](TextDocument* document) { if (self) self->select(document); };
    // The task is not awaited: QCoro tasks start at once and go on by themselves after their first
    // wait.
    sidebar_->onClose = [self](TextDocument* document) { if (self) self->closeDocument(document); };
    sidebar_->onOpenFiles = [self](const QList<QUrl>& urls) { if (self) self->openAll(urls); };
    sidebar_->onMove = [self](TextDocument* document, int index) { if (self) self->moveDocument(document, index); };

    // The page names documents by id, and its messages may come after a document was closed; the
    // handlers drop ids they cannot find.
    bridge_->onCursor = [self](int id, const CursorInfo& info) { if (self) self->onCursor(id, info); };
    bridge_->onDirty = [self](int id, bool dirty) { if (self) self->onDirty(id, dirty); };
    bridge_->onTextInset = [self](double x) { if (self) self->statusBar_->setTextInset(x); };
    bridge_->onJournal = [self](int id, bool clean, const QJsonObject& message) {
        if (!self) return;
        if (clean) self->journal_->clean(id, message);
        else self->journal_->receive(id, message);
    };
    bridge_->onOpenFile = [self](const QUrl& url) { if (self) self->openAll({url}); };
    // Only the sign counts: a report of 3 steps zooms in once.
    bridge_->onZoom = [self](int steps) {
        if (!self) return;
        if (steps > 0) self->zoomIn();
        else self->zoomOut();
    };
    connect(bridge_.get(), &EditorBridge::pageRestarted, this, [this] { recovery_->rebuild(); });

    statusBar_->onGoToLine = [self] { if (self) self->sendPageCommand(QStringLiteral("gotoLine")); };
    // Unlike encoding and line ending, the language leaves formatDirty alone: choosing one does
    // not mark the format as unsaved.
    statusBar_->onLanguage = [self](Language language) {
        if (!self || !self->current_) return;
        TextDocument* doc = self->current_;
        doc->language = language;
        self->sessionNeedsSaving = true;
        self->bridge_->perform(QStringLiteral("setLanguage"), {doc->id, toQString(language.rawValue())});
        self->bridge_->perform(QStringLiteral("focus"));
        self->updateChrome();
    };
    statusBar_->onEncoding = [self](TextEncoding encoding) {
        if (self) self->changeFormat([encoding](TextDocument& doc) {
            if (doc.encoding == encoding) return false;
            doc.encoding = encoding;
            return true;
        });
    };
    statusBar_->onLineEnding = [self](LineEnding lineEnding) {
        if (self) self->changeFormat([lineEnding](TextDocument& doc) {
            if (doc.lineEnding == lineEnding) return false;
            doc.lineEnding = lineEnding;
            return true;
        });
    };
    statusBar_->onToggleLock = [self] { if (self) self->toggleLock(); };
    statusBar_->onZoomIn = [self] { if (self) self->zoomIn(); };
    statusBar_->onZoomOut = [self] { if (self) self->zoomOut(); };
    statusBar_->onZoomReset = [self] { if (self) self->actualSize(); };

    // The cast holds because buildWindow() stores a MainWindow in window_.
    static_cast<MainWindow*>(window_.data())->onCloseRequest = [self] { if (self) self->closeWindow(); };
    recent_->onOpen = [self](const QString& path) { if (self) self->openAll({QUrl::fromLocalFile(path)}); };
}

void MainWindowController::changeFormat(const std::function<bool(TextDocument&)>& change) {
    // An unchanged choice does nothing at all, not even focusing the page.
    if (!current_ || !change(*current_)) return;
    // Encoding and line ending are kept apart from the text: the page reports only textDirty, so
    // this change needs a flag of its own.
    current_->formatDirty = true;
    sessionNeedsSaving = true;
    sidebar_->refreshRow(current_);
    updateChrome();
    bridge_->perform(QStringLiteral("focus"));
}

void MainWindowController::onCursor(int id, const CursorInfo& info) {
    TextDocument* doc = documentWithId(id);
    if (!doc) return;
    doc->line = info.line;
    doc->column = info.column;
    doc->selected = info.selected;
    doc->ranges = info.ranges;
    doc->lineCount = info.lines;
    sessionNeedsSaving = true;
    // Positions of background documents are stored too, but only the current one is shown. The
    // title does not depend on the cursor, so updateChrome() is not needed.
    if (doc == current_) statusBar_->show(current_, settings_.zoom);
}

void MainWindowController::onDirty(int id, bool dirty) {
    TextDocument* doc = documentWithId(id);
    if (!doc) return;
    // Sets only the text's half: a report of false from the page leaves a pending format change
    // marked.
    doc->textDirty = dirty;
    sessionNeedsSaving = true;
    sidebar_->refreshRow(doc);
    if (doc == current_) updateChrome();
}

void MainWindowController::sendPageCommand(const QString& name) {
    bridge_->perform(QStringLiteral("command"), {name});
}

// The change edits the live settings in place; they are saved and then applied as a whole, so
// callers need not say which value changed.
void MainWindowController::changeSettings(const std::function<void(EditorSettings&)>& change) {
    change(settings_);
    settings_.save();
    applySettings();
}

void MainWindowController::applySettings() {
    applyAppearance(settings_.appearance);
    bridge_->perform(QStringLiteral("setSettings"), {settings_.forEditor()});
    statusBar_->show(current_, settings_.zoom);
    router_->validateAll();
}

bool MainWindowController::isSidebarShown() const {
    // Goes by the actual width, so a sidebar dragged shut counts as hidden too. value(0) gives 0
    // should the list be empty.
    return split_->sizes().value(0) > 0;
}

void MainWindowController::refreshSidebar() {
    sidebar_->reload(current_);
}

void MainWindowController::updateChrome() {
    // window_ is a QPointer and becomes null once the window is deleted.
    if (!window_) return;
    statusBar_->show(current_, settings_.zoom);
    if (!current_) {
        window_->setWindowTitle(QStringLiteral("Quillwen Text Editor"));
        window_->setWindowFilePath(QString());
        window_->setWindowModified(false);
    } else {
        // Linux title bars have no subtitle: the folder follows the name.
        // "[*]" in a name would be taken for the edited mark: doubled, it shows as itself.
        QString title = visibleText(current_->displayName()).replace(QStringLiteral("[*]"), QStringLiteral("[*][*]")) +
                        QStringLiteral("[*]");
        if (current_->hasFile()) {
            title += QStringLiteral(" \u2014 ") + visibleText(tildePath(QFileInfo(current_->filePath()).absolutePath()))
                                                       .replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
        }
        // A document named a[*]b without a file gets the title a[*][*]b[*]: Qt shows a[*]b and
        // puts the edited mark at the end while the window is modified. The title is set first
        // because setWindowModified() expects the placeholder in it.
        window_->setWindowTitle(title);
        window_->setWindowModified(current_->isDirty());
    }
    router_->validateAll();
}

}  // namespace qwed
