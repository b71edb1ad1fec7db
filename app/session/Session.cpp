/*
 * Stores the open documents as JSON in "session.json" and the text of each unsaved edit as its own
 * file in the "Unsaved" folder beside it, and reads both back. A write goes from texts through a
 * lossless byte form to private files, then to the JSON that names them, and last to removing
 * files no longer named. Reading is strict for the JSON, where one bad value rejects the whole,
 * and lenient for texts, which come back as far as their bytes allow. A mutex-guarded set of
 * names, filled by writing and adopting, decides which files a write may remove.
 */
#include "session/Session.h"

#include "common/Log.h"
#include "textfile/FileIO.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QFile>
#include <QJsonDocument>
#include <QMutex>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace qwed::Session {

namespace {

// Empty means no override, in which case folder() uses the standard location.
QString& overriddenFolder() {
    static QString folder;
    return folder;
}

// The unsaved files this run wrote or took over at launch: the only ones a
// write may remove. Session writes run on the writer's thread.
struct Known {
    QMutex mutex;
    QSet<QString> names;
};
// A function-local static is built on first use, and C++ makes that safe when two threads arrive
// together.
Known& known() {
    static Known k;
    return k;
}
void addKnown(const QString& name) {
    QMutexLocker lock(&known().mutex);
    known().names.insert(name);
}

QString unsavedFolder() {
    return folder() + QStringLiteral("/Unsaved");
}

// Numbers stored by this program are integers well inside a double's exact range.
std::optional<qint64> integer(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    const double d = value.toDouble();
    // The range is checked before the cast, since converting a double that doesn't fit a qint64 is
    // undefined. 3.0 gives 3, while 3.5 and 1e300 give none.
    if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > 9007199254740992.0) return std::nullopt;
    return static_cast<qint64>(d);
}

// An absent or null key succeeds and leaves the field as it was; only a value that `read` rejects
// fails. Callers can therefore tell "not stored" from "stored wrongly", which a plain optional
// result would merge.
template <typename T, typename Read>
bool optionalField(const QJsonObject& o, const char* key, std::optional<T>& field, Read read) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return true;
    auto value = read(v);
    if (!value) return false;
    field = *value;
    return true;
}

std::optional<QString> string(const QJsonValue& v) {
    if (!v.isString()) return std::nullopt;
    return v.toString();
}

std::optional<bool> boolean(const QJsonValue& v) {
    if (!v.isBool()) return std::nullopt;
    return v.toBool();
}

// Every required key is read first and checked together, so an entry is either filled completely
// or refused. Keys this code doesn't know are ignored.
std::optional<Entry> decodeEntry(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject o = value.toObject();
    Entry entry;
    const auto language = string(o.value(QLatin1String("language")));
    const auto locked = boolean(o.value(QLatin1String("locked")));
    const auto ranges = integerLists(o.value(QLatin1String("ranges")));
    const auto main = integer(o.value(QLatin1String("main")));
    const auto top = integer(o.value(QLatin1String("top")));
    const auto folds = integerLists(o.value(QLatin1String("folds")));
    if (!language || !locked || !ranges || !main || !top || !folds) return std::nullopt;
    entry.language = *language;
    entry.locked = *locked;
    entry.ranges = *ranges;
    entry.main = *main;
    entry.top = *top;
    entry.folds = *folds;
    const bool ok =
        optionalField(o, "path", entry.path, string) && optionalField(o, "unsaved", entry.unsaved, string) &&
        optionalField(o, "encoding", entry.encoding,
                      [](const QJsonValue& v) -> std::optional<quint64> {
                          const auto n = integer(v);
                          // A negative number has to be refused here: cast to quint64, -1 would
                          // become 18446744073709551615 and pass for a real value.
                          if (!n || *n < 0) return std::nullopt;
                          return quint64(*n);
                      }) &&
        optionalField(o, "byteOrderMark", entry.byteOrderMark, boolean) &&
        optionalField(o, "lineEnding", entry.lineEnding, string);
    if (!ok) return std::nullopt;
    return entry;
}

// Unsaved text is kept as UTF-8. Text that is not well-formed UTF-16 (a lone
// surrogate typed or pasted into a document) still has to come back unit for
// unit, so a lone surrogate is written as the three-byte form UTF-8 would give
// its code point; every well-formed text is plain UTF-8.
QByteArray unsavedBytes(const QString& text) {
    if (QStringView(text).isValidUtf16()) return text.toUtf8();
    QByteArray out;
    // A UTF-16 unit takes at most three bytes here (a pair takes four for its two units), so the
    // buffer doesn't need to grow.
    out.reserve(text.size() * 3);
    qsizetype runStart = 0;
    // Appends the well-formed units from runStart up to `end`. For "ab", a lone surrogate, "c", it
    // runs once at the surrogate for "ab" and once after the loop for "c"; the check skips the
    // empty run between two adjacent surrogates.
    auto flushRun = [&](qsizetype end) {
        if (end > runStart) out += QStringView(text).mid(runStart, end - runStart).toUtf8();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            ++i;  // a pair: part of the run
            continue;
        }
        if (!QChar::isSurrogate(c)) continue;
        flushRun(i);
        // The 16 bits are split 4, 6 and 6. A lone U+D83D gives 0xED, 0xA0, 0xBD, and
        // unsavedText() puts the same unit together again from them.
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
        runStart = i + 1;
    }
    flushRun(text.size());
    return out;
}

QString unsavedText(const QByteArray& bytes) {
    // A leading U+FEFF is part of the text, not a byte order mark.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    // A strict decoder reports the surrogate form as an error, so text without any takes this
    // short way and only the rest goes through the loop below.
    if (!decoder.hasError()) return text;
    // Lone surrogates (see unsavedBytes), and anything else malformed as U+FFFD.
    text.clear();
    text.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        // The second byte tells a surrogate from an ordinary character that also starts with 0xED:
        // 0xA0 to 0xBF means U+D800 to U+DFFF, while 0xED 0x9F 0xBF is U+D7FF and is left to the
        // decoder.
        if (p[i] == 0xED && i + 2 < n && (p[i + 1] & 0xE0) == 0xA0 && (p[i + 2] & 0xC0) == 0x80) {
            // 0xED already stands for the leading 0xD000. With 0xA0 0xBD after it, 0x20 << 6 adds
            // 0x800 and 0x3D fills the low bits, giving 0xD83D.
            text += QChar(char16_t(0xD000 | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F)));
            i += 3;
            continue;
        }
        // The longest run up to the next surrogate form decodes normally.
        qsizetype end = i + 1;
        while (end < n && !(p[end] == 0xED && end + 1 < n && (p[end + 1] & 0xE0) == 0xA0)) ++end;
        // Each run gets a fresh decoder so that no state carries over from the one before. The
        // flag is needed again because a run that begins with U+FEFF would otherwise lose it.
        // Since `end` starts at i + 1, each pass consumes at least one byte, even when a surrogate
        // form is cut short.
        QStringDecoder part(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        text += part.decode(QByteArrayView(bytes.constData() + i, end - i));
        i = end;
    }
    return text;
}

// The session holds unsaved text: its files are the user's only. A new file
// is made private before FileIO writes it, which then keeps those permissions.
void writePrivately(const QByteArray& bytes, const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    constexpr auto privateMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    bool created = false;
    // O_EXCL makes this succeed only when the file did not exist, so `created` is true just for a
    // file made here. The descriptor is closed at once; it served only to set the mode before any
    // text is in the file.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        created = true;
    } else if (QFileInfo(path).isFile() && QFile::permissions(path) != privateMode) {
        QFile::setPermissions(path, privateMode);
    }
    try {
        FileIO::write(std::string_view(bytes.constData(), size_t(bytes.size())), name.toStdString());
    } catch (...) {
        // Without this a failed first write would leave an empty file that looks like a stored
        // text. A file that was there before is left alone, and the exception goes on to the
        // caller, which turns it into a WriteFailure.
        if (created) ::unlink(name.constData());
        throw;
    }
}

}  // namespace

// All or nothing: [[0,5],[8]] gives two lists, [[0,1.5]] gives none. An empty array is valid and
// gives an empty list, which is different from none.
std::optional<QList<QList<qint64>>> integerLists(const QJsonValue& value) {
    if (!value.isArray()) return std::nullopt;
    QList<QList<qint64>> lists;
    for (const QJsonValue& inner : value.toArray()) {
        if (!inner.isArray()) return std::nullopt;
        QList<qint64> list;
        for (const QJsonValue& number : inner.toArray()) {
            const auto n = integer(number);
            if (!n) return std::nullopt;
            list << *n;
        }
        lists << list;
    }
    return lists;
}

QJsonArray toJson(const QList<QList<qint64>>& lists) {
    QJsonArray array;
    for (const QList<qint64>& list : lists) {
        QJsonArray inner;
        for (qint64 n : list) inner.append(n);
        array.append(inner);
    }
    return array;
}

QString folder() {
    // Asked on each call, ahead of the static below, so an override works even after the standard
    // path has been computed.
    if (!overriddenFolder().isEmpty()) return overriddenFolder();
    static const QString computed =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
        QStringLiteral("/Quillwen Text Editor/Session");
    return computed;
}

// An empty path brings back the standard folder. The known names are forgotten as well, because
// they belong to the old folder and a write could otherwise remove files of the same name in the
// new one.
void setFolderForTesting(const QString& path) {
    overriddenFolder() = path;
    QMutexLocker lock(&known().mutex);
    known().names.clear();
}

// A missing setting is an invalid QVariant and falls through to true. The string comparison is
// exact, so "False" or "0" also leave reopening on.
bool reopenDocuments() {
    const QVariant value = QSettings().value(QStringLiteral("ReopenDocuments"));
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    // INI files give back strings; only a clear "false" turns reopening off.
    if (value.typeId() == QMetaType::QString) return value.toString() != QLatin1String("false");
    return true;
}

void setReopenDocuments(bool reopen) {
    QSettings().setValue(QStringLiteral("ReopenDocuments"), reopen);
}

std::optional<LegacySession> legacyPaths() {
    QSettings settings;
    const QVariant files = settings.value(QStringLiteral("OpenFiles"));
    if (!files.isValid()) return std::nullopt;
    LegacySession legacy;
    legacy.paths = files.toStringList();
    const QVariant current = settings.value(QStringLiteral("CurrentFile"));
    // A current file stored as another type is dropped without losing the list of paths.
    if (current.isValid() && current.typeId() == QMetaType::QString) legacy.current = current.toString();
    return legacy;
}

void removeLegacyKeys() {
    QSettings settings;
    settings.remove(QStringLiteral("OpenFiles"));
    settings.remove(QStringLiteral("CurrentFile"));
}

QByteArray encode(const Contents& contents) {
    QJsonArray documents;
    for (const Entry& e : contents.documents) {
        // QJsonObject keeps its keys sorted, which is the order written.
        QJsonObject o;
        if (e.path) o.insert(QStringLiteral("path"), *e.path);
        if (e.unsaved) o.insert(QStringLiteral("unsaved"), *e.unsaved);
        o.insert(QStringLiteral("language"), e.language);
        o.insert(QStringLiteral("locked"), e.locked);
        // QJsonValue has a constructor for qint64 but none for quint64, so the call would be
        // ambiguous without the cast.
        if (e.encoding) o.insert(QStringLiteral("encoding"), qint64(*e.encoding));
        if (e.byteOrderMark) o.insert(QStringLiteral("byteOrderMark"), *e.byteOrderMark);
        if (e.lineEnding) o.insert(QStringLiteral("lineEnding"), *e.lineEnding);
        o.insert(QStringLiteral("ranges"), toJson(e.ranges));
        o.insert(QStringLiteral("main"), e.main);
        o.insert(QStringLiteral("top"), e.top);
        o.insert(QStringLiteral("folds"), toJson(e.folds));
        documents.append(o);
    }
    QJsonObject root;
    root.insert(QStringLiteral("documents"), documents);
    if (contents.current) root.insert(QStringLiteral("current"), *contents.current);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// Succeeds only if each entry does, so a caller never gets a shortened document list that a later
// write would then store as complete.
std::optional<Contents> decode(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject root = doc.object();
    const QJsonValue documents = root.value(QLatin1String("documents"));
    if (!documents.isArray()) return std::nullopt;
    Contents contents;
    for (const QJsonValue& value : documents.toArray()) {
        auto entry = decodeEntry(value);
        if (!entry) return std::nullopt;
        contents.documents << *entry;
    }
    if (!optionalField(root, "current", contents.current, integer)) return std::nullopt;
    return contents;
}

// The name is appended to the folder's path as it is, so a slash or ".." would lead outside
// "Unsaved", and a null character would cut the path short in the system call. Names starting with
// a dot are accepted here; leftovers() skips them itself.
bool isSafeUnsavedName(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0)) && name.size() <= 255;
}

namespace {

// The folder holds unsaved text: only the user may look inside.
bool makeUnsavedFolder(const QString& unsaved, WriteFailure* failure) {
    if (!QDir().mkpath(unsaved)) {
        // Saved before anything else runs, as logging may change errno. If it is 0, the reason
        // below falls back to EACCES so that it doesn't read as success.
        const int err = errno;
        logMessage(QStringLiteral("Couldn't save the open documents: ") +
                   QStringLiteral("the folder “%1” couldn't be created.").arg(unsaved));
        if (failure) failure->reason = QString::fromLocal8Bit(std::strerror(err ? err : EACCES));
        return false;
    }
    // mkpath() succeeds for folders that already exist, so the permissions are set again on each
    // write, on the parent too because it holds "session.json".
    QFile::setPermissions(folder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile::setPermissions(unsaved, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return true;
}

}  // namespace

namespace {

// Answers false so that a catch block can return its result directly.
bool failed(const std::exception& error, WriteFailure* failure) {
    const QString reason = QString::fromLocal8Bit(error.what());
    logMessage(QStringLiteral("Couldn't save the open documents: ") + reason);
    if (failure) failure->reason = reason;
    return false;
}

}  // namespace

bool writeUnsaved(const QString& name, const QString& text, WriteFailure* failure) {
    const QString unsaved = unsavedFolder();
    // Checked before the folder is made, so a refused name leaves nothing on disk.
    if (!isSafeUnsavedName(name)) {
        if (failure) failure->reason = QStringLiteral("Invalid argument");
        return false;
    }
    if (!makeUnsavedFolder(unsaved, failure)) return false;
    try {
        // Known before the write: a write failing part-way may still leave
        // the name behind, and removing it later is then this run's to do.
        addKnown(name);
        writePrivately(unsavedBytes(text), unsaved + QLatin1Char('/') + name);
    } catch (const std::exception& error) {
        return failed(error, failure);
    }
    return true;
}

// The order matters. Texts go first, so that "session.json" doesn't name one that failed to be
// written. Removal goes last, because until the new list is in place the old one may still name
// those files. An exception at either write skips the removal altogether.
bool write(const Contents& contents, const QMap<QString, QString>& unsavedTexts, WriteFailure* failure,
           bool removeUnnamed) {
    const QString unsaved = unsavedFolder();
    if (!makeUnsavedFolder(unsaved, failure)) return false;
    try {
        for (auto it = unsavedTexts.begin(); it != unsavedTexts.end(); ++it) {
            // An unsafe name is skipped and the write goes on, whereas writeUnsaved() fails for
            // it.
            if (!isSafeUnsavedName(it.key())) continue;
            addKnown(it.key());
            writePrivately(unsavedBytes(it.value()), unsaved + QLatin1Char('/') + it.key());
        }
        writePrivately(encode(contents), folder() + QStringLiteral("/session.json"));
    } catch (const std::exception& error) {
        return failed(error, failure);
    }
    // The known names stay as they are, so a later write with `removeUnnamed` can still remove
    // what this one left.
    if (!removeUnnamed) return true;
    QSet<QString> named;
    for (const Entry& e : contents.documents)
        if (e.unsaved) named.insert(*e.unsaved);
    const QDir dir(unsaved);
    // Journals of edits are their documents' to remove (JournalKeeper): they
    // are never among the names a write of texts knows.
    QMutexLocker lock(&known().mutex);
    // If this run knows "a" and "b" and the entries name only "b", then "a" is removed and
    // forgotten. The mutex is held for the whole loop and isn't recursive, so addKnown() or
    // isKnown() must not be called in here. erase() returns the next iterator, hence no increment
    // on that path.
    for (auto it = known().names.begin(); it != known().names.end();) {
        if (named.contains(*it)) {
            ++it;
            continue;
        }
        QFile::remove(dir.filePath(*it));
        it = known().names.erase(it);
    }
    return true;
}

void adopt(const QString& name) {
    if (isSafeUnsavedName(name)) addKnown(name);
}

bool isKnown(const QString& name) {
    QMutexLocker lock(&known().mutex);
    return known().names.contains(name);
}

bool removeUnsaved(const QString& name) {
    if (!isSafeUnsavedName(name)) return false;
    QFile::remove(unsavedPath(name));
    // Looks at the disk instead of using remove()'s result, so a file that was already gone counts
    // as success.
    return !unsavedExists(name);
}

bool unsavedExists(const QString& name) {
    if (!isSafeUnsavedName(name)) return false;
    const QFileInfo info(unsavedPath(name));
    // exists() follows links and is false for one whose target is gone; the second test still
    // counts such a link as present.
    return info.exists() || info.isSymLink();
}

// Doesn't check the name itself; removeUnsaved() and unsavedExists() do so before calling it.
QString unsavedPath(const QString& name) {
    return unsavedFolder() + QLatin1Char('/') + name;
}

// None covers a file that is absent, can't be opened, is too large or doesn't decode.
// readPrevious() looks for the file itself to tell absent from damaged.
std::optional<Contents> read() {
    QFile file(folder() + QStringLiteral("/session.json"));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // A session file is small; anything huge is not ours.
    if (file.size() > 64 * 1024 * 1024) return std::nullopt;
    return decode(file.readAll());
}

std::optional<QString> readUnsaved(const QString& name) {
    if (!isSafeUnsavedName(name)) return std::nullopt;
    QFile file(unsavedFolder() + QLatin1Char('/') + name);
    const QFileInfo info(file);
    // isFile() is tested before opening, since opening something like a named pipe could block.
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    // readAll() returns what it got before an error, so without this check a cut-off text would
    // pass for the whole one.
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    return unsavedText(bytes);
}

}  // namespace qwed::Session
