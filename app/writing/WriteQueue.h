#pragma once
// Files written off the GUI thread, in the order they were asked for.
//
// run(key, work) hands `work` to a worker thread and resumes the awaiting
// coroutine on the GUI thread with its result. Jobs with the same key (the
// target file, or "session" for the session's files) run one after another in
// the order they were queued, so a later write can never be overtaken by an
// earlier one; jobs with different keys may run side by side. The work must
// own everything it reads and must not throw (it reports failure in its
// result). The GUI thread never waits for a worker, except once at the very
// end of the run (waitForDone, after the event loop): a write that has begun
// always ends, so the editor never exits halfway through one.
//
// Test seam: while held, every job waits on its worker before it starts
// (except those queued with runUnheld, below).
#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>

#include <functional>
#include <memory>
#include <type_traits>

namespace qwed {

class WriteQueue : public QObject {
    Q_OBJECT
public:
    // The one queue of the process.
    static WriteQueue& shared();

    template <typename Work>
    auto run(QString key, Work work) -> QCoro::Task<std::invoke_result_t<Work&>> {
        return runJob(std::move(key), std::move(work), true);
    }
    // As run, but never stopped at the test seam's hold: the edit journal's
    // appends, which go on while a test holds the writes it looks at. Such a
    // job still waits behind a held job of its key, so the order stays.
    template <typename Work>
    auto runUnheld(QString key, Work work) -> QCoro::Task<std::invoke_result_t<Work&>> {
        return runJob(std::move(key), std::move(work), false);
    }

    // Jobs queued and not yet finished (GUI thread).
    int pending() const { return pending_; }
    // Resumes once every job queued before the call and since has finished.
    QCoro::Task<void> whenIdle();
    // Blocks until every job has finished; for the end of main() only.
    void waitForDone();

    // Test seam: hold() makes every job wait before it starts, until release().
    void hold();
    void release();
    // Jobs waiting at the hold right now (any thread).
    int heldJobs() const;

Q_SIGNALS:
    void idle();

private:
    WriteQueue();
    ~WriteQueue() override;
    template <typename Work>
    auto runJob(QString key, Work work, bool holdable) -> QCoro::Task<std::invoke_result_t<Work&>> {
        using Result = std::invoke_result_t<Work&>;
        auto promise = std::make_shared<QPromise<std::shared_ptr<Result>>>();
        QFuture<std::shared_ptr<Result>> future = promise->future();
        auto job = std::make_shared<Work>(std::move(work));
        enqueue(key, [promise, job] {
            promise->start();
            promise->addResult(std::make_shared<Result>((*job)()));
            promise->finish();
        }, holdable);
        std::shared_ptr<Result> result = co_await future;
        co_return std::move(*result);
    }
    void enqueue(const QString& key, std::function<void()> job, bool holdable);
    void finished();

    struct State;
    std::unique_ptr<State> state_;
    int pending_ = 0;
};

}  // namespace qwed
