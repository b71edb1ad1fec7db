#include "shell/AppDelegate.h"
#include "session/SessionTrouble.h"
#include "shell/LaunchTiming.h"

#include "bridge/EditorBridge.h"
#include "documents/RecentDocuments.h"
#include "documents/TextDocument.h"
#include "integration/AppService.h"
#include "integration/EditorLink.h"
#include "session/Session.h"
#include "settingswindow/SettingsWindowController.h"
#include "shell/DesktopSessionEnd.h"
#include "shell/QuitSignals.h"
#include "updates/Relaunch.h"
#include "updates/Updates.h"
#include "window/FileReads.h"
#include "writing/InterruptedWrites.h"
#include "window/MainWindowController.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QSessionManager>
#include <QTimer>

namespace qwed {

AppDelegate::AppDelegate(QString editorResources, QObject* parent)
    : QObject(parent), editorResources_(std::move(editorResources)) {
    // Before any file of the last session is opened again (main() has
    // already done it when it reads them early; doing it twice is harmless).
    InterruptedWrites::repairAndRecord();
    // Not quit(): that first tries to close every window, and the main window
    // refuses a close in order to ask about unsaved documents itself, which
    // would cancel the quit the sequence has just agreed to.
    onTerminate = [] { QCoreApplication::exit(0); };
    router_.addHandler(this);
    updates_ = std::make_unique<Updates>(Updates::builtInConfig());
    updates_->dialogParent = [this]() -> QWidget* { return mainWindow_ ? mainWindow_->window() : nullptr; };
    connect(updates_.get(), &Updates::canCheckChanged, &router_, [this] { router_.validateAll(); });
    // Taken now: once a package replaces the executable, this process's own
    // link to it names a deleted file.
    relaunch_ = std::make_unique<Relaunch>(QCoreApplication::applicationFilePath());
    relaunch_->agreeToQuit = [this] { return agreeToQuit(); };
    relaunch_->end = [this] {
        if (onTerminate) onTerminate();
    };
    relaunch_->dialogParent = updates_->dialogParent;
    updates_->relaunch = [this](QString version) { return relaunch_->run(std::move(version)); };
    sessionEnd_ = new DesktopSessionEnd(this);
    sessionEnd_->saveSession = [this]() -> QCoro::Task<void> {
        QPointer<AppDelegate> self = this;
        if (restoring() || !mainWindow_) co_return;
        co_await mainWindow_->finishWrites();
        if (!self || !mainWindow_) co_return;
        co_await mainWindow_->saveSession(true);
        if (!self || !mainWindow_) co_return;
        co_await mainWindow_->finishWrites();
    };
    sessionEnd_->end = [this] { endSession(); };
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { commitData(); });
    connect(qApp, &QGuiApplication::saveStateRequest, this, [this](QSessionManager&) { commitData(); });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            applicationDidBecomeActive();
        else
            applicationDidResignActive();
    });
}

AppDelegate::~AppDelegate() {
    InterruptedWrites::stopRecording();
    router_.removeHandler(this);
    settingsWindow_.reset();
    mainWindow_.reset();
    updates_.reset();
}

MainWindowController* AppDelegate::mainWindow() {
    if (!mainWindow_) {
        const QString resources = editorResources_.isEmpty() ? EditorBridge::bundledResources() : editorResources_;
        // The window's handler is asked first; this one catches the rest.
        router_.removeHandler(this);
        mainWindow_ = std::make_unique<MainWindowController>(resources, &router_);
        router_.addHandler(this);
    }
    return mainWindow_.get();
}

QCoro::Task<void> AppDelegate::finishLaunching() {
    QPointer<AppDelegate> self = this;
    didFinishLaunching_ = true;
    MainWindowController* controller = mainWindow();
    co_await controller->restoreSession();
    if (!self) co_return;
    LaunchTiming::mark("session restored");
    // Requests that came while the session was coming back, in order; also
    // those arriving while these run.
    while (!afterLaunch_.isEmpty()) {
        const auto action = afterLaunch_.takeFirst();
        co_await action();
        if (!self) co_return;
    }
    sessionRestored_ = true;
    FileReads::forgetLaunchReads();
    if (controller->documents().isEmpty()) controller->newUntitled();
    controller->window()->show();
    controller->startSavingSession();
    controller->bringForward();
    LaunchTiming::reportWhenEditable(controller);
    afterFirstScreen(controller);
    // Automatic update checks wait until the window has been seen.
    updates_->start();
}

QCoro::Task<void> AppDelegate::afterFirstScreen(MainWindowController* controller) {
    QPointer<AppDelegate> self = this;
    // Queued until the page is ready and answered after the document it shows
    // (also when the page cannot start: then with no value, at once).
    if (TextDocument* current = controller->current())
        co_await controller->bridge()->request(QStringLiteral("currentSearch"), current->id);
    if (!self) co_return;
    // The file-manager actions are written (and the desktop's list of
    // applications refreshed) the first time the editor runs for a user.
    AppService::turnOnFirstTime();
}

SettingsWindowController* AppDelegate::settingsWindow() {
    if (!settingsWindow_) settingsWindow_ = std::make_unique<SettingsWindowController>(mainWindow(), updates_.get());
    return settingsWindow_.get();
}

void AppDelegate::showSettings() {
    settingsWindow()->showWindow();
}

void AppDelegate::openUrls(const QList<QUrl>& urls) {
    QList<QUrl> files, links;
    for (const QUrl& url : urls) {
        if (url.scheme() == u"qwtexteditor")
            links << url;
        else if (url.isLocalFile())
            files << url;
    }
    if (files.isEmpty() && links.isEmpty()) return;
    // Not while the session comes back: its documents reach the page after
    // it, the current one first, and the files asked for come after them.
    if (sessionRestored_) {
        openNow(files, links);
    } else {
        QPointer<AppDelegate> self = this;
        afterLaunch_ << [self, files, links]() -> QCoro::Task<void> {
            if (self) co_await self->openNow(files, links);
        };
    }
}

QCoro::Task<void> AppDelegate::openNow(QList<QUrl> files, QList<QUrl> links) {
    QPointer<AppDelegate> self = this;
    if (!files.isEmpty()) {
        for (const QUrl& url : files) {
            co_await mainWindow()->open(url);
            if (!self) co_return;
        }
        mainWindow()->bringForward();
    }
    for (const QUrl& link : links) {
        if (onLink) {
            onLink(link);
            continue;
        }
        co_await EditorLink::handle(link, this);
        if (!self) co_return;
    }
}

QCoro::Task<void> AppDelegate::openFile(QUrl url, std::optional<int> line) {
    QPointer<AppDelegate> self = this;
    MainWindowController* controller = mainWindow();
    co_await controller->open(url);
    if (!self) co_return;
    controller->bringForward();
    if (!line) co_return;
    const QString wanted = QFileInfo(url.toLocalFile()).canonicalFilePath();
    for (TextDocument* doc : controller->documents()) {
        if (doc->hasFile() && !wanted.isEmpty() && QDir::cleanPath(doc->filePath()) == wanted) {
            controller->bridge()->perform(QStringLiteral("goToLine"), {doc->id, *line});
            co_return;
        }
    }
}

void AppDelegate::reopen() {
    // Launching shows the window once the session is back.
    if (restoring()) return;
    MainWindowController* controller = mainWindow();
    if (!controller->window()->isVisible() && controller->documents().isEmpty()) controller->newUntitled();
    controller->bringForward();
}

void AppDelegate::applicationDidBecomeActive() {
    if (didFinishLaunching_ && mainWindow_) mainWindow_->checkForExternalChanges();
}

void AppDelegate::applicationDidResignActive() {
    if (sessionRestored_ && mainWindow_ && mainWindow_->sessionNeedsSaving) mainWindow_->saveSessionIfNeeded();
}

QCoro::Task<bool> AppDelegate::terminate() {
    QPointer<AppDelegate> self = this;
    const bool agreed = co_await agreeToQuit();
    if (!self || !agreed) co_return false;
    if (onTerminate) onTerminate();
    co_return true;
}

QCoro::Task<bool> AppDelegate::agreeToQuit() {
    if (terminating_) co_return false;
    terminating_ = true;
    QPointer<AppDelegate> self = this;
    MainWindowController* controller = mainWindow();
    // Saves under way finish first, so what follows sees what they marked
    // (their documents are clean now, or still unsaved after a failure).
    co_await controller->finishWrites();
    if (!self) co_return false;
    if (restoring()) {
        // Quitting while the previous session is still coming back: the
        // session file holds more than the window does, so it stays as it is.
    } else if (Session::reopenDocuments()) {
        co_await controller->saveSession(true);
        if (!self) co_return false;
        if (!co_await agreeToQuitUnstored()) {
            terminating_ = false;
            co_return false;
        }
    } else {
        const QList<QPointer<TextDocument>> list(controller->documents().begin(), controller->documents().end());
        for (const QPointer<TextDocument>& doc : list) {
            if (!doc || !doc->isDirty()) continue;
            const bool mayClose = co_await controller->confirmClose(doc);
            if (!self) co_return false;
            if (!mayClose) {
                terminating_ = false;
                co_return false;
            }
        }
        co_await controller->clearSession();
        if (!self) co_return false;
    }
    // Nothing ends halfway: every write handed out is on disk (or failed).
    co_await controller->finishWrites();
    if (!self) co_return false;
    terminating_ = false;
    co_return true;
}

QCoro::Task<bool> AppDelegate::agreeToQuitUnstored() {
    QPointer<AppDelegate> self = this;
    MainWindowController* controller = mainWindow();
    const auto anyUnsaved = [controller] {
        return std::any_of(controller->documents().begin(), controller->documents().end(),
                           [](const TextDocument* doc) { return doc->isDirty(); });
    };
    if (controller->sessionTrouble().textsAreStored() || !anyUnsaved()) co_return true;
    switch (co_await controller->sessionTrouble().askBeforeQuitting()) {
    case SessionTrouble::QuitAnswer::cancel:
        co_return false;
    case SessionTrouble::QuitAnswer::quitAnyway:
        co_return true;
    case SessionTrouble::QuitAnswer::saveAll:
        break;
    }
    if (!self) co_return false;
    const bool saved = co_await controller->saveAll();
    if (!self || !saved) co_return false;
    // The documents are clean now; the session still gets its try.
    co_await controller->saveSession(true);
    co_return bool(self);
}

QCoro::Task<void> AppDelegate::endSession() {
    if (ending_) co_return;
    ending_ = true;
    QPointer<AppDelegate> self = this;
    // A page that hangs must not keep the editor from ending; the session
    // written last stays in place then.
    QTimer::singleShot(10 * 1000, this, [self] {
        if (self && self->onTerminate) self->onTerminate();
    });
    if (!restoring() && mainWindow_) {
        co_await mainWindow_->finishWrites();
        if (!self || !mainWindow_) co_return;
        co_await mainWindow_->saveSession(true);
        if (!self || !mainWindow_) co_return;
        co_await mainWindow_->finishWrites();
        if (!self) co_return;
    }
    if (onTerminate) onTerminate();
}

void AppDelegate::commitData() {
    sessionEnd_->saveNow();
}

void AppDelegate::handleQuitSignals() {
    if (quitSignals_) return;
    quitSignals_ = new QuitSignals(this);
    quitSignals_->onSignal = [this](int) { endSession(); };
    quitSignals_->install();
}

bool AppDelegate::handlesCommand(const QString& name) const {
    static const QStringList names{QStringLiteral("newDocument"), QStringLiteral("openDocument"),
                                   QStringLiteral("terminate"), QStringLiteral("orderFrontStandardAboutPanel"),
                                   QStringLiteral("clearRecentDocuments"), QStringLiteral("showSettings"),
                                   QStringLiteral("checkForUpdates")};
    return names.contains(name);
}

void AppDelegate::performCommand(const QString& name, const QVariant&) {
    if (name == u"newDocument") {
        mainWindow()->newUntitled();
        mainWindow()->window()->show();
    } else if (name == u"openDocument") {
        mainWindow()->window()->show();
        mainWindow()->showOpenPanel();
    } else if (name == u"terminate") {
        terminate();
    } else if (name == u"orderFrontStandardAboutPanel") {
        showAbout();
    } else if (name == u"clearRecentDocuments") {
        mainWindow()->recentDocuments()->clear();
    } else if (name == u"showSettings") {
        showSettings();
    } else if (name == u"checkForUpdates") {
        updates_->checkForUpdates();
    }
}

bool AppDelegate::validateCommand(QAction* action) {
    if (commandName(action) == u"clearRecentDocuments")
        return !mainWindow()->recentDocuments()->paths().isEmpty();
    if (commandName(action) == u"checkForUpdates") return updates_->canCheckForUpdates();
    return true;
}

void AppDelegate::showAbout() {
    QWidget* parent = mainWindow_ ? mainWindow_->window() : nullptr;
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("About Quillwen Text Editor"));
    box->setIconPixmap(QApplication::windowIcon().pixmap(64, 64));
    box->setText(QStringLiteral("<b>Quillwen Text Editor</b>"));
    box->setInformativeText(QStringLiteral("Version %1\n\nA fast, dependable text editor for plain text, code and markup.")
                                .arg(QStringLiteral(QWED_VERSION)));
    box->setStandardButtons(QMessageBox::Ok);
    box->open();
}

}  // namespace qwed
