/*
 * Puts a link to the program's own `qwed` into a folder for commands, finds it again and removes
 * it. linkPath() picks the place, and writable() decides whether install() and uninstall() make
 * the change directly or hand a shell command to pkexec through runAsAdmin(). A link counts as
 * installed only when its stored destination is the shipped path, so both sides have to build that
 * path the same way. Failures reach the awaiting caller as CommandLineToolError. Locations and the
 * admin runner can be replaced by tests, and the helpers look at those replacements first.
 */
#include "integration/CommandLineTool.h"

#include "common/Log.h"
#include "integration/DesktopEntry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <qcoro/qcoroprocess.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace qwed {

namespace {

CommandLineTool::Locations testLocations;
CommandLineTool::AdminRunner testRunner;

const QString failed = QStringLiteral("The command couldn't be installed.");
// pkexec's status when the person dismissed the password dialog.
constexpr int dismissedStatus = 126;

// The order matters: linkPath() treats the last entry as the user's own folder and the first as
// the fallback, and installedPath() searches from the front.
QStringList candidates() {
    if (!testLocations.candidates.isEmpty()) return testLocations.candidates;
    return {QStringLiteral("/usr/local/bin/qwed"), QDir::homePath() + QStringLiteral("/.local/bin/qwed")};
}

// A folder that does not exist yet counts as writable when the nearest one
// that does is: it can be made without rights of another user.
bool writable(const QString& folder) {
    if (testLocations.writable) return testLocations.writable(folder);
    // Climbs to the nearest existing folder. With /home/u/.local present but no bin in it, the
    // test is made on /home/u/.local, where mkpath() would have to create bin. The root ends the
    // climb.
    QString existing = QDir::cleanPath(folder);
    while (!QFileInfo(existing).exists() && existing != QDir::rootPath()) existing = QFileInfo(existing).absolutePath();
    // The isDir() test matters when a plain file stands in the way: it may be writable, yet no
    // folder can be made below it.
    return QFileInfo(existing).isDir() && ::access(QFile::encodeName(existing).constData(), W_OK) == 0;
}

QStringList searchPath() {
    // Tested for being set, not for having entries, so a test can also supply an empty search
    // path.
    if (testLocations.searchPath) return *testLocations.searchPath;
    return qEnvironmentVariable("PATH").split(u':', Qt::SkipEmptyParts);
}

bool onSearchPath(const QString& folder) {
    // Both sides are cleaned, so "/usr/local/bin/" in PATH matches "/usr/local/bin". The
    // comparison is by text and does not resolve links.
    const QString wanted = QDir::cleanPath(folder);
    for (const QString& entry : searchPath())
        if (QDir::cleanPath(entry) == wanted) return true;
    return false;
}

// Where packages put what they install; a build or home folder is none of these.
bool isSystemFolder(const QString& folder) {
    // The added slash makes a prefix match whole folder names: "/usr" becomes "/usr/" and matches,
    // while "/usrdata/" does not. /usr/local has to be ruled out first because it also starts with
    // "/usr/".
    const QString clean = QDir::cleanPath(folder) + u'/';
    if (clean.startsWith(QLatin1String("/usr/local/"))) return false;
    for (const char* prefix : {"/usr/", "/bin/", "/sbin/", "/app/", "/snap/"})
        if (clean.startsWith(QLatin1String(prefix))) return true;
    return false;
}

// The destination stored in a link, as written (none for anything else).
std::optional<QString> linkDestination(const QString& path) {
    std::error_code error;
    const std::filesystem::path link(QFile::encodeName(path).toStdString());
    // symlink_status() looks at the link itself, so a link whose target is gone is still
    // recognised and can be reported and removed. A missing path gives no destination.
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(link, error))) return std::nullopt;
    const std::filesystem::path target = std::filesystem::read_symlink(link, error);
    if (error) return std::nullopt;
    return QFile::decodeName(QByteArray::fromStdString(target.string()));
}

QString systemMessage(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The command is taken by value because the coroutine still needs it after suspending, when a
// caller's temporary could be gone. A result with `started` false means that pkexec was not found
// or did not start.
QCoro::Task<CommandLineTool::AdminResult> runWithPkexec(QString commandLine) {
    CommandLineTool::AdminResult result;
    const QString pkexec = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
    if (pkexec.isEmpty()) co_return result;
    QProcess process;
    process.setProgram(pkexec);
    process.setArguments({QStringLiteral("/bin/sh"), QStringLiteral("-c"), commandLine});
    auto waiter = qCoro(process);
    if (!co_await waiter.start()) co_return result;
    result.started = true;
    // The person may take their time with the password.
    co_await waiter.waitForFinished(std::chrono::hours(1));
    // A crash has no meaningful exit code, so -1 keeps it from passing for the 0 of success.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.errorOutput = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    co_return result;
}

}  // namespace

QString CommandLineTool::linkPath() {
    const QStringList links = candidates();
    // The user's own folder first: a link there needs no password and stays
    // the user's business.
    if (links.size() > 1 && onSearchPath(QFileInfo(links.last()).absolutePath())) return links.last();
    return links.first();
}

bool CommandLineTool::linkNeedsPassword() {
    // Uses the same folder and the same test as install(), so the answer matches the way install()
    // would take at that moment.
    return !writable(QFileInfo(linkPath()).absolutePath());
}

QString CommandLineTool::shippedPath() {
    if (!testLocations.shipped.isEmpty()) return testLocations.shipped;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("qwed"));
}

std::optional<QString> CommandLineTool::installedPath() {
    const QString shipped = QDir::cleanPath(shippedPath());
    for (const QString& candidate : candidates()) {
        const std::optional<QString> destination = linkDestination(candidate);
        // Destinations are compared as text, so a link to another copy of the program is not taken
        // for this one, and a relative destination does not match the absolute shipped path.
        if (destination && QDir::cleanPath(*destination) == shipped) return candidate;
    }
    return std::nullopt;
}

std::optional<QString> CommandLineTool::packagedPath() {
    const QString found = QStandardPaths::findExecutable(QStringLiteral("qwed"));
    // A command found at one of the candidate paths is left to installedPath(); this method
    // answers only for one that a package put elsewhere.
    if (found.isEmpty() || candidates().contains(found)) return std::nullopt;
    const QString shipped = QFileInfo(shippedPath()).canonicalFilePath();
    // Both paths are resolved through their links, so /usr/bin/qwed matches when it leads to the
    // shipped file. canonicalFilePath() is empty for a missing file, and without the first test
    // two missing files would look equal.
    if (shipped.isEmpty() || QFileInfo(found).canonicalFilePath() != shipped) return std::nullopt;
    if (!isSystemFolder(QFileInfo(shipped).absolutePath())) return std::nullopt;
    return found;
}

QCoro::Task<void> CommandLineTool::install() {
    const QString link = linkPath();
    const QString folder = QFileInfo(link).absolutePath();
    const QString target = shippedPath();
    if (writable(folder)) {
        if (!QDir().mkpath(folder)) throw CommandLineToolError(QStringLiteral("The folder %1 couldn't be made.").arg(folder));
        ::unlink(QFile::encodeName(link).constData());
        if (::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) != 0)
            throw CommandLineToolError(systemMessage(errno));
        co_return;
    }
    const QString quotedFolder = shellQuoted(folder), quotedTarget = shellQuoted(target),
                  quotedLink = shellQuoted(link);
    // An empty result means the path could not be quoted. Going on would put a gap into a command
    // that runs with administrator rights.
    if (quotedFolder.isEmpty() || quotedTarget.isEmpty() || quotedLink.isEmpty()) throw CommandLineToolError(failed);
    // "-f" replaces an existing link, and "-T" treats the link path as the name itself, so an old
    // link to a folder is replaced instead of getting a new link inside it. The "&&" skips the
    // link when the folder could not be made.
    co_await runAsAdmin(QStringLiteral("mkdir -p -- ") + quotedFolder + QStringLiteral(" && ln -sfT -- ") +
                        quotedTarget + u' ' + quotedLink);
}

QCoro::Task<void> CommandLineTool::uninstall() {
    // Only a link that leads to the shipped program is removed, one per call; when there is none,
    // that counts as done.
    const std::optional<QString> link = installedPath();
    if (!link) co_return;
    const QString folder = QFileInfo(*link).absolutePath();
    if (writable(folder)) {
        if (::unlink(QFile::encodeName(*link).constData()) != 0) throw CommandLineToolError(systemMessage(errno));
        co_return;
    }
    const QString quoted = shellQuoted(*link);
    if (quoted.isEmpty()) throw CommandLineToolError(failed);
    co_await runAsAdmin(QStringLiteral("rm -f -- ") + quoted);
}

QCoro::Task<void> CommandLineTool::runAsAdmin(QString commandLine) {
    AdminResult result;
    if (testRunner)
        result = co_await testRunner(commandLine);
    else
        result = co_await runWithPkexec(commandLine);
    // Success needs both a start and exit code 0. The dismissed dialog is told apart by the extra
    // `true`, and other failures log the error output and give the person the general message.
    if (result.started && result.exitCode == 0) co_return;
    if (result.started && result.exitCode == dismissedStatus)
        throw CommandLineToolError(QStringLiteral("The password request was cancelled."), true);
    if (!result.errorOutput.isEmpty()) logMessage(QStringLiteral("qwed: ") + result.errorOutput);
    throw CommandLineToolError(failed);
}

void CommandLineTool::setLocationsForTesting(Locations locations) { testLocations = std::move(locations); }

// An empty runner brings back pkexec.
void CommandLineTool::setAdminRunnerForTesting(AdminRunner runner) { testRunner = std::move(runner); }

}  // namespace qwed
