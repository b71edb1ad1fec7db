/*
 * Carries an update from the scheduled check to the started installer. The timer or the person
 * starts runCheck, which holds the busy flag around cycle; cycle fetches and parses the feed,
 * picks a newer version and passes it to offer. An accepted offer goes through download, which
 * checks size and signature and records the file's hash in verified_, and then to install, which
 * runs the privileged step only for a path recorded there. The object may be destroyed while these
 * coroutines wait, so members must not be touched after a wait before the QPointer called self has
 * been tested.
 */
#include "updates/Updates.h"

#include "common/Log.h"
#include "prompts/Prompter.h"
#include "updates/ReleaseNotes.h"
#include "updates/Signature.h"
#include "updates/UpdateFetch.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QCoroProcess>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProgressDialog>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QWidget>

#ifndef QWED_UPDATE_FEED
#define QWED_UPDATE_FEED ""
#endif
#ifndef QWED_UPDATE_PUBLIC_KEY
#define QWED_UPDATE_PUBLIC_KEY ""
#endif
#ifndef QWED_BUILD
#define QWED_BUILD ""
#endif

namespace qwed {

namespace {

// The getters read these from QSettings at each call and keep no copy, so a changed value counts
// from the next read on.
const QString automaticKey = QStringLiteral("Updates.AutomaticChecks");
const QString downloadsKey = QStringLiteral("Updates.AutomaticDownloads");
const QString intervalKey = QStringLiteral("Updates.CheckInterval");
const QString lastCheckKey = QStringLiteral("Updates.LastCheckDate");
const QString skippedKey = QStringLiteral("Updates.SkippedVersion");
const QString firstRunKey = QStringLiteral("Updates.FirstRunDate");
const QString feedOverrideKey = QStringLiteral("UpdateFeedOverride");

// In seconds, one day. Used when no interval is stored or the stored one is not a number.
constexpr qint64 defaultInterval = 86400;
// However the interval was stored, the server is not asked more than hourly.
constexpr qint64 shortestInterval = 3600;
// And a stored interval past a century is a century: dates that far on stay valid.
constexpr qint64 longestInterval = qint64(100) * 366 * 86400;
// One day. A date further off is reached in steps: with three days to go the timer fires after
// one, finds nothing due and is armed again.
constexpr qint64 longestTimerMs = 24LL * 3600 * 1000;
// Release notes are a page of text: a little time and room is enough.
constexpr std::chrono::milliseconds notesTimeout{15000};
// 524288 bytes. Longer notes end as tooLarge, and the offer then shows where to read them instead.
constexpr qint64 notesLimit = 512 * 1024;

const QString appName = QStringLiteral("Quillwen Text Editor");

// The result has three forms that install() tells apart: no value means installed, an empty string
// means the person backed out and nothing is said, and other text is shown as the reason.
QCoro::Task<std::optional<QString>> installWithPkexec(QString path, QByteArray sha256) {
    QProcess process;
    process.setProgram(QStringLiteral("pkexec"));
    // The system's package installer resolves the package's dependencies.
    process.setArguments(Updates::privilegedInstall(path, sha256, QStringLiteral("/usr/bin/apt-get")));
    // The script and apt-get complain on standard error; merged, those lines are part of what
    // readAll() returns below.
    process.setProcessChannelMode(QProcess::MergedChannels);
    auto coProcess = qCoro(process);
    if (!co_await coProcess.start()) {
        co_return QStringLiteral("The password prompt (pkexec) could not be started: ") + process.errorString();
    }
    co_await coProcess.waitForFinished(std::chrono::hours(1));
    if (process.exitStatus() != QProcess::NormalExit)
        co_return QStringLiteral("The package installer stopped unexpectedly.");
    // pkexec passes on the exit code of the program it ran and uses 126 and 127 for its own
    // refusals. packageChanged comes from the script, and apt-get's usual failure code, 100, lands
    // in the default case.
    switch (process.exitCode()) {
        case 0: co_return std::nullopt;
        case 126: co_return QString();  // the password prompt was dismissed
        case 127: co_return QStringLiteral("You are not allowed to install software on this computer.");
        case Updates::packageChanged:
            co_return QStringLiteral("The package was changed after it was verified. Nothing was installed.");
        default: {
            const QString output = QString::fromLocal8Bit(process.readAll()).trimmed();
            // The end is kept because apt-get prints its errors after its progress lines.
            co_return QStringLiteral("The package installer reported: ") + output.right(600);
        }
    }
}

// dpkg-query -S succeeds when a package owns the path of the running executable. On a system
// without the tool the start fails and the answer is false, which makes offer() open a download
// page instead of installing.
QCoro::Task<bool> cameFromPackage() {
    QProcess process;
    process.setProgram(QStringLiteral("dpkg-query"));
    process.setArguments({QStringLiteral("-S"), QCoreApplication::applicationFilePath()});
    auto coProcess = qCoro(process);
    if (!co_await coProcess.start()) co_return false;
    co_await coProcess.waitForFinished(std::chrono::seconds(20));
    co_return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

}  // namespace

// Builds the command that pkexec runs. Path, hash and installer reach the script as $1, $2 and $3,
// with "sh" filling $0, so a quote or space in the path is not read as shell code. A failing cp or
// mktemp ends the script through set -e, and the trap removes the private copy when it exits.
QStringList Updates::privilegedInstall(const QString& path, const QByteArray& sha256, const QString& installer) {
    // Runs as root. The package is copied into a folder only root can reach
    // and installed from there only when the copy has the hash of the bytes
    // whose signature was checked: any process of the user could replace the
    // file in the user's folder while the password was asked for.
    static const QString script = QStringLiteral(
        "set -eu\n"
        "place=$(mktemp -d)\n"
        "trap 'rm -rf \"$place\"' EXIT\n"
        "cp -- \"$1\" \"$place/update.deb\"\n"
        "actual=$(sha256sum \"$place/update.deb\" | cut -d ' ' -f 1)\n"
        "if [ \"$actual\" != \"$2\" ]; then echo 'The package changed after it was verified.' >&2; exit %1; fi\n"
        "\"$3\" install -y \"$place/update.deb\"\n").arg(packageChanged);
    return {QStringLiteral("/bin/sh"), QStringLiteral("-c"), script, QStringLiteral("sh"), path,
            QString::fromLatin1(sha256), installer};
}

// The key is given as Base64 and kept as raw bytes; download() goes ahead only if there are 32 of
// them.
Updates::Config Updates::builtInConfig() {
    Config config;
    config.feed = QUrl(QStringLiteral(QWED_UPDATE_FEED));
    config.publicKey = QByteArray::fromBase64(QByteArrayLiteral(QWED_UPDATE_PUBLIC_KEY));
    config.version = QStringLiteral(QWED_VERSION);
    config.build = QStringLiteral(QWED_BUILD);
    return config;
}

// The hooks get working defaults here and are called through the members, so a caller can replace
// them after construction. The timer fires once per start, so each firing must lead to schedule()
// again, directly or at the end of runCheck.
Updates::Updates(Config config, QObject* parent) : QObject(parent), config_(std::move(config)) {
    installPackage = installWithPkexec;
    installedFromPackage = cameFromPackage;
    openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // Worked out anew because the wait may have been cut to a day, and because a check the
        // person asked for may be running. In either case schedule() sets another wait.
        const auto due = nextAutomaticCheck();
        if (!busy_ && due && *due <= QDateTime::currentDateTimeUtc())
            checkInBackground();
        else
            schedule();
    });
}

Updates::~Updates() {
    // Ends a transfer that is still running. The dialog's parent is a window or nothing, not this
    // object, so it has to be deleted here.
    if (cancel_ && cancel_->cancel) cancel_->cancel();
    delete progress_.data();
}

bool Updates::automaticallyChecks() const {
    return QSettings().value(automaticKey, true).toBool();
}

// Rescheduling at once makes the switch take effect now: turned off, a pending check is dropped;
// turned on, the wait begins.
void Updates::setAutomaticallyChecks(bool on) {
    QSettings().setValue(automaticKey, on);
    schedule();
}

bool Updates::automaticallyDownloads() const {
    return QSettings().value(downloadsKey, false).toBool();
}

// Needs no rescheduling, since cycle() reads the setting after a background check has found a
// version.
void Updates::setAutomaticallyDownloads(bool on) {
    QSettings().setValue(downloadsKey, on);
}

// Returns the stored number without bounds; nextAutomaticCheck applies those.
qint64 Updates::checkInterval() const {
    bool ok = false;
    const qint64 seconds = QSettings().value(intervalKey, defaultInterval).toLongLong(&ok);
    return ok ? seconds : defaultInterval;
}

void Updates::setCheckInterval(qint64 seconds) {
    QSettings().setValue(intervalKey, seconds);
    schedule();
}

std::optional<QDateTime> Updates::lastCheckDate() const {
    const QDateTime date = QSettings().value(lastCheckKey).toDateTime();
    // No value counts as never checked, which makes a check due now.
    if (!date.isValid()) return std::nullopt;
    return date;
}

QString Updates::skippedVersion() const {
    return QSettings().value(skippedKey).toString();
}

// The override changes where the feed is read, not what is accepted: the address still has to pass
// isAllowedUpdateUrl, and packages are still checked with the key in config_.
QUrl Updates::feedUrl() const {
    const QString override = QSettings().value(feedOverrideKey).toString().trimmed();
    return override.isEmpty() ? config_.feed : QUrl(override);
}

// Until this has run schedule() leaves the timer stopped, so the setters may be called earlier. A
// very first run stores its date and sets firstRun_, for which nextAutomaticCheck gives no date;
// automatic checks begin with a later launch.
void Updates::start() {
    if (started_) return;
    started_ = true;
    QSettings settings;
    if (!settings.value(firstRunKey).toDateTime().isValid()) {
        settings.setValue(firstRunKey, QDateTime::currentDateTimeUtc());
        firstRun_ = true;
    }
    schedule();
}

std::optional<QDateTime> Updates::nextAutomaticCheck(bool automatic, bool firstRun,
                                                     const std::optional<QDateTime>& lastCheck,
                                                     qint64 intervalSeconds, const QDateTime& now) {
    if (!automatic || firstRun) return std::nullopt;
    // A last check in the future means the clock was set back. Counting from it could put off the
    // next check for a long time, so one is due now.
    if (!lastCheck || !lastCheck->isValid() || *lastCheck > now) return now;
    // With 60 stored, a check at 12:00 is followed by one at 13:00, because 60 is raised to 3600.
    return lastCheck->addSecs(std::clamp(intervalSeconds, shortestInterval, longestInterval));
}

std::optional<QDateTime> Updates::nextAutomaticCheck() const {
    if (feedUrl().isEmpty()) return std::nullopt;
    return nextAutomaticCheck(automaticallyChecks(), firstRun_, lastCheckDate(), checkInterval(),
                              QDateTime::currentDateTimeUtc());
}

void Updates::schedule() {
    timer_.stop();
    if (!started_) return;
    const auto due = nextAutomaticCheck();
    if (!due) return;
    // An overdue date gives a negative wait, which becomes 0 here and 5000 ms below.
    const qint64 wait = std::clamp<qint64>(QDateTime::currentDateTimeUtc().msecsTo(*due), 0, longestTimerMs);
    // A check due now still waits a moment, so launching is not slowed.
    timer_.start(std::chrono::milliseconds(std::max<qint64>(wait, 5000)));
}

void Updates::setBusy(bool busy) {
    if (busy_ == busy) return;
    busy_ = busy;
    Q_EMIT canCheckChanged(!busy);
}

// Not a coroutine itself: it notes the window and returns runCheck's task, which ends at once if a
// check is already running.
QCoro::Task<void> Updates::checkForUpdates(QWidget* askOn) {
    // Not while a check runs: that one keeps the window it asks on.
    if (!busy_) askOn_ = askOn;
    return runCheck(true);
}

QWidget* Updates::parentForDialogs() const {
    // The window may have been closed since the person asked, and a dialog on a hidden parent
    // could go unseen.
    if (askOn_ && askOn_->isVisible()) return askOn_;
    return dialogParent ? dialogParent() : nullptr;
}

QCoro::Task<void> Updates::checkInBackground() {
    return runCheck(false);
}

// An outcome nobody asked for goes to the log, so background checks open no failure dialogs. The
// strings are taken by value because the coroutine can outlast the caller's temporaries.
QCoro::Task<void> Updates::tell(bool requested, QString message, QString informative) {
    if (!requested) {
        logMessage(QStringLiteral("Update check: ") + message + u' ' + informative);
        co_return;
    }
    AlertRequest request;
    request.message = message;
    request.informativeText = informative;
    co_await Prompter::current().alert(parentForDialogs(), request);
}

// The flag is set before the first wait, which is what keeps two cycles from overlapping.
QCoro::Task<void> Updates::runCheck(bool requested) {
    if (busy_) co_return;
    setBusy(true);
    QPointer<Updates> self = this;
    co_await cycle(requested);
    if (!self) co_return;
    // Cleared before the flag drops: a slot on canCheckChanged may start a new check at once, and
    // clearing later would wipe the window it has just set.
    askOn_ = nullptr;
    setBusy(false);
    Q_EMIT didCheck();
    schedule();
}

QCoro::Task<void> Updates::cycle(bool requested) {
    QPointer<Updates> self = this;
    const QUrl feed = feedUrl();
    if (feed.isEmpty()) {
        co_await tell(requested, QStringLiteral("Updates are not set up for this copy of %1.").arg(appName),
                      QStringLiteral("It was built without an update address. New versions come from where "
                                     "you got this one."));
        co_return;
    }
    const FetchResult fetched =
        co_await fetchLimited(network_, feed, FetchLimits{config_.timeout, {}, config_.maxFeedBytes});
    if (!self) co_return;
    // Written whatever the outcome, so an unreachable server is asked again after the interval and
    // not every few seconds.
    QSettings().setValue(lastCheckKey, QDateTime::currentDateTimeUtc());
    switch (fetched.error) {
        case FetchResult::Error::none: break;
        case FetchResult::Error::insecure:
            co_await tell(requested, QStringLiteral("The update address is not secure."),
                          QStringLiteral("Updates are only read over HTTPS, and %1 is not an HTTPS address.")
                              .arg(feed.toString()));
            co_return;
        case FetchResult::Error::timeout:
            co_await tell(requested, QStringLiteral("The update server did not answer in time."),
                          QStringLiteral("Check your internet connection and try again later."));
            co_return;
        case FetchResult::Error::tooLarge:
            co_await tell(requested, QStringLiteral("The update information could not be read."),
                          QStringLiteral("It is much larger than update information ever is, so it was not read."));
            co_return;
        default:
            co_await tell(requested, QStringLiteral("Couldn't reach the update server."),
                          QStringLiteral("Check your internet connection and try again later. (%1)")
                              .arg(fetched.message));
            co_return;
    }
    QString error;
    const auto feedContents = Appcast::parse(fetched.data, &error);
    if (!feedContents) {
        co_await tell(requested, QStringLiteral("The update information could not be read."), error);
        co_return;
    }
    // Remembered for downloadPage, which falls back on it when the item's own link cannot be used.
    channelLink_ = feedContents->link;
    const auto newest = newestUpdate(feedContents->items, config_.version);
    if (!newest) {
        if (requested)
            co_await tell(true, QStringLiteral("You're up to date!"),
                          QStringLiteral("%1 %2 is currently the newest version available.")
                              .arg(appName, config_.version));
        co_return;
    }
    // A version the person skipped is offered again only when they ask.
    if (!requested && newest->version == skippedVersion()) co_return;
    QString downloaded;
    // The package question comes last because it starts a process, which the cheaper tests can
    // spare.
    if (!requested && automaticallyDownloads() && newest->isDebianPackage() && installedFromPackage &&
        co_await installedFromPackage()) {
        if (!self) co_return;
        // If this fails the path stays empty and the offer is made all the same; accepting it then
        // downloads again, this time with a progress dialog.
        if (auto path = co_await download(*newest, false)) downloaded = *path;
        if (!self) co_return;
    }
    co_await offer(*newest, requested, downloaded);
}

// The first usable address wins: the item's link, then the channel's, then the release notes. Each
// must pass the test for update addresses, since the result is opened outside the editor.
QUrl Updates::downloadPage(const AppcastItem& item) const {
    for (const QUrl& url : {item.link, channelLink_, item.releaseNotes})
        if (isAllowedUpdateUrl(url)) return url;
    return {};
}

QCoro::Task<void> Updates::offer(AppcastItem item, bool requested, QString downloaded) {
    QPointer<Updates> self = this;
    AlertRequest request;
    request.style = AlertRequest::Style::informational;
    request.message = QStringLiteral("A new version of %1 is available!").arg(appName);
    request.informativeText = QStringLiteral("%1 %2 is now available; you have %3. Would you like to install it now?")
                                  .arg(appName, item.displayVersion(), config_.version);
    // Fetched before the question is put, so a slow server can delay the offer, by 15 seconds at
    // most.
    request.notes = co_await releaseNotes(item);
    if (!self) co_return;
    // Dismissing the question only postpones it.
    request.buttons = {QStringLiteral("Remind Me Later"), QStringLiteral("Skip This Version"),
                       QStringLiteral("Install Update")};
    const int answer = co_await Prompter::current().alert(parentForDialogs(), request);
    if (!self) co_return;
    // Answers are positions in the button list: 1 skips, 2 installs, and anything else postpones.
    if (answer == 1) {
        QSettings().setValue(skippedKey, item.version);
        co_return;
    }
    if (answer != 2) {
        // A later check downloads the package again, so a postponed one is not left in the cache.
        if (!downloaded.isEmpty()) QFile::remove(downloaded);
        co_return;
    }
    if (downloaded.isEmpty()) {
        const bool fromPackage = installedFromPackage && co_await installedFromPackage();
        if (!self) co_return;
        // The installer handles only Debian packages, and only a copy that came from one can be
        // replaced that way. Otherwise the person is sent to a web page.
        if (!fromPackage || !item.isDebianPackage()) {
            const QUrl page = downloadPage(item);
            if (page.isEmpty()) {
                co_await tell(true, QStringLiteral("%1 %2 cannot be installed from here.").arg(appName, item.displayVersion()),
                              QStringLiteral("Get the new version where you got this one."));
            } else if (openUrl) {
                openUrl(page);
            }
            co_return;
        }
        const auto path = co_await download(item, true);
        if (!self || !path) co_return;
        downloaded = *path;
    }
    co_await install(item, downloaded);
}

QCoro::Task<QString> Updates::releaseNotes(AppcastItem item) {
    // Notes inside the feed win over linked ones and need no second transfer.
    if (!item.description.trimmed().isEmpty()) co_return ReleaseNotes::sanitize(item.description);
    if (item.releaseNotes.isEmpty()) co_return QString();
    const FetchLimits limits{std::min(notesTimeout, config_.timeout), {}, notesLimit};
    const FetchResult fetched = co_await fetchLimited(network_, item.releaseNotes, limits);
    if (!fetched.ok() || fetched.data.trimmed().isEmpty()) {
        logMessage(QStringLiteral("Release notes not loaded from ") + item.releaseNotes.toString() + QStringLiteral(": ") +
                   (fetched.message.isEmpty() ? QStringLiteral("nothing came back") : fetched.message));
        co_return ReleaseNotes::unavailable(item.releaseNotes);
    }
    co_return ReleaseNotes::fromBody(fetched.data, fetched.contentType);
}

void Updates::cancelDownload() {
    if (cancel_ && cancel_->cancel) cancel_->cancel();
}

// Returns the path of a verified package, or no value once the reason has been told, or logged
// when not visible. A cancelled transfer ends without a word. The three tests before the transfer
// refuse what could not be accepted afterwards anyway.
QCoro::Task<std::optional<QString>> Updates::download(AppcastItem item, bool visible) {
    QPointer<Updates> self = this;
    const QString nothingChanged = QStringLiteral("Nothing was installed.");
    if (item.signature.isEmpty()) {
        co_await tell(visible, QStringLiteral("The update is not signed, so it was not downloaded."),
                      QStringLiteral("%1 installs only updates signed by its makers. ").arg(appName) + nothingChanged);
        co_return std::nullopt;
    }
    if (config_.publicKey.size() != 32) {
        co_await tell(visible, QStringLiteral("This copy of %1 cannot check updates.").arg(appName),
                      QStringLiteral("It was built without the key that proves an update is genuine. ") + nothingChanged);
        co_return std::nullopt;
    }
    if (!isAllowedUpdateUrl(item.enclosure)) {
        co_await tell(visible, QStringLiteral("The update's address is not secure, so it was not downloaded."),
                      QStringLiteral("Updates are only downloaded over HTTPS. ") + nothingChanged);
        co_return std::nullopt;
    }

    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/Updates");
    QDir().mkpath(folder);
    // Keeps other users' accounts out of the folder.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The temporary file deletes itself when this function returns early, so the failure paths
    // below need no cleanup. That holds until setAutoRemove(false) at the end.
    QTemporaryFile file(folder + QStringLiteral("/update-XXXXXX.deb"));
    if (!file.open()) {
        co_await tell(visible, QStringLiteral("The update could not be downloaded."),
                      QStringLiteral("There is no room for it in %1: %2").arg(folder, file.errorString()));
        co_return std::nullopt;
    }

    if (visible) {
        // A range of 0 to 0 shows a busy bar until the size is known.
        progress_ = new QProgressDialog(QStringLiteral("Downloading %1 %2\u2026").arg(appName, item.displayVersion()),
                                        QStringLiteral("Cancel"), 0, 0, parentForDialogs());
        progress_->setWindowTitle(QStringLiteral("Updating %1").arg(appName));
        progress_->setAttribute(Qt::WA_DeleteOnClose);
        // Not modal: a modal progress dialog runs the event loop inside
        // setValue(), in the middle of the transfer's own handlers.
        progress_->setWindowModality(Qt::NonModal);
        // Otherwise the dialog would reset and hide itself as soon as the bar reached its maximum,
        // before the transfer was over.
        progress_->setAutoClose(false);
        progress_->setAutoReset(false);
        progress_->setMinimumDuration(0);
        connect(progress_, &QProgressDialog::canceled, this, &Updates::cancelDownload);
        progress_->show();
    }
    cancel_ = std::make_shared<FetchCancel>();
    // A negative length means none was announced. With 30000000 announced under a larger cap, one
    // byte more stops the transfer as tooLarge, and one less is caught by the comparison after it.
    const qint64 limit = item.length >= 0 ? std::min(item.length, config_.maxDownloadBytes) : config_.maxDownloadBytes;
    const std::function<void(qint64, qint64)> onProgress = [this, announced = item.length](qint64 received,
                                                                                           qint64 expected) {
        const qint64 total = announced >= 0 ? announced : expected;
        if (!progress_ || total <= 0) return;
        progress_->setMaximum(1000);
        // Shown in thousandths, as byte counts could exceed an int: 15000000 of 60000000 gives
        // 250.
        progress_->setValue(int(std::min<qint64>(1000, received * 1000 / total)));
    };
    // Two hours for the whole download, while config_.timeout limits how long it may stall without
    // data.
    const FetchLimits limits{std::chrono::hours(2), config_.timeout, limit};
    auto transfer = fetchLimited(network_, item.enclosure, limits, &file, onProgress, cancel_);
    const FetchResult fetched = co_await std::move(transfer);
    if (!self) co_return std::nullopt;
    // Closing makes the dialog emit canceled, which reaches cancelDownload. That does nothing now,
    // because fetchLimited has already emptied the cancel function.
    if (progress_) progress_->close();
    cancel_.reset();

    switch (fetched.error) {
        case FetchResult::Error::none: break;
        case FetchResult::Error::cancelled: co_return std::nullopt;
        case FetchResult::Error::tooLarge:
            co_await tell(visible, QStringLiteral("The download is larger than announced and was stopped."),
                          QStringLiteral("It may have been changed on the way. ") + nothingChanged);
            co_return std::nullopt;
        case FetchResult::Error::timeout:
            co_await tell(visible, QStringLiteral("The download stopped: the server did not answer in time."),
                          QStringLiteral("Check your internet connection and try again later."));
            co_return std::nullopt;
        default:
            co_await tell(visible, QStringLiteral("The update could not be downloaded."),
                          QStringLiteral("Check your internet connection and try again later. (%1)").arg(fetched.message));
            co_return std::nullopt;
    }
    if (item.length >= 0 && fetched.received != item.length) {
        co_await tell(visible, QStringLiteral("The download was incomplete."),
                      QStringLiteral("%1 of %2 bytes arrived. ").arg(fetched.received).arg(item.length) + nothingChanged);
        co_return std::nullopt;
    }
    // Writes may still sit in the buffer, and a full disk can show up only here.
    if (!file.flush()) {
        co_await tell(visible, QStringLiteral("The update could not be downloaded."), file.errorString());
        co_return std::nullopt;
    }
    file.close();
    // What is checked is what lies on disk, read once: its hash goes to the
    // privileged step, which installs only a copy with the same hash.
    QFile written(file.fileName());
    const QByteArray bytes = written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray();
    // An unreadable file gives no bytes and is refused like a wrong signature.
    if (bytes.isEmpty() || !Signature::verifyEd25519(config_.publicKey, bytes, item.signature)) {
        co_await tell(visible, QStringLiteral("The update is improperly signed and was not installed."),
                      QStringLiteral("It may have been damaged or changed on the way. ") + nothingChanged);
        co_return std::nullopt;
    }
    file.setAutoRemove(false);
    // Hex in lower case, as sha256sum prints it, because the script compares the two as text.
    verified_.insert(file.fileName(), QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    co_return file.fileName();
}

QCoro::Task<void> Updates::install(AppcastItem item, QString path) {
    QPointer<Updates> self = this;
    // Taking the entry out makes one verification good for one attempt. A path that download() did
    // not record yields an empty hash and is refused.
    const QByteArray sha256 = verified_.take(path);
    const std::optional<QString> error =
        sha256.isEmpty()  ? std::optional<QString>(QStringLiteral("The package was not verified."))
        : installPackage ? co_await installPackage(path, sha256)
                         : std::optional<QString>(QStringLiteral("No installer."));
    // Done on success and failure alike, and before the test of self, so the package goes even if
    // this object is gone.
    QFile::remove(path);
    if (!self) co_return;
    if (!error) {
        if (relaunch) {
            const Relaunch::Outcome outcome = co_await relaunch(item.displayVersion());
            // A failed start has been told already.
            if (!self || outcome != Relaunch::Outcome::declined) co_return;
        }
        AlertRequest request;
        request.style = AlertRequest::Style::informational;
        request.message = QStringLiteral("%1 %2 is installed.").arg(appName, item.displayVersion());
        request.informativeText = QStringLiteral("The new version starts the next time you open the editor.");
        // Reached when there is no relaunch hook or the person declined to quit: the old version
        // keeps running although the new one is installed.
        Prompter::current().notice(parentForDialogs(), request);
    } else if (!error->isEmpty()) {
        co_await tell(true, QStringLiteral("The update could not be installed."), *error);
    }
}

}  // namespace qwed
