/*
 * Turns base and change records into checksummed bytes and back, replays decoded changes over a
 * text, and does the journal's file work. On the way out, what encode returns goes to rewrite or
 * appendRecord; on the way back, bytes from readFile go through decode and then replay, which
 * calls apply for the changes in turn. decode checks that records are whole, while apply checks
 * that a change fits the text. rewrite has to come before appendRecord, which opens an existing
 * file and does not create one.
 */
#include "session/EditJournal.h"

#include "session/Session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qwed::EditJournal {

namespace {

constexpr char kMagic[] = "QWEDJRN1";
constexpr quint8 kBase = 1;
constexpr quint8 kChange = 2;
// A record never needs more: the page cannot hold a text that long.
constexpr quint32 kLongestRecord = 0x7FFFFFF0u;
const QString kSuffix = QStringLiteral(".journal");

// Built on the first call and shared after that. Entry 128, for example, is shifted down to 1 in
// seven steps and becomes 0xEDB88320 in the eighth.
const std::array<quint32, 256>& crcTable() {
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

quint32 crc32(QByteArrayView bytes) {
    const auto& table = crcTable();
    quint32 c = 0xFFFFFFFFu;
    for (char b : bytes) c = table[(c ^ quint8(b)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Appends the lowest bytes first and drops what lies above the given width: 0x0102 in 4 bytes
// becomes 02 01 00 00.
void put(QByteArray& out, quint64 value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.append(char((value >> (8 * i)) & 0xFF));
}

// A cursor over bytes it does not own, which must outlive it. A take that does not fit fails and
// leaves the position where it was.
class Reader {
public:
    explicit Reader(QByteArrayView bytes) : bytes_(bytes) {}
    bool take(quint64& value, int bytes) {
        if (bytes_.size() - at_ < bytes) return false;
        value = 0;
        for (int i = 0; i < bytes; ++i) value |= quint64(quint8(bytes_[at_ + i])) << (8 * i);
        at_ += bytes;
        return true;
    }
    bool takeSigned(qint64& value) {
        quint64 v = 0;
        if (!take(v, 8)) return false;
        value = qint64(v);
        return true;
    }
    // Returns a view into the same bytes, not a copy. The length is compared unsigned before it is
    // narrowed, so a huge n cannot turn negative and slip through.
    std::optional<QByteArrayView> takeBytes(quint64 n) {
        if (quint64(bytes_.size() - at_) < n) return std::nullopt;
        const QByteArrayView view = bytes_.sliced(at_, qsizetype(n));
        at_ += qsizetype(n);
        return view;
    }
    bool atEnd() const { return at_ == bytes_.size(); }
    qsizetype left() const { return bytes_.size() - at_; }

private:
    QByteArrayView bytes_;
    qsizetype at_ = 0;
};

QByteArray framed(const QByteArray& payload) {
    QByteArray out;
    out.reserve(payload.size() + 8);
    put(out, quint64(payload.size()), 4);
    put(out, crc32(payload), 4);
    out += payload;
    return out;
}

std::optional<Base> decodeBase(Reader& r) {
    Base base;
    quint64 hash = 0, pathBytes = 0;
    if (!r.takeSigned(base.text.length) || !r.take(hash, 8) || !r.take(pathBytes, 4)) return std::nullopt;
    base.text.hash = hash;
    const auto path = r.takeBytes(pathBytes);
    if (!path || base.text.length < 0 || !r.atEnd()) return std::nullopt;
    base.path = QString::fromUtf8(*path);
    return base;
}

std::optional<Change> decodeChange(Reader& r) {
    Change change;
    quint64 count = 0;
    if (!r.takeSigned(change.seq) || !r.takeSigned(change.before) || !r.takeSigned(change.after) || !r.take(count, 4))
        return std::nullopt;
    // Each piece takes at least 20 bytes: a count beyond that is damage.
    if (count > quint64(r.left()) / 20) return std::nullopt;
    change.pieces.reserve(size_t(count));
    for (quint64 i = 0; i < count; ++i) {
        Piece piece;
        quint64 units = 0;
        if (!r.takeSigned(piece.from) || !r.takeSigned(piece.to) || !r.take(units, 4)) return std::nullopt;
        // units has 32 bits, so doubling it cannot overflow here. Taking the bytes before the
        // resize means memory is set aside only for text the record really holds.
        const auto text = r.takeBytes(units * 2);
        if (!text) return std::nullopt;
        piece.text.resize(qsizetype(units));
        char16_t* out = reinterpret_cast<char16_t*>(piece.text.data());
        for (quint64 k = 0; k < units; ++k)
            out[k] = char16_t(quint8((*text)[qsizetype(2 * k)]) | (quint8((*text)[qsizetype(2 * k + 1)]) << 8));
        change.pieces.push_back(std::move(piece));
    }
    if (!r.atEnd()) return std::nullopt;
    return change;
}

}  // namespace

// Two 32-bit hashes run side by side over the code units, relying on unsigned wraparound; h2 fills
// the high half and h1 the low. The constants and steps must stay as they are, or journals on disk
// and hashes sent by the page stop matching. The empty text gives 0x9747B28C811C9DC5, not the 0 of
// a default TextHash.
TextHash hashOf(QStringView text) {
    quint32 h1 = 2166136261u;
    quint32 h2 = 0x9747B28Cu;
    for (QChar ch : text) {
        const quint32 c = ch.unicode();
        h1 = (h1 ^ c) * 16777619u;
        h2 = (h2 ^ c) * 0x5BD1E995u;
        h2 ^= h2 >> 15;
    }
    return {text.size(), (quint64(h2) << 32) | h1};
}

QByteArray magic() {
    return QByteArray(kMagic, 8);
}

QByteArray encode(const Base& base) {
    QByteArray payload;
    const QByteArray path = base.path.toUtf8();
    payload.append(char(kBase));
    put(payload, quint64(base.text.length), 8);
    put(payload, base.text.hash, 8);
    put(payload, quint64(path.size()), 4);
    payload += path;
    return framed(payload);
}

QByteArray encode(const Change& change) {
    QByteArray payload;
    // Kind byte, then 3 × 8 + 4 for the fixed fields; a piece adds 20 bytes plus 2 per unit. One
    // piece inserting two units gives 29 + 24 = 53 bytes, 61 once framed.
    qsizetype size = 1 + 28;
    for (const Piece& p : change.pieces) size += 20 + 2 * p.text.size();
    payload.reserve(size);
    payload.append(char(kChange));
    put(payload, quint64(change.seq), 8);
    put(payload, quint64(change.before), 8);
    put(payload, quint64(change.after), 8);
    put(payload, quint64(change.pieces.size()), 4);
    for (const Piece& p : change.pieces) {
        put(payload, quint64(p.from), 8);
        put(payload, quint64(p.to), 8);
        put(payload, quint64(p.text.size()), 4);
        for (QChar ch : p.text) put(payload, ch.unicode(), 2);
    }
    return framed(payload);
}

// Returns what could be read up to the first record that fails. Missing magic, or a first record
// that is intact but not a valid base, leaves base empty with cutShort false.
Decoded decode(QByteArrayView bytes) {
    Decoded out;
    if (!bytes.startsWith(QByteArrayView(kMagic, 8))) return out;
    Reader file(bytes.sliced(8));
    while (!file.atEnd()) {
        quint64 length = 0, crc = 0;
        // A length of 0 is refused because the kind byte is read below without a further check.
        if (!file.take(length, 4) || !file.take(crc, 4) || length == 0 || length > kLongestRecord) {
            out.cutShort = true;
            break;
        }
        const auto payload = file.takeBytes(length);
        if (!payload || crc32(*payload) != quint32(crc)) {
            out.cutShort = true;
            break;
        }
        Reader r(payload->sliced(1));
        const quint8 kind = quint8((*payload)[0]);
        if (!out.base) {
            // The base comes first; without it nothing after can be placed.
            if (kind != kBase) break;
            out.base = decodeBase(r);
            if (!out.base) break;
            continue;
        }
        std::optional<Change> change = kind == kChange ? decodeChange(r) : std::nullopt;
        if (!change) {
            out.cutShort = true;
            break;
        }
        out.changes.push_back(std::move(*change));
    }
    return out;
}

// Checks the whole change first and builds the result after, leaving the given text untouched.
// With "hello", [0, 1) replaced by "J" and "!" inserted at [5, 5), growth is 1, so after must be 6
// and the result is "Jello!".
std::optional<QString> apply(const QString& text, const Change& change) {
    if (change.before != text.size() || change.after < 0) return std::nullopt;
    qint64 growth = 0;
    qint64 end = 0;
    for (const Piece& p : change.pieces) {
        // end starts at 0, so this refuses a negative start too. Pieces may touch, as from may
        // equal the previous to.
        if (p.from < end || p.to < p.from || p.to > text.size()) return std::nullopt;
        end = p.to;
        growth += p.text.size() - (p.to - p.from);
    }
    if (text.size() + growth != change.after) return std::nullopt;
    QString out;
    out.reserve(qsizetype(change.after));
    qint64 at = 0;
    for (const Piece& p : change.pieces) {
        out += QStringView(text).mid(qsizetype(at), qsizetype(p.from - at));
        out += p.text;
        at = p.to;
    }
    out += QStringView(text).mid(qsizetype(at));
    return out;
}

// The first candidate with the right length and hash settles it, even when no change then fits;
// the result holds the text up to the last change that did. seq is not looked at here.
std::optional<Replayed> replay(const Decoded& journal, const std::vector<QString>& candidates) {
    if (!journal.base) return std::nullopt;
    for (const QString& candidate : candidates) {
        if (hashOf(candidate) != journal.base->text) continue;
        Replayed out{candidate, 0};
        for (const Change& change : journal.changes) {
            auto next = apply(out.text, change);
            if (!next) break;
            out.text = std::move(*next);
            ++out.applied;
        }
        return out;
    }
    return std::nullopt;
}

namespace {

bool writeAll(int fd, const QByteArray& bytes) {
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR) continue;
        // write may take just part of the bytes, so the loop goes on from there; a result of 0
        // counts as failure so it cannot spin.
        if (n <= 0) return false;
        p += n;
        left -= n;
    }
    return true;
}

}  // namespace

bool appendRecord(const QString& path, const QByteArray& record) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = writeAll(fd, record);
    return ::close(fd) == 0 && ok;
}

bool rewrite(const QString& path, const QByteArray& records) {
    // The first journal may come before the first session write made the folders.
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        if (!QDir().mkpath(folder)) return false;
        constexpr auto userOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
        QFile::setPermissions(QFileInfo(folder).absolutePath(), userOnly);
        QFile::setPermissions(folder, userOnly);
    }
    // A new file beside it, renamed over it: a crash leaves one or the other.
    // Only the user may read what was typed. Not synced here (see sync):
    // the next append must not wait for the disk.
    QByteArray temp = QFile::encodeName(path) + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    ::fchmod(fd, 0600);
    const bool written = writeAll(fd, magic() + records);
    // The order matters: the file is closed whatever happened, and the rename is reached only
    // after a full write and a successful close, so a failure leaves the old journal in place.
    if (::close(fd) != 0 || !written || ::rename(temp.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(temp.constData());
        return false;
    }
    return true;
}

bool sync(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fdatasync(fd) == 0;
    ::close(fd);
    // The folder too, so a journal made or replaced by rename is there after a power cut.
    const int dir = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    // The answer covers the journal's own data; a failed folder flush does not change it.
    return synced;
}

bool remove(const QString& path) {
    return QFile::remove(path) || !QFileInfo::exists(path);
}

std::optional<QByteArray> readFile(const QString& path) {
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    return bytes;
}

QString pathFor(const QString& sessionName) {
    return Session::folder() + QStringLiteral("/Unsaved/") + sessionName + kSuffix;
}

bool isJournalName(const QString& fileName) {
    // The bare suffix is refused, so sessionNameOf does not return an empty name for an accepted
    // file.
    return fileName.endsWith(kSuffix) && fileName.size() > kSuffix.size();
}

// Cuts without looking, so isJournalName has to be asked first; "a1.journal" gives "a1".
QString sessionNameOf(const QString& journalFileName) {
    return journalFileName.left(journalFileName.size() - kSuffix.size());
}

}  // namespace qwed::EditJournal
