#pragma once
// The round trip every text command makes: take the pieces of the current
// document the command applies to from the page, run a function on each, and
// put the results back as one undoable edit.
//
// What it guarantees:
// - A result only ever goes back into the document it was taken from, and
//   only while that document is still open, current, unlocked and holds the
//   very text the pieces were taken from (the page checks the last part when
//   it replaces). Otherwise the result is dropped: nothing is misplaced.
// - A result equal to the input (canonically equivalent, piece by piece)
//   sends nothing: no undo step, no dirty flag.
// - Nothing waits by spinning the event loop; the caller's coroutine is
//   suspended while the page answers.
#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QJsonArray>
#include <QPromise>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace qwed {

class MainWindowController;
class TextDocument;

// What the page gave for one command: its range records, in the page's
// order, and its "whole" flag (true when nothing was selected). The records'
// texts are kept beside them (a large one in a JSON record costs copies).
struct Target {
    QPointer<TextDocument> document;
    bool whole = true;
    QJsonArray ranges;  // without their "text"
    QStringList pieces;  // the "text" of each record; "" for a record without a string "text"
    QStringList texts() const { return pieces; }
};

using TextFunction = std::function<std::u16string(std::u16string_view)>;

class TextRoundTrip {
public:
    explicit TextRoundTrip(MainWindowController& window) : window_(window) {}

    enum class Locked { refuse, allow };
    // The current document's pieces, widened to whole lines with `lines`.
    // None without a current document, for a page reply of the wrong shape,
    // and (beeping) for a locked document unless `locked` allows it.
    QCoro::Task<std::optional<Target>> target(bool lines, Locked locked = Locked::refuse);
    // Puts the new texts (one per record) back. False when nothing changed or
    // the result was dropped here; true when sent (the page still refuses
    // them if the document's text changed since the target was taken).
    QCoro::Task<bool> replace(Target target, QStringList texts);
    // target + the function on every piece + replace.
    QCoro::Task<bool> transform(bool lines, TextFunction function);

    // Equal, or the same text in another Unicode normalisation.
    static bool equivalent(const QString& a, const QString& b);

private:
    bool stillAddressable(const Target& target) const;
    MainWindowController& window_;
    // Tasks still waiting on the page when this goes away check it before
    // touching anything of ours again.
    std::shared_ptr<int> life_ = std::make_shared<int>();
};

// Starts the work on a thread of its own; co_await the future to resume on
// the main thread with its result, so a long transform leaves the window
// responsive (the core's functions are safe off the main thread). The work
// must own everything it reads.
template <typename Result, typename Work>
QFuture<Result> inBackground(Work work) {
    QPromise<Result> promise;
    QFuture<Result> future = promise.future();
    std::thread([promise = std::move(promise), work = std::move(work)]() mutable {
        promise.start();
        promise.addResult(work());
        promise.finish();
    }).detach();
    return future;
}

// The core's view of a Qt string, without a copy.
inline std::u16string_view u16view(const QString& text) {
    return {reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())};
}

}  // namespace qwed
