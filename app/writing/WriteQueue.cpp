#include "writing/WriteQueue.h"

#include <QCoroSignal>
#include <QCoreApplication>
#include <QThreadPool>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

namespace qwed {

namespace {
struct Job {
    std::function<void()> work;
    bool holdable = true;
};
}  // namespace

struct WriteQueue::State {
    QThreadPool pool;
    std::mutex mutex;
    std::condition_variable holdChanged;
    bool held = false;
    int waitingAtHold = 0;
    // Keys with a worker draining them, and what each still has to do.
    std::map<QString, std::deque<Job>> queues;
};

WriteQueue& WriteQueue::shared() {
    // Never destroyed: jobs that finish after the application object went
    // still report to it safely (they report nothing then, see finished()).
    static WriteQueue* queue = new WriteQueue;
    return *queue;
}

WriteQueue::WriteQueue() : state_(std::make_unique<State>()) {
    // Writing is mostly waiting for the disk; a few files at once is plenty.
    state_->pool.setMaxThreadCount(4);
    state_->pool.setExpiryTimeout(-1);
}

WriteQueue::~WriteQueue() { waitForDone(); }

void WriteQueue::enqueue(const QString& key, std::function<void()> job, bool holdable) {
    ++pending_;
    std::unique_lock lock(state_->mutex);
    auto [it, isNew] = state_->queues.try_emplace(key);
    it->second.push_back({std::move(job), holdable});
    if (!isNew) return;  // its worker will get to it
    lock.unlock();
    State* state = state_.get();
    state_->pool.start([this, state, key] {
        while (true) {
            Job next;
            {
                std::unique_lock lock(state->mutex);
                auto it = state->queues.find(key);
                if (it->second.empty()) {
                    state->queues.erase(it);
                    return;
                }
                next = std::move(it->second.front());
                it->second.pop_front();
                if (next.holdable) {
                    ++state->waitingAtHold;
                    state->holdChanged.wait(lock, [state] { return !state->held; });
                    --state->waitingAtHold;
                }
            }
            next.work();
            finished();
        }
    });
}

void WriteQueue::finished() {
    // The count lives on the GUI thread.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (--pending_ == 0) Q_EMIT idle();
        },
        Qt::QueuedConnection);
}

QCoro::Task<void> WriteQueue::whenIdle() {
    while (pending_ > 0) co_await qCoro(this, &WriteQueue::idle);
}

void WriteQueue::waitForDone() {
    release();
    state_->pool.waitForDone();
}

void WriteQueue::hold() {
    std::lock_guard lock(state_->mutex);
    state_->held = true;
}

void WriteQueue::release() {
    {
        std::lock_guard lock(state_->mutex);
        state_->held = false;
    }
    state_->holdChanged.notify_all();
}

int WriteQueue::heldJobs() const {
    std::lock_guard lock(state_->mutex);
    return state_->waitingAtHold;
}

}  // namespace qwed
