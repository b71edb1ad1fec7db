#pragma once
// Starting the new version once an update is installed. The running editor
// ends the way Quit ends it (the session saved with every typed text, or each
// unsaved document asked about when reopening is off), and only then starts
// the same executable again, detached: the package replaced the file at that
// path. The new process waits for this one to be gone before it takes over,
// so it neither hands its start to the old editor nor reads a half-ended
// session.
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>

class QWidget;

namespace qwed {

class Relaunch {
public:
    enum class Outcome {
        ended,     // the new version was started and this run is ending
        declined,  // the quit sequence was cancelled; this run goes on
        failed,    // the new version could not be started (already told); this run goes on
    };

    // `executable` is taken when the editor starts, before any update can
    // replace the file behind it.
    explicit Relaunch(QString executable);

    // The quit sequence Quit runs; true when this run may end.
    std::function<QCoro::Task<bool>()> agreeToQuit;
    // Ends this run.
    std::function<void()> end;
    // Starts a program detached from this one; false with `error` set when it
    // could not be started. Tests replace it.
    std::function<bool(const QString& program, const QStringList& arguments, QString* error)> startDetached;
    // The window a failure is told on.
    std::function<QWidget*()> dialogParent;

    const QString& executable() const { return executable_; }

    // `version`: the installed version, for the words shown on a failure.
    QCoro::Task<Outcome> run(QString version);

    // The arguments that make the new process wait for `pid` to end.
    static QStringList waitArguments(qint64 pid);
    // The process id named by those arguments, if any.
    static std::optional<qint64> waitedFor(const QStringList& arguments);
    // Whether the process has ended (a zombie counts as ended).
    static bool hasEnded(qint64 pid);
    // Waits (before the event loop runs) until `pid` has ended; false when it
    // is still there after `limit`.
    static bool waitForEnd(qint64 pid, std::chrono::milliseconds limit);

private:
    QString executable_;
};

}  // namespace qwed
