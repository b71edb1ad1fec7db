/*
 * Turns the view preferences into JSON and back, keeps them in QSettings, and steps the zoom.
 * Loading goes from the stored bytes through decode, where an absent or null field keeps its
 * default and a mistyped one rejects the record; load then falls back to all defaults. encode
 * writes the same keys that decode reads, so a field added to one must be added to the other.
 * forEditor makes a separate, smaller object with key names of its own, which is not meant to be
 * read back by decode.
 */
#include "settings/EditorSettings.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QSettings>
#include <array>
#include <cmath>

namespace qwed {

QString appearanceRawValue(Appearance appearance) {
    switch (appearance) {
        case Appearance::light: return QStringLiteral("light");
        case Appearance::dark: return QStringLiteral("dark");
        case Appearance::system: break;
    }
    // Reached for system, and also for a value outside the enumeration, so the result is one that
    // appearanceFromRawValue accepts.
    return QStringLiteral("system");
}

// The match is exact and case-sensitive: "dark" is accepted, "Dark" gives nullopt, which makes
// decode reject the whole record.
std::optional<Appearance> appearanceFromRawValue(const QString& raw) {
    if (raw == u"system") return Appearance::system;
    if (raw == u"light") return Appearance::light;
    if (raw == u"dark") return Appearance::dark;
    return std::nullopt;
}

namespace {

// A field is kept at its default when absent or null; a present value of the
// wrong type rejects the record. Returns false on a type mismatch.
bool readBool(const QJsonObject& o, const char* key, bool& field) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return true;
    if (!v.isBool()) return false;
    field = v.toBool();
    return true;
}

// JSON has one number type, so isDouble() holds for whole numbers too and the checks below sort
// them out: 4 and 4.0 are read as 4, while 4.5 fails. The size limit is 2^53, up to which a double
// holds every integer exactly, so the cast loses nothing.
bool readInteger(const QJsonObject& o, const char* key, qint64& field) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return true;
    if (!v.isDouble()) return false;
    const double d = v.toDouble();
    // Fractions and values beyond 64 bits are not integers of the record.
    if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > 9.007199254740992e15) return false;
    field = static_cast<qint64>(d);
    return true;
}

bool readDouble(const QJsonObject& o, const char* key, double& field) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return true;
    if (!v.isDouble()) return false;
    field = v.toDouble();
    return true;
}

bool readString(const QJsonObject& o, const char* key, QString& field) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return true;
    if (!v.isString()) return false;
    field = v.toString();
    return true;
}

}  // namespace

std::optional<EditorSettings> EditorSettings::decode(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    EditorSettings s;
    // Starts as the default's raw value, so an absent or null "appearance" passes the parsing
    // below as "system", while an unknown word is told apart and rejects the record.
    QString appearance = appearanceRawValue(s.appearance);
    // The chain stops at the first mismatch and may leave s half filled. That does no harm, as s
    // is local and is dropped when ok is false. Keys not named here are ignored.
    const bool ok = readBool(o, "lineNumbers", s.lineNumbers) && readBool(o, "softWrap", s.softWrap) &&
                    readBool(o, "invisibles", s.invisibles) && readBool(o, "tabStops", s.tabStops) &&
                    readInteger(o, "zoom", s.zoom) && readBool(o, "showSidebar", s.showSidebar) &&
                    readString(o, "fontName", s.fontName) && readDouble(o, "baseFontSize", s.baseFontSize) &&
                    readInteger(o, "tabWidth", s.tabWidth) &&
                    readBool(o, "indentWithSpaces", s.indentWithSpaces) &&
                    readString(o, "appearance", appearance);
    if (!ok) return std::nullopt;
    const auto parsedAppearance = appearanceFromRawValue(appearance);
    if (!parsedAppearance) return std::nullopt;
    s.appearance = *parsedAppearance;
    return s;
}

QByteArray EditorSettings::encode() const {
    QJsonObject o;
    o.insert(QStringLiteral("lineNumbers"), lineNumbers);
    o.insert(QStringLiteral("softWrap"), softWrap);
    o.insert(QStringLiteral("invisibles"), invisibles);
    o.insert(QStringLiteral("tabStops"), tabStops);
    o.insert(QStringLiteral("zoom"), zoom);
    o.insert(QStringLiteral("showSidebar"), showSidebar);
    o.insert(QStringLiteral("fontName"), fontName);
    o.insert(QStringLiteral("baseFontSize"), baseFontSize);
    o.insert(QStringLiteral("tabWidth"), tabWidth);
    o.insert(QStringLiteral("indentWithSpaces"), indentWithSpaces);
    // Stored as a word and not as the enumerator's number, so reordering the enumeration would not
    // change the meaning of saved records.
    o.insert(QStringLiteral("appearance"), appearanceRawValue(appearance));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

EditorSettings EditorSettings::load(QSettings& store) {
    const QVariant stored = store.value(QLatin1String(settingsKey));
    // Only a byte array, the type save writes, is decoded; a value of another type counts as
    // nothing stored.
    if (!stored.isValid() || stored.typeId() != QMetaType::QByteArray) return {};
    return decode(stored.toByteArray()).value_or(EditorSettings{});
}

EditorSettings EditorSettings::load() {
    // A QSettings made without arguments uses the application's organisation and name, so those
    // have to be set before this is called.
    QSettings store;
    return load(store);
}

void EditorSettings::save(QSettings& store) const {
    store.setValue(QLatin1String(settingsKey), encode());
}

void EditorSettings::save() const {
    QSettings store;
    save(store);
}

QJsonObject EditorSettings::forEditor() const {
    QJsonObject o;
    o.insert(QStringLiteral("lineNumbers"), lineNumbers);
    // The editor's key is "wrap", while the stored record says "softWrap".
    o.insert(QStringLiteral("wrap"), softWrap);
    o.insert(QStringLiteral("invisibles"), invisibles);
    o.insert(QStringLiteral("tabStops"), tabStops);
    // The zoom is folded into the size and not sent by itself: 13.0 at 110 percent gives 14.3.
    o.insert(QStringLiteral("fontSize"), baseFontSize * static_cast<double>(zoom) / 100.0);
    o.insert(QStringLiteral("fontName"), fontName);
    o.insert(QStringLiteral("tabWidth"), tabWidth);
    o.insert(QStringLiteral("indentWithSpaces"), indentWithSpaces);
    return o;
}

namespace {
// Must stay in ascending order: both functions below return the first level that fits and would
// skip levels otherwise.
constexpr std::array<qint64, 14> zoomLevels{50, 67, 75, 80, 90, 100, 110, 125, 150, 175, 200, 250, 300, 400};
}

// Gives the nearest level above, also for a zoom that is not in the table: 100 and 105 both give
// 110. From 400 upwards nothing is larger and the zoom stays as it is.
qint64 zoomedIn(qint64 zoom) {
    for (qint64 level : zoomLevels)
        if (level > zoom) return level;
    return zoom;
}

// Walks the table from the top, so the first smaller level is the nearest one: 105 gives 100. At
// 50 or below the zoom is returned unchanged.
qint64 zoomedOut(qint64 zoom) {
    for (auto it = zoomLevels.rbegin(); it != zoomLevels.rend(); ++it)
        if (*it < zoom) return *it;
    return zoom;
}

}  // namespace qwed
