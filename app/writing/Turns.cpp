/*
 * Passes each key from holder to waiter; holders_ counts both, so take() adds one and pass() drops
 * one.
 */
#include "writing/Turns.h"

namespace qwed {

QCoro::Task<Turns::Turn> Turns::take(QString key) {
    if (holders_.contains(key)) {
        ++holders_[key];
        Waiting waiting{this, &key};
        co_await waiting;
    } else {
        holders_.insert(key, 1);
    }
    co_return Turn(this, key);
}

void Turns::pass(const QString& key) {
    auto it = waiters_.find(key);
    if (it == waiters_.end() || it->empty()) {
        waiters_.remove(key);
        if (--holders_[key] <= 0) holders_.remove(key);
        return;
    }
    const std::coroutine_handle<> next = it->front();
    it->pop_front();
    // With one waiter the count goes from 2 to 1, so the key stays taken until the queued resume.
    --holders_[key];
    QMetaObject::invokeMethod(this, [next] { next.resume(); }, Qt::QueuedConnection);
}

}  // namespace qwed
