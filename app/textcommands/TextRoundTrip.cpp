#include "textcommands/TextRoundTrip.h"

#include "bridge/EditorBridge.h"
#include "documents/TextDocument.h"
#include "window/MainWindowController.h"

#include <QApplication>
#include <QJsonObject>

namespace qwed {

namespace {

const QString textKey = QStringLiteral("text");

// Below U+00C0 every character is its own only canonical form, so two such
// texts are equivalent exactly when they are equal; that spares normalising
// the common case.
bool onlyPlainLatin(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() >= 0xC0) return false;
    return true;
}

}  // namespace

bool TextRoundTrip::equivalent(const QString& a, const QString& b) {
    if (a == b) return true;
    if (onlyPlainLatin(a) && onlyPlainLatin(b)) return false;
    return a.normalized(QString::NormalizationForm_D) == b.normalized(QString::NormalizationForm_D);
}

QCoro::Task<std::optional<Target>> TextRoundTrip::target(bool lines, Locked locked) {
    QPointer<TextDocument> document = window_.current();
    if (!document) co_return std::nullopt;
    if (document->isLocked && locked == Locked::refuse) {
        QApplication::beep();
        co_return std::nullopt;
    }
    const std::weak_ptr<int> alive = life_;
    std::optional<EditorBridge::Reply> reply =
        co_await window_.bridge()->requestReply(QStringLiteral("targetRanges"), document->id, lines, true);
    if (alive.expired() || !document || !reply || !reply->value.isObject()) co_return std::nullopt;
    const QJsonObject object = reply->value.toObject();
    const QJsonValue ranges = object.value(QStringLiteral("ranges"));
    if (!ranges.isArray()) co_return std::nullopt;
    Target target{document, true, {}, {}};
    const QJsonArray records = ranges.toArray();
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (!records[i].isObject()) co_return std::nullopt;
        QJsonObject record = records[i].toObject();
        record.remove(textKey);
        target.ranges.append(record);
        target.pieces << reply->takeString({QStringLiteral("ranges"), qint64(i), textKey}).value_or(QString());
    }
    const QJsonValue whole = object.value(QStringLiteral("whole"));
    target.whole = whole.isBool() ? whole.toBool() : true;
    co_return target;
}

bool TextRoundTrip::stillAddressable(const Target& target) const {
    // A document closed meanwhile is gone (the pointer is null); one no longer
    // shown may not be written to behind the user's back.
    return target.document && window_.current() == target.document.data() && !target.document->isLocked;
}

QCoro::Task<bool> TextRoundTrip::replace(Target target, QStringList texts) {
    const QStringList old = target.texts();
    if (texts.size() != old.size()) co_return false;
    // One piece that surely differs settles it; only pieces that differ in
    // characters with other normal forms need normalising, which is slow on
    // large texts and so runs off the main thread.
    bool differs = false, undecided = false;
    for (qsizetype i = 0; i < texts.size() && !differs; ++i) {
        if (texts[i] == old[i]) continue;
        if (onlyPlainLatin(texts[i]) && onlyPlainLatin(old[i])) differs = true;
        else undecided = true;
    }
    if (!differs && undecided) {
        const std::weak_ptr<int> alive = life_;
        auto work = [texts, old] {
            for (qsizetype i = 0; i < texts.size(); ++i)
                if (!equivalent(texts[i], old[i])) return true;
            return false;
        };
        const QFuture<bool> comparing = inBackground<bool>(std::move(work));
        differs = co_await comparing;
        if (alive.expired()) co_return false;
    }
    if (!differs || !stillAddressable(target)) co_return false;

    QJsonArray ranges;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        // A new record rather than the old one changed: changing it would
        // first copy the old text inside it.
        const QJsonObject taken = target.ranges[i].toObject();
        QJsonObject range;
        for (auto it = taken.begin(); it != taken.end(); ++it)
            if (it.key() != textKey) range.insert(it.key(), it.value());
        range.insert(textKey, window_.bridge()->largeText(texts[i]));
        ranges.append(range);
    }
    texts.clear();
    const int id = target.document->id;
    // The page refuses the ranges if the text changed since they were taken.
    co_await window_.bridge()->request(QStringLiteral("replaceRanges"), id, ranges, target.whole);
    co_return true;
}

QCoro::Task<bool> TextRoundTrip::transform(bool lines, TextFunction function) {
    const std::weak_ptr<int> alive = life_;
    const std::optional<Target> found = co_await target(lines);
    if (alive.expired() || !found) co_return false;
    auto work = [texts = found->texts(), function] {
        QStringList out;
        for (const QString& text : texts) out << fromU16(function(u16view(text)));
        return out;
    };
    const QFuture<QStringList> running = inBackground<QStringList>(std::move(work));
    QStringList results = co_await running;
    if (alive.expired()) co_return false;
    co_return co_await replace(*found, std::move(results));
}

}  // namespace qwed
