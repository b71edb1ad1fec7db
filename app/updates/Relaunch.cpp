/*
 * Replaces the running editor with a newly started process. The new process is given this one's
 * pid as an argument; waitedFor reads it back and waitForEnd polls until that process is gone. In
 * run the order matters: consent first, then the start, and the end of this process only once the
 * start has succeeded.
 */
#include "updates/Relaunch.h"

#include "prompts/Prompter.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <cerrno>
#include <csignal>
#include <thread>

namespace qwed {

namespace {
const QString waitOption = QStringLiteral("--relaunch-after=");
}

Relaunch::Relaunch(QString executable) : executable_(std::move(executable)) {
    startDetached = [](const QString& program, const QStringList& arguments, QString* error) {
        QProcess process;
        process.setProgram(program);
        process.setArguments(arguments);
        process.setStandardInputFile(QProcess::nullDevice());
        if (process.startDetached()) return true;
        if (error) *error = process.errorString();
        return false;
    };
}

QStringList Relaunch::waitArguments(qint64 pid) {
    return {waitOption + QString::number(pid)};
}

// Arguments after "--" are not options, so the search stops there. "--relaunch-after=4711" gives
// 4711; a value that is no positive number is passed over and the search goes on.
std::optional<qint64> Relaunch::waitedFor(const QStringList& arguments) {
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("--")) break;
        if (!argument.startsWith(waitOption)) continue;
        bool ok = false;
        const qint64 pid = argument.mid(waitOption.size()).toLongLong(&ok);
        if (ok && pid > 0) return pid;
    }
    return std::nullopt;
}

bool Relaunch::hasEnded(qint64 pid) {
    // kill() takes zero and negative pids as process groups, so they must not reach it.
    if (pid <= 0) return true;
    // Signal 0 sends nothing and only tests for existence. Other errors, such as EPERM, mean the
    // process exists.
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH) return true;
    // An ended process its parent has not collected yet still answers kill().
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray line = stat.readAll();
    // The line looks like "4711 (name) Z 1 ...". The name may itself contain spaces or
    // parentheses, so the state letter is found two characters after the last ')'. Z is a zombie,
    // X a dead process.
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && line.size() > close + 2 && (line.at(close + 2) == 'Z' || line.at(close + 2) == 'X');
}

// This blocks the calling thread. The process is checked before the deadline, so even a zero limit
// tests once; sleeping in 50 ms steps can overrun the limit slightly.
bool Relaunch::waitForEnd(qint64 pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!hasEnded(pid)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

QCoro::Task<Relaunch::Outcome> Relaunch::run(QString version) {
    // Without an agreeToQuit callback the answer counts as no, and nothing is started.
    if (!agreeToQuit || !(co_await agreeToQuit())) co_return Outcome::declined;
    QString error;
    const bool started = startDetached && startDetached(executable_, waitArguments(QCoreApplication::applicationPid()), &error);
    if (!started) {
        // The session was saved as at Quit; the editor simply goes on.
        AlertRequest request;
        request.message = QStringLiteral("The new version could not be started.");
        request.informativeText =
            QStringLiteral("Quillwen Text Editor %1 is installed, but %2 did not start (%3). This window stays open; "
                           "the new version starts the next time you open the editor.")
                .arg(version, executable_, error.isEmpty() ? QStringLiteral("no reason given") : error);
        co_await Prompter::current().alert(dialogParent ? dialogParent() : nullptr, request);
        co_return Outcome::failed;
    }
    // The new process is already running with this pid to wait for, so ending comes last.
    if (end) end();
    co_return Outcome::ended;
}

}  // namespace qwed
