#pragma once
// The editor's own updater. It reads an appcast feed (see Appcast.h) over
// HTTPS, offers the newest version newer than the running one, downloads it
// with a progress bar and Cancel, and installs it only after its Ed25519
// signature checks out against the public key built into the editor:
// nothing downloaded is used before that, and nothing downloaded is ever run.
// A .deb goes to the system's package installer through pkexec, after which
// the editor ends as at Quit and starts the new version; a copy of the
// editor that did not come from a package gets the download page instead.
//
// Automatic checks run at most once per interval, never during the very
// first run (the person has not yet seen the window and its settings), and
// never while another check runs. Failures of checks nobody asked for are
// only logged; a requested check answers every outcome in plain words.
#include "updates/Appcast.h"
#include "updates/Relaunch.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QStringList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>


class QWidget;

namespace qwed {

struct FetchCancel;

class Updates : public QObject {
    Q_OBJECT
public:
    struct Config {
        QUrl feed;              // the build's feed; "UpdateFeedOverride" wins
        QByteArray publicKey;   // raw 32-byte Ed25519 key
        QString version;        // the running version
        QString build;          // the running build; empty when unknown
        std::chrono::milliseconds timeout{60000};
        qint64 maxFeedBytes = 2 << 20;
        qint64 maxDownloadBytes = qint64(1) << 30;
    };
    // The feed, key, version and build this copy was built with.
    static Config builtInConfig();

    explicit Updates(Config config, QObject* parent = nullptr);
    ~Updates() override;

    // The name other parts know the end of an update cycle by.
    static constexpr const char* didCheckName = "QWEDUpdatesDidCheck";

    // Settings, kept in the application's settings.
    bool automaticallyChecks() const;
    void setAutomaticallyChecks(bool on);
    bool automaticallyDownloads() const;
    void setAutomaticallyDownloads(bool on);
    qint64 checkInterval() const;  // seconds
    void setCheckInterval(qint64 seconds);
    std::optional<QDateTime> lastCheckDate() const;
    QString skippedVersion() const;

    const Config& config() const { return config_; }
    QUrl feedUrl() const;
    // False while a check (or its download) runs.
    bool canCheckForUpdates() const { return !busy_; }

    // Called once the main window has been shown: remembers the first run
    // and schedules the automatic checks.
    void start();
    // When the next automatic check is due; none when automatic checks are
    // off or during the first run. A due time in the past means now.
    static std::optional<QDateTime> nextAutomaticCheck(bool automatic, bool firstRun,
                                                       const std::optional<QDateTime>& lastCheck,
                                                       qint64 intervalSeconds, const QDateTime& now);
    std::optional<QDateTime> nextAutomaticCheck() const;

    // The menu command and "Check Now": every outcome is shown, on `askOn`
    // while it is up (the settings window for Check Now), else on the
    // window of `dialogParent`.
    QCoro::Task<void> checkForUpdates(QWidget* askOn = nullptr);
    // An automatic check: only an update is shown; failures are logged.
    QCoro::Task<void> checkInBackground();

    // Seams. Installs a verified package, given the SHA-256 (hex) of the bytes
    // whose signature was checked; answers an error message, an empty string
    // when the person cancelled the password prompt, none on success.
    std::function<QCoro::Task<std::optional<QString>>(QString path, QByteArray sha256)> installPackage;

    // The privileged step pkexec runs: `installer` (apt-get) installs a root-only
    // copy of the package at `path` when the copy's SHA-256 is `sha256`; else
    // it ends with `packageChanged` and installs nothing.
    static QStringList privilegedInstall(const QString& path, const QByteArray& sha256, const QString& installer);
    static constexpr int packageChanged = 3;
    // Whether this copy came from a Debian package.
    std::function<QCoro::Task<bool>()> installedFromPackage;
    std::function<void(const QUrl&)> openUrl;
    // After a successful install: ends this run and starts the installed
    // version (the application's Relaunch). Unset, or declined, the new
    // version starts the next time.
    std::function<QCoro::Task<Relaunch::Outcome>(QString version)> relaunch;
    // The window dialogs belong to.
    std::function<QWidget*()> dialogParent;

    // The download's progress dialog while one runs.
    QProgressDialog* progressDialog() const { return progress_; }
    void cancelDownload();

Q_SIGNALS:
    // Every finished cycle, automatic or requested, with or without an error.
    void didCheck();
    void canCheckChanged(bool canCheck);

private:
    // Downloaded packages whose signature held, by path: the SHA-256 (hex) of
    // the bytes checked.
    QHash<QString, QByteArray> verified_;
    QCoro::Task<void> runCheck(bool requested);
    QCoro::Task<void> cycle(bool requested);
    QCoro::Task<void> offer(AppcastItem item, bool requested, QString downloaded);
    // The item's notes as safe HTML: inline, else fetched from their address
    // under the feed's rules; when that fails, where to read them.
    QCoro::Task<QString> releaseNotes(AppcastItem item);
    // The verified file's path, or none (after telling why when `requested`).
    QCoro::Task<std::optional<QString>> download(AppcastItem item, bool visible);
    QCoro::Task<void> install(AppcastItem item, QString path);
    QCoro::Task<void> tell(bool requested, QString message, QString informative);
    void setBusy(bool busy);
    QWidget* parentForDialogs() const;
    void schedule();
    QUrl downloadPage(const AppcastItem& item) const;

    Config config_;
    QNetworkAccessManager network_;
    QTimer timer_;
    bool busy_ = false;
    bool started_ = false;
    bool firstRun_ = false;
    QUrl channelLink_;
    QPointer<QProgressDialog> progress_;
    std::shared_ptr<FetchCancel> cancel_;
    QPointer<QWidget> askOn_;  // the window the running requested check asks on
};

}  // namespace qwed
