#include "shell/AppDelegate.h"

#include "bridge/EditorBridge.h"
#include "documents/RecentDocuments.h"
#include "documents/TextDocument.h"
#include "window/MainWindowController.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>

namespace qwed {

AppDelegate::AppDelegate(QString editorResources, QObject* parent)
    : QObject(parent), editorResources_(std::move(editorResources)) {
    // The window's own handler goes first; this one catches the rest.
    router_.addHandler(this);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && mainWindow_) mainWindow_->checkForExternalChanges();
    });
}

AppDelegate::~AppDelegate() {
    router_.removeHandler(this);
    mainWindow_.reset();
}

MainWindowController* AppDelegate::mainWindow() {
    if (!mainWindow_) {
        const QString resources = editorResources_.isEmpty() ? EditorBridge::bundledResources() : editorResources_;
        // Added after this delegate, the window handler must be asked first.
        router_.removeHandler(this);
        mainWindow_ = std::make_unique<MainWindowController>(resources, &router_);
        router_.addHandler(this);
    }
    return mainWindow_.get();
}

void AppDelegate::launch(const QList<QUrl>& files) {
    MainWindowController* controller = mainWindow();
    // Files first, in order; the untitled document only when none opened.
    [](QPointer<AppDelegate> self, QList<QUrl> files) -> QCoro::Task<void> {
        for (const QUrl& url : files) {
            if (!self) co_return;
            co_await self->mainWindow()->open(url);
        }
        if (!self) co_return;
        if (self->mainWindow()->documents().isEmpty()) self->mainWindow()->newUntitled();
    }(this, files);
    controller->window()->show();
    controller->window()->raise();
    controller->window()->activateWindow();
}

void AppDelegate::openFiles(const QList<QUrl>& files) {
    MainWindowController* controller = mainWindow();
    controller->openAll(files);
    controller->window()->show();
    controller->window()->raise();
    controller->window()->activateWindow();
}

bool AppDelegate::handlesCommand(const QString& name) const {
    static const QStringList names{QStringLiteral("newDocument"), QStringLiteral("openDocument"),
                                   QStringLiteral("terminate"), QStringLiteral("orderFrontStandardAboutPanel"),
                                   QStringLiteral("clearRecentDocuments")};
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
        QApplication::quit();
    } else if (name == u"orderFrontStandardAboutPanel") {
        showAbout();
    } else if (name == u"clearRecentDocuments") {
        mainWindow()->recentDocuments()->clear();
    }
}

bool AppDelegate::validateCommand(QAction* action) {
    if (commandName(action) == u"clearRecentDocuments")
        return !mainWindow()->recentDocuments()->paths().isEmpty();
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
