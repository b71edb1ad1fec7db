#pragma once
// The journal of edits: what was typed into a document since its text was
// last stored, so that a crash costs under a second of typing instead of the
// time since the last session write.
//
// One journal per document, "Unsaved/<sessionName>.journal", beside the
// document's Unsaved file. It holds a base record naming the text the edits
// start from, then one change record per batch of edits, in order:
//
//   file    = magic record*
//   magic   = "QWEDJRN1"                                  (8 bytes)
//   record  = length:u32 crc:u32 payload[length]          (little-endian)
//   payload = kind:u8 body                               crc = CRC-32 of payload
//   base    (kind 1) = length:i64 hash:u64 pathBytes:u32 path[pathBytes] (UTF-8)
//   change  (kind 2) = seq:i64 before:i64 after:i64 count:u32
//                      count × (from:i64 to:i64 units:u32 text[units × 2])
//
// Positions and lengths count UTF-16 code units of the text with LF line
// breaks, as the page holds it; inserted text is stored as UTF-16 code units,
// so lone surrogates come back unit for unit. A change's pieces replace
// [from, to) of the text before it, are sorted and do not overlap.
//
// Guarantees:
//   - Replaying never guesses. The base record carries the base text's length
//     and hash; a journal is replayed only over a text that matches them (the
//     document's Unsaved file, its file, or the empty text). A journal that
//     matches none of them is ignored and the base text is kept as it is.
//   - A record whose length runs past the end of the file (a write cut short
//     by a crash) or whose checksum does not match ends the replay; every
//     record before it is applied. A change whose "before" length is not the
//     length of the text so far, or whose pieces do not fit it, ends it too.
//   - Appending never rewrites what is there: records are added at the end,
//     where a process killed right after finds them. A new base (after the
//     session stored the text, or when the page starts the document's edits
//     afresh) is written to a temporary file that replaces the journal by
//     rename, so a crash leaves the old journal or the new one.
//   - Every append and rewrite is flushed to disk (fdatasync, and the folder
//     for a rename) by a sync of its own, off the appending queue, started as
//     soon as the previous sync ends: a slow disk delays the flush, never the
//     next append. What a power cut takes before the flush is at most the
//     journal's newest records (a torn end, dropped as above); the Unsaved
//     file the base names was written and flushed before.
//   - The session's write of the Unsaved file comes first, the journal's new
//     base after it; both go through the session's queue of the WriteQueue,
//     so they never overtake each other or any append.
//
// Everything here is pure (no files) except appendRecord, rewrite, remove and
// readFile, which do the file work on the calling (writer) thread.
#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace qwed::EditJournal {

// Length and hash of a text, as the page computes them (editor/src/journal.js).
struct TextHash {
    qint64 length = 0;
    quint64 hash = 0;
    bool operator==(const TextHash&) const = default;
};
TextHash hashOf(QStringView text);

struct Base {
    TextHash text;
    QString path;  // the document's file when the base was taken; empty for none
    bool operator==(const Base&) const = default;
};

struct Piece {
    qint64 from = 0;
    qint64 to = 0;
    QString text;
    bool operator==(const Piece&) const = default;
};

struct Change {
    qint64 seq = 0;
    qint64 before = 0;
    qint64 after = 0;
    std::vector<Piece> pieces;
    bool operator==(const Change&) const = default;
};

QByteArray magic();
QByteArray encode(const Base& base);
QByteArray encode(const Change& change);

struct Decoded {
    std::optional<Base> base;     // none: not a journal
    std::vector<Change> changes;  // the whole records after the base, in order
    bool cutShort = false;        // ended in a torn or damaged record
};
Decoded decode(QByteArrayView bytes);

// The text after applying `change` to `text`, or none when it does not fit.
std::optional<QString> apply(const QString& text, const Change& change);

struct Replayed {
    QString text;
    qsizetype applied = 0;  // changes applied
};
// Replays the journal over the first candidate matching its base; none when
// there is no base or no candidate matches (the journal is then ignored).
std::optional<Replayed> replay(const Decoded& journal, const std::vector<QString>& candidates);

// File work, for the writer's thread. Each answers false on any failure.
// appendRecord and rewrite do not wait for the disk; sync does (fdatasync of
// the journal, fsync of its folder).
bool appendRecord(const QString& path, const QByteArray& record);  // an existing journal only
bool rewrite(const QString& path, const QByteArray& records);       // magic + records, by rename
bool sync(const QString& path);
bool remove(const QString& path);
std::optional<QByteArray> readFile(const QString& path);

// "Unsaved/<name>.journal" in the session folder.
QString pathFor(const QString& sessionName);
bool isJournalName(const QString& fileName);
QString sessionNameOf(const QString& journalFileName);

}  // namespace qwed::EditJournal
