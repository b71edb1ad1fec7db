#pragma once
// The application's own part: it creates the main window controller on first
// use and keeps it, runs the launch sequence (session first, then the files it
// was given), routes every open request into the one window, saves the session
// when the application goes to the background, runs the quit sequence, and
// handles the commands that need no window (New, Open, Quit, About, recents).
#include "menu/Commands.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace qwed {

class MainWindowController;
class DesktopSessionEnd;
class QuitSignals;
class Relaunch;
class SettingsWindowController;
class Updates;

class AppDelegate : public QObject, public CommandHandler {
    Q_OBJECT
public:
    // `editorResources`: the folder of the editor page (empty: next to the executable).
    explicit AppDelegate(QString editorResources = {}, QObject* parent = nullptr);
    ~AppDelegate() override;

    MainWindowController* mainWindow();
    CommandRouter* router() { return &router_; }
    // The updater, made with the delegate; its automatic checks start once
    // the window has been shown.
    Updates* updates() const { return updates_.get(); }
    // The settings window, made on first use and kept.
    SettingsWindowController* settingsWindow();
    void showSettings();
    bool didFinishLaunching() const { return didFinishLaunching_; }

    // Restores the session, runs the open requests that came early, makes an
    // untitled document when nothing is open, shows the window and starts the
    // periodic session saving.
    QCoro::Task<void> finishLaunching();
    // Files and "qwtexteditor" links; anything else is ignored. Before launch
    // has finished they wait for the session to be restored.
    void openUrls(const QList<QUrl>& urls);
    QCoro::Task<void> openFile(QUrl url, std::optional<int> line);
    // Shows the window again, with an untitled document when none is open.
    void reopen();
    void applicationDidBecomeActive();
    void applicationDidResignActive();
    // With reopening on: saves everything and quits. Off: asks about each
    // unsaved document (a cancel stops), clears the session and quits.
    QCoro::Task<bool> terminate();
    // After an installed update: the same quit sequence, then the new version
    // starts and this run ends (tests replace its process start).
    Relaunch* relaunch() const { return relaunch_.get(); }
    // The end that asks nothing (SIGTERM, SIGHUP): saves the whole session,
    // unsaved text included, whatever the reopen setting, then quits. A page
    // that does not answer in time does not keep the editor alive.
    QCoro::Task<void> endSession();
    // Logout or shutdown through the desktop's session manager: the session
    // is saved in full before this returns (the manager is answered then);
    // the manager ends the editor afterwards (or not, if the logout is
    // cancelled), and its "die" ends it as endSession() does.
    void commitData();
    // SIGTERM and SIGHUP run endSession() (main() and child-process tests).
    void handleQuitSignals();
    // True once the previous session is back and the early requests ran;
    // before that a session write would leave out what is not restored yet.
    bool sessionRestored() const { return sessionRestored_; }
    // Launching began and the previous session is not all back yet.
    bool restoring() const { return didFinishLaunching_ && !sessionRestored_; }

    // Called to end the run once the quit sequence agreed (tests replace it).
    std::function<void()> onTerminate;
    // "qwtexteditor" links; unset, EditorLink runs them (tests replace it).
    std::function<void(const QUrl&)> onLink;

    bool handlesCommand(const QString& name) const override;
    void performCommand(const QString& name, const QVariant& argument) override;
    bool validateCommand(QAction* action) override;

    void showAbout();

private:
    // What the first screen does not need, done once the current document is
    // shown and takes typing.
    QCoro::Task<void> afterFirstScreen(MainWindowController* controller);
    QCoro::Task<void> openNow(QList<QUrl> files, QList<QUrl> links);
    // What terminate() runs before ending: true when the run may end.
    QCoro::Task<bool> agreeToQuit();
    // With reopening on, once the session write is done: true unless the
    // session could not store unsaved changes and the user keeps the editor
    // running (or Save All did not save them all).
    QCoro::Task<bool> agreeToQuitUnstored();

    QString editorResources_;
    CommandRouter router_;
    std::unique_ptr<MainWindowController> mainWindow_;
    std::unique_ptr<Updates> updates_;
    std::unique_ptr<Relaunch> relaunch_;
    std::unique_ptr<SettingsWindowController> settingsWindow_;
    bool didFinishLaunching_ = false;
    bool sessionRestored_ = false;
    bool terminating_ = false;
    bool ending_ = false;
    QuitSignals* quitSignals_ = nullptr;
    DesktopSessionEnd* sessionEnd_ = nullptr;
    QList<std::function<QCoro::Task<void>()>> afterLaunch_;
};

}  // namespace qwed
