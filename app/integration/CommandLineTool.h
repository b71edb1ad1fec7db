#pragma once
// Installs and removes the terminal command `qwed` by linking the `qwed`
// shipped next to the editor into a folder on the shell's search path.
//
// installedPath() looks at "/usr/local/bin/qwed", then "~/.local/bin/qwed",
// and answers the first that is a symbolic link whose stored destination is
// the shipped `qwed`; a regular file, or a link to another copy, is not ours.
//
// install() links linkPath() to the shipped `qwed`: "~/.local/bin/qwed" when
// that folder is on the search path (as on Debian and most desktops once it
// exists; no password then), else "/usr/local/bin/qwed". The link is made
// directly when its folder is writable or can be made (whatever was at that
// path is replaced), otherwise through `pkexec` running one shell command
// (make the folder, then link) with every path quoted for the shell, so any
// character in a path is taken literally. uninstall() removes the installed link the same way; with none
// installed it does nothing. Both run as tasks on the GUI thread: the
// password prompt never blocks the event loop.
//
// Failures throw CommandLineToolError: a direct link or removal that fails
// carries the system's message; a privileged run that fails carries "The
// command couldn't be installed."; a cancelled password prompt is an error
// whose cancelled() is true (its description contains "cancel"), which the
// caller shows to nobody. Errors travel through co_await (catch them in the
// awaiting coroutine; QCoro::waitFor does not return from a task that throws).
//
// packagedPath(): when the shipped `qwed` itself lies on the search path and
// in the system's folders (a package put it in /usr/bin), there is nothing to
// install; callers say so. A build folder on the search path is no package.
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <stdexcept>

namespace qwed {

class CommandLineToolError : public std::runtime_error {
public:
    explicit CommandLineToolError(const QString& description, bool cancelled = false)
        : std::runtime_error(description.toStdString()), description_(description), cancelled_(cancelled) {}
    QString domain() const { return QStringLiteral("QWED"); }
    int code() const { return 1; }
    QString description() const { return description_; }
    bool cancelled() const { return cancelled_; }

private:
    QString description_;
    bool cancelled_;
};

class CommandLineTool {
public:
    CommandLineTool() = delete;

    static std::optional<QString> installedPath();
    static QCoro::Task<void> install();
    static QCoro::Task<void> uninstall();

    // Where install() puts the link, and whether that takes the password prompt.
    static QString linkPath();
    static bool linkNeedsPassword();
    // The `qwed` shipped with the editor: next to the running executable.
    static QString shippedPath();
    static std::optional<QString> packagedPath();

    // What a privileged run answers: its exit status and error output.
    struct AdminResult {
        bool started = false;
        int exitCode = -1;
        QString errorOutput;
    };
    // Runs a shell command line with administrator rights (default: pkexec /bin/sh -c).
    using AdminRunner = std::function<QCoro::Task<AdminResult>(QString commandLine)>;

    // Test hooks (not for production code). Locations: the candidate links in
    // order, the system's then the user's (install() links the user's when its
    // folder is on the search path, else the system's), the shipped
    // executable, whether a folder counts as writable, and the search path's
    // folders. An empty value restores the default.
    struct Locations {
        QStringList candidates;
        QString shipped;
        std::function<bool(const QString& folder)> writable;
        std::optional<QStringList> searchPath;
    };
    static void setLocationsForTesting(Locations locations);
    static void setAdminRunnerForTesting(AdminRunner runner);

private:
    static QCoro::Task<void> runAsAdmin(QString commandLine);
};

}  // namespace qwed
