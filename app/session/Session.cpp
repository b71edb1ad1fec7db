#include "session/Session.h"

#include "common/Log.h"
#include "textfile/FileIO.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QFile>
#include <QJsonDocument>
#include <QSettings>
#include <QStandardPaths>
#include <cmath>

namespace qwed::Session {

namespace {

QString& overriddenFolder() {
    static QString folder;
    return folder;
}

QString unsavedFolder() {
    return folder() + QStringLiteral("/Unsaved");
}

// Numbers stored by this program are integers well inside a double's exact range.
std::optional<qint64> integer(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    const double d = value.toDouble();
    if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > 9007199254740992.0) return std::nullopt;
    return static_cast<qint64>(d);
}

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
                          if (!n || *n < 0) return std::nullopt;
                          return quint64(*n);
                      }) &&
        optionalField(o, "byteOrderMark", entry.byteOrderMark, boolean) &&
        optionalField(o, "lineEnding", entry.lineEnding, string);
    if (!ok) return std::nullopt;
    return entry;
}

}  // namespace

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
    if (!overriddenFolder().isEmpty()) return overriddenFolder();
    static const QString computed =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
        QStringLiteral("/Quillwen Text Editor/Session");
    return computed;
}

void setFolderForTesting(const QString& path) {
    overriddenFolder() = path;
}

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

bool isSafeUnsavedName(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0)) && name.size() <= 255;
}

void write(const Contents& contents, const QMap<QString, QString>& unsavedTexts) {
    const QString unsaved = unsavedFolder();
    // The folder holds unsaved text: only the user may look inside.
    if (!QDir().mkpath(unsaved)) {
        logMessage(QStringLiteral("Couldn't save the open documents: ") +
                   QStringLiteral("the folder “%1” couldn't be created.").arg(unsaved));
        return;
    }
    QFile::setPermissions(folder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile::setPermissions(unsaved, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    try {
        for (auto it = unsavedTexts.begin(); it != unsavedTexts.end(); ++it) {
            if (!isSafeUnsavedName(it.key())) continue;
            const QByteArray bytes = it.value().toUtf8();
            FileIO::write(std::string_view(bytes.constData(), size_t(bytes.size())),
                          QFile::encodeName(unsaved + QLatin1Char('/') + it.key()).toStdString());
        }
        const QByteArray json = encode(contents);
        FileIO::write(std::string_view(json.constData(), size_t(json.size())),
                      QFile::encodeName(folder() + QStringLiteral("/session.json")).toStdString());
    } catch (const std::exception& error) {
        logMessage(QStringLiteral("Couldn't save the open documents: ") + QString::fromLocal8Bit(error.what()));
        return;
    }
    QSet<QString> named;
    for (const Entry& e : contents.documents)
        if (e.unsaved) named.insert(*e.unsaved);
    const QDir dir(unsaved);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (!named.contains(name)) QFile::remove(dir.filePath(name));
}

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
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    return QString::fromUtf8(bytes);
}

}  // namespace qwed::Session
