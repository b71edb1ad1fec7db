#pragma once
// Taking turns on the GUI thread: one holder per key at a time, the others
// waiting (suspended, never blocking the event loop) in the order they came.
// Saving a document and writing the session each take their turn, so two of
// them never interleave their steps: a text taken from the page is written,
// and its bookkeeping done, before the next one is taken.
//
// A released turn passes to the next waiter from the event loop, never inside
// the release itself.
#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <coroutine>
#include <deque>

namespace qwed {

class Turns : public QObject {
    Q_OBJECT
public:
    // Held until destroyed; move-only.
    class Turn {
    public:
        Turn() = default;
        Turn(Turns* owner, QString key) : owner_(owner), key_(std::move(key)) {}
        Turn(Turn&& other) noexcept : owner_(other.owner_), key_(std::move(other.key_)) { other.owner_ = nullptr; }
        Turn& operator=(Turn&& other) noexcept {
            if (this != &other) {
                if (owner_) owner_->pass(key_);
                owner_ = other.owner_;
                key_ = std::move(other.key_);
                other.owner_ = nullptr;
            }
            return *this;
        }
        Turn(const Turn&) = delete;
        ~Turn() {
            if (owner_) owner_->pass(key_);
        }

    private:
        QPointer<Turns> owner_;
        QString key_;
    };

    explicit Turns(QObject* parent = nullptr) : QObject(parent) {}

    QCoro::Task<Turn> take(QString key);
    // Someone holds or waits for the key.
    bool busy(const QString& key) const { return holders_.contains(key); }
    bool anyBusy() const { return !holders_.isEmpty(); }

private:
    // Holds nothing it would have to destroy: GCC 12 may destroy an awaited
    // object twice.
    struct Waiting {
        Turns* owner;
        const QString* key;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { owner->waiters_[*key].push_back(handle); }
        void await_resume() const noexcept {}
    };
    void pass(const QString& key);

    // Keys taken, each with the turns still waiting for it.
    QHash<QString, std::deque<std::coroutine_handle<>>> waiters_;
    QHash<QString, int> holders_;
};

}  // namespace qwed
