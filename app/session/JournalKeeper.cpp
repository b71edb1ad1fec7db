/*
 * Checks the page's JSON messages, keeps the encoded batches since a document's last base in
 * memory, and queues jobs that append to, rewrite or remove its journal. receive appends while
 * batch numbers run on; clean and rebaseOnStoredText drop the batches a text already holds and put
 * the rest behind a new base. streams_ changes at once and the files later, in queue order, so a
 * Stream describes its journal as it will be when the queued jobs have run. At launch recover has
 * to finish before takeFor, and takeRest comes last because it empties the list.
 */
#include "session/JournalKeeper.h"

#include "search/Background.h"
#include "window/FileReads.h"
#include "writing/WriteQueue.h"
#include "writing/WritesInFlight.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>

#include <cmath>

namespace qwed {

namespace {

// JSON numbers are doubles, exact for whole numbers up to 2^53, which is the limit here. The range
// is checked before the cast, which is undefined for a double outside qint64; 1.5 and -1 give
// none.
std::optional<qint64> count(const QJsonValue& v) {
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d) || std::trunc(d) != d || d < 0 || d > 9007199254740992.0) return std::nullopt;
    return qint64(d);
}

// A double cannot carry 64 bits exactly, so the hash comes as two 32-bit halves, joined as hashOf
// lays them out: lo 5 and hi 1 give 0x100000005.
std::optional<EditJournal::TextHash> hashFrom(const QJsonValue& v) {
    if (!v.isObject()) return std::nullopt;
    const QJsonObject o = v.toObject();
    const auto length = count(o.value(QLatin1String("length")));
    const auto lo = count(o.value(QLatin1String("lo")));
    const auto hi = count(o.value(QLatin1String("hi")));
    if (!length || !lo || !hi || *lo > 0xFFFFFFFFll || *hi > 0xFFFFFFFFll) return std::nullopt;
    return EditJournal::TextHash{*length, (quint64(*hi) << 32) | quint64(*lo)};
}

// Inserted text comes as a string, or as a list of UTF-16 code units when it
// is not well-formed (JSON cannot carry a lone surrogate).
std::optional<QString> insertedText(const QJsonValue& v) {
    if (v.isString()) return v.toString();
    if (!v.isArray()) return std::nullopt;
    const QJsonArray units = v.toArray();
    QString text;
    text.reserve(units.size());
    for (const QJsonValue& unit : units) {
        const auto n = count(unit);
        if (!n || *n > 0xFFFF) return std::nullopt;
        text += QChar(char16_t(*n));
    }
    return text;
}

// Applies the same rules as EditJournal::apply, so a batch that contradicts itself is not written.
// With before 5 and [1, 3) replaced by one unit, growth is -1 and after must be 4.
std::optional<EditJournal::Change> changeFrom(const QJsonObject& message) {
    EditJournal::Change change;
    const auto seq = count(message.value(QLatin1String("seq")));
    const auto before = count(message.value(QLatin1String("before")));
    const auto after = count(message.value(QLatin1String("after")));
    const QJsonValue pieces = message.value(QLatin1String("changes"));
    if (!seq || *seq < 1 || !before || !after || !pieces.isArray()) return std::nullopt;
    change.seq = *seq;
    change.before = *before;
    change.after = *after;
    qint64 end = 0;
    qint64 growth = 0;
    for (const QJsonValue& item : pieces.toArray()) {
        const QJsonArray piece = item.toArray();
        if (piece.size() != 3) return std::nullopt;
        const auto from = count(piece.at(0));
        const auto to = count(piece.at(1));
        auto text = insertedText(piece.at(2));
        if (!from || !to || !text || *from < end || *to < *from || *to > *before) return std::nullopt;
        end = *to;
        growth += text->size() - (*to - *from);
        change.pieces.push_back({*from, *to, std::move(*text)});
    }
    if (*before + growth != *after) return std::nullopt;
    return change;
}

struct Cut {
    QString stream;
    qint64 seq = 0;
};

std::optional<Cut> cutFrom(const QJsonValue& v) {
    if (!v.isObject()) return std::nullopt;
    const QJsonObject o = v.toObject();
    const QJsonValue stream = o.value(QLatin1String("stream"));
    const auto seq = count(o.value(QLatin1String("seq")));
    if (!stream.isString() || stream.toString().isEmpty() || !seq) return std::nullopt;
    return Cut{stream.toString(), *seq};
}

QString unsavedFolder() {
    return Session::folder() + QStringLiteral("/Unsaved");
}

}  // namespace

JournalKeeper::JournalKeeper(std::function<std::optional<DocumentInfo>(int id)> lookup) : lookup_(std::move(lookup)) {}

// Paths whose jobs finish during a flush gather in the set and share the next one. The coroutine
// gets its values as parameters, which live in its frame, because captures would die with the
// temporary lambda while it is suspended.
void JournalKeeper::queue(std::function<bool()> job, QString syncPath) {
    // Nobody waits for a journal write; the queue keeps it in order with the
    // session's writes, and the end of the run waits for every one. Once it
    // is done its file is flushed to disk, off this queue.
    [](std::function<bool()> job, QString syncPath, std::shared_ptr<Syncing> syncing) -> QCoro::Task<void> {
        const bool ok = co_await WriteQueue::shared().runUnheld(WritesInFlight::sessionKey(), std::move(job));
        if (!ok || syncPath.isEmpty()) co_return;
        syncing->paths.insert(syncPath);
        if (syncing->running) co_return;
        syncing->running = true;
        while (!syncing->paths.isEmpty()) {
            auto flush = [paths = syncing->paths.values()] {
                for (const QString& path : paths) EditJournal::sync(path);
                return true;
            };
            // Cleared before the wait, after the flush took its copy: a path added meanwhile stays
            // for the next round.
            syncing->paths.clear();
            co_await WriteQueue::shared().runUnheld(QStringLiteral("journal sync"), std::move(flush));
        }
        syncing->running = false;
    }(std::move(job), std::move(syncPath), syncing_);
}

// base must be the text just before the first kept record, as the records are written behind it
// unchanged. The flags are set before the job runs, so that later batches are queued as appends
// behind it.
void JournalKeeper::startFrom(Stream& s, const DocumentInfo& info, const EditJournal::TextHash& base) {
    QByteArray bytes = EditJournal::encode(EditJournal::Base{base, info.path});
    for (const Record& r : s.records) bytes += r.bytes;
    s.started = true;
    s.broken = false;
    const QString path = EditJournal::pathFor(info.sessionName);
    queue([path, bytes = std::move(bytes)] { return EditJournal::rewrite(path, bytes); }, path);
}

void JournalKeeper::receive(int id, const QJsonObject& message) {
    const auto info = lookup_(id);
    const QJsonValue streamValue = message.value(QLatin1String("stream"));
    auto change = changeFrom(message);
    if (!info || !streamValue.isString() || streamValue.toString().isEmpty() || !change) return;
    const QString stream = streamValue.toString();
    Record record{change->seq, change->before, EditJournal::encode(*change), hashFrom(message.value(QLatin1String("base")))};
    if (record.base && record.base->length != change->before) record.base.reset();

    // A new entry has an empty stream name, which no accepted message has, so a document's first
    // batch takes the new-stream path.
    Stream& s = streams_[id];
    if (stream != s.stream) {
        // A buffer the page opened afresh: its edits start a journal of their own.
        s = Stream{};
        s.stream = stream;
        s.nextSeq = record.seq + 1;
        s.stored = QJsonValue();
        const auto base = record.base;
        s.records.push_back(std::move(record));
        if (base) startFrom(s, *info, *base);
        else s.broken = true;
        return;
    }
    if (record.seq != s.nextSeq) {
        // A batch went missing: what is kept no longer leads to the page's text.
        s.broken = true;
        // Counting goes on from the page's number so that later batches can line up with a new
        // base. If 4 was due and 6 came, 6 is dropped as well and 7 is due.
        s.nextSeq = record.seq + 1;
        s.records.clear();
        return;
    }
    ++s.nextSeq;
    const auto base = record.base;
    QByteArray bytes = record.bytes;
    s.records.push_back(std::move(record));
    // The batch stays in memory though nothing is written: rebaseOnStoredText may still put it
    // behind a new base.
    if (s.broken) return;
    if (!s.started) {
        // clean removed the journal, so there is no file to append to. A batch's hash describes
        // the text right before it, so this one alone can follow that base.
        s.records.erase(s.records.begin(), s.records.end() - 1);
        if (base) startFrom(s, *info, *base);
        else s.broken = true;
        return;
    }
    const QString path = EditJournal::pathFor(info->sessionName);
    queue([path, bytes = std::move(bytes)] { return EditJournal::appendRecord(path, bytes); }, path);
}

void JournalKeeper::clean(int id, const QJsonObject& message) {
    const auto info = lookup_(id);
    const auto cut = cutFrom(message);
    if (!info || !cut) return;
    auto it = streams_.find(id);
    if (it == streams_.end() || it->stream != cut->stream) return;
    Stream& s = *it;
    std::erase_if(s.records, [&](const Record& r) { return r.seq <= cut->seq; });
    if (s.records.empty()) {
        // The file (or, untitled, the empty text) is the document's text.
        s.started = false;
        s.broken = false;
        queue([path = EditJournal::pathFor(info->sessionName)] { return EditJournal::remove(path); });
        return;
    }
    // The batches since start from the clean text: the message's hash of it,
    // else the one the first of them carries.
    auto base = hashFrom(message.value(QLatin1String("base")));
    if (!base) base = s.records.front().base;
    // The first kept batch must come right after the cut and start from a text of the base's
    // length: after a cut at 5 it has to be 6. Otherwise the file is left as it is and appending
    // stops.
    if (s.records.front().seq == cut->seq + 1 && base && base->length == s.records.front().before && !s.broken)
        startFrom(s, *info, *base);
    else
        s.broken = true;
}

QJsonValue JournalKeeper::storedMark(int id) const {
    const auto it = streams_.find(id);
    return it == streams_.end() ? QJsonValue() : it->stored;
}

// Updates the stream now and returns the file work for later. The returned function holds copies
// and touches no member, so it can run on another thread. It replaces the whole journal with what
// was captured here, so appends for later batches have to be queued behind it.
std::function<void(const QString&)> JournalKeeper::rebaseOnStoredText(int id, const QJsonValue& cutValue) {
    const auto info = lookup_(id);
    const auto cut = cutFrom(cutValue);
    if (!info || !cut) return {};
    Stream& s = streams_[id];
    if (s.stream != cut->stream) {
        // The page's buffer has made no batch yet (or only ones still on their way).
        s = Stream{};
        s.stream = cut->stream;
        s.nextSeq = cut->seq + 1;
    }
    std::erase_if(s.records, [&](const Record& r) { return r.seq <= cut->seq; });
    // The batches after the cut that follow on from it stay; a gap ends them.
    qint64 expected = cut->seq + 1;
    size_t keep = 0;
    // With a cut at 5 and records 6, 7 and 9, keep ends at 2 and 9 is dropped.
    while (keep < s.records.size() && s.records[keep].seq == expected) {
        ++keep;
        ++expected;
    }
    // The second case has no record left to show a gap, but nextSeq does: 9 after a cut at 5 means
    // batches were counted and not kept.
    s.broken = keep < s.records.size() || (s.records.empty() && s.nextSeq != cut->seq + 1);
    s.records.resize(keep);
    s.started = true;
    QByteArray after;
    for (const Record& r : s.records) after += r.bytes;
    return [path = EditJournal::pathFor(info->sessionName), filePath = info->path,
            after = std::move(after)](const QString& text) {
        const QByteArray base = EditJournal::encode(EditJournal::Base{EditJournal::hashOf(text), filePath});
        // Within the session's write, which waits for the disk anyway.
        if (EditJournal::rewrite(path, base + after)) EditJournal::sync(path);
    };
}

void JournalKeeper::textStored(int id, const QJsonValue& cut) {
    auto it = streams_.find(id);
    if (it != streams_.end() && cutFrom(cut) && it->stream == cutFrom(cut)->stream) it->stored = cut;
}

void JournalKeeper::sessionWritten() {
    if (found_.isEmpty()) return;
    QSet<QString> live;
    // A name in use by a document with a stream is spared, because its journal may now hold that
    // document's new edits.
    for (auto it = streams_.begin(); it != streams_.end(); ++it)
        if (const auto info = lookup_(it.key())) live.insert(info->sessionName);
    QStringList stale;
    for (const QString& name : std::as_const(found_))
        if (!live.contains(name)) stale << name;
    found_.clear();
    queue([stale] {
        for (const QString& name : stale) EditJournal::remove(EditJournal::pathFor(name));
        return true;
    });
}

void JournalKeeper::forget(int id, const QString& sessionName) {
    streams_.remove(id);
    // Queued rather than done at once, so a rewrite already waiting cannot bring the file back.
    queue([path = EditJournal::pathFor(sessionName)] { return EditJournal::remove(path); });
}

void JournalKeeper::removeAll() {
    // The stream name and nextSeq stay, so the page's next batches still count as following on.
    for (Stream& s : streams_) {
        s.records.clear();
        s.started = false;
        s.broken = true;  // until the page's next new base
        s.stored = QJsonValue();
    }
    found_.clear();
    queue([] {
        const QDir dir(unsavedFolder());
        for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
            if (EditJournal::isJournalName(name)) QFile::remove(dir.filePath(name));
        return true;
    });
}

void JournalKeeper::storeStartingText(const QString& sessionName, const QString& text) {
    // Goes through the same queue so that the text is written before a later journal names it as
    // its base.
    queue([sessionName, text] { return Session::writeUnsaved(sessionName, text); });
}

QCoro::Task<void> JournalKeeper::recover() {
    auto scan = [] {
        std::vector<Recovered> found;
        const QDir dir(unsavedFolder());
        for (const QString& fileName : dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
            if (!EditJournal::isJournalName(fileName)) continue;
            Recovered r;
            r.sessionName = EditJournal::sessionNameOf(fileName);
            const auto bytes = EditJournal::readFile(dir.filePath(fileName));
            // An unreadable file decodes to no base. It is still listed, so sessionWritten can
            // remove it later.
            const EditJournal::Decoded journal = EditJournal::decode(bytes ? *bytes : QByteArray());
            if (journal.base) {
                r.path = journal.base->path;
                // The texts it may have started from, the likeliest first.
                std::vector<QString> candidates;
                const auto unsaved = Session::readUnsaved(r.sessionName);
                if (unsaved) candidates.push_back(*unsaved);
                if (!r.path.isEmpty() && QFileInfo(r.path).isFile()) {
                    const FileForOpening file = FileReads::read(r.path);
                    if (!file.error && !file.binary) candidates.push_back(file.text);
                }
                candidates.push_back(QString());
                if (auto replayed = EditJournal::replay(journal, candidates)) {
                    r.baseIsUnsaved = unsaved && EditJournal::hashOf(*unsaved) == journal.base->text;
                    r.applied = replayed->applied;
                    r.text = std::move(replayed->text);
                }
            }
            found.push_back(std::move(r));
        }
        return found;
    };
    recovered_ = co_await offThread(std::move(scan));
    for (const Recovered& r : recovered_) found_.insert(r.sessionName);
}

std::optional<QString> JournalKeeper::takeFor(const Session::Entry& entry) {
    for (Recovered& r : recovered_) {
        // An entry with an Unsaved name is matched by that alone; the path counts just for entries
        // without one.
        const bool mine = entry.unsaved ? r.sessionName == *entry.unsaved
                                        : entry.path && !r.path.isEmpty() && r.path == *entry.path;
        if (!mine) continue;
        std::optional<QString> text = std::move(r.text);
        // A moved-from optional still has a value, and takeRest would take it for a text nobody
        // claimed.
        r.text.reset();
        r.sessionName.clear();
        r.path.clear();
        return text;
    }
    return std::nullopt;
}

std::vector<JournalKeeper::Recovered> JournalKeeper::takeRest() {
    std::vector<Recovered> rest;
    for (Recovered& r : recovered_) {
        if (!r.text) continue;
        // Nothing to bring back: no edit over a file or an empty text.
        if (r.applied == 0 && !r.baseIsUnsaved) continue;
        rest.push_back(std::move(r));
    }
    recovered_.clear();
    return rest;
}

}  // namespace qwed
