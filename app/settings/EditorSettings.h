#pragma once
// The one record of view preferences shared by every document of the main
// window. Stored as compact UTF-8 JSON under "EditorSettings".
#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

class QSettings;

namespace qwed {

enum class Appearance { system, light, dark };

QString appearanceRawValue(Appearance appearance);
std::optional<Appearance> appearanceFromRawValue(const QString& raw);

struct EditorSettings {
    bool lineNumbers = true;
    bool softWrap = false;
    bool invisibles = false;
    bool tabStops = false;
    qint64 zoom = 100;
    bool showSidebar = true;
    QString fontName;
    double baseFontSize = 13.0;
    qint64 tabWidth = 4;
    bool indentWithSpaces = true;
    Appearance appearance = Appearance::system;

    bool operator==(const EditorSettings&) const = default;

    static constexpr const char* settingsKey = "EditorSettings";

    // Missing, unreadable or mistyped stored data gives the all-defaults record.
    static EditorSettings load(QSettings& store);
    static EditorSettings load();
    void save(QSettings& store) const;
    void save() const;

    // Whole-record decoding: any mistyped field rejects the whole record.
    static std::optional<EditorSettings> decode(const QByteArray& json);
    QByteArray encode() const;

    // The options the editor page receives through setSettings.
    QJsonObject forEditor() const;
};

// Zoom levels the zoom commands step through, in percent.
qint64 zoomedIn(qint64 zoom);
qint64 zoomedOut(qint64 zoom);

}  // namespace qwed
