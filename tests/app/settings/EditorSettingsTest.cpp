/*
 * Checks that editor settings survive storage as one JSON record, turn into the object that
 * forEditor builds, and step through the zoom levels. Tests that load or save open an ini file in
 * a temporary directory of their own, so no value passes from one to the next. A record that
 * cannot be decoded in full counts as absent, and load then gives the default for every field.
 */
#include "settings/EditorSettings.h"

#include <QJsonDocument>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/CaseNames.h"

namespace qwed {
namespace {

TEST(EditorSettings, DefaultsWhenNothingIsStored) {
    QTemporaryDir dir;
    QSettings store(dir.filePath("s.ini"), QSettings::IniFormat);
    const EditorSettings s = EditorSettings::load(store);
    EXPECT_EQ(s, EditorSettings{});
    EXPECT_TRUE(s.lineNumbers);
    EXPECT_FALSE(s.softWrap);
    EXPECT_EQ(s.zoom, 100);
    EXPECT_TRUE(s.showSidebar);
    EXPECT_EQ(s.fontName, QString());
    EXPECT_EQ(s.baseFontSize, 13.0);
    EXPECT_EQ(s.tabWidth, 4);
    EXPECT_TRUE(s.indentWithSpaces);
    EXPECT_EQ(s.appearance, Appearance::system);
}

struct DecodeCase {
    const char* json;
    bool accepted;  // false: the whole record falls back to defaults
    qint64 zoom;
    QString fontName;
};

class EditorSettingsDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(EditorSettingsDecoding, AcceptsOrFallsBackWhole) {
    const DecodeCase& c = GetParam();
    QTemporaryDir dir;
    QSettings store(dir.filePath("s.ini"), QSettings::IniFormat);
    store.setValue("EditorSettings", QByteArray(c.json));
    const EditorSettings s = EditorSettings::load(store);
    // load alone cannot tell a rejected record from one that holds only defaults:
    // {"zoom":null,"lineNumbers":null} is accepted and still gives 100, so decode is asked as
    // well.
    EXPECT_EQ(EditorSettings::decode(c.json).has_value(), c.accepted);
    EXPECT_EQ(s.zoom, c.zoom);
    EXPECT_EQ(s.fontName, c.fontName);
}

// A null leaves its field at the default and an unknown key is skipped, but one wrong type or
// unknown name costs the whole record: with "sepia" beside it, the valid 150 is lost and zoom is
// 100.
INSTANTIATE_TEST_SUITE_P(
    Table, EditorSettingsDecoding,
    ::testing::Values(
        DecodeCase{R"({"zoom":150})", true, 150, ""},
        DecodeCase{R"({"zoom":"150"})", false, 100, ""},
        DecodeCase{R"({"zoom":150,"appearance":"sepia"})", false, 100, ""},
        DecodeCase{R"({"zoom":150,"tabWidth":2.5})", false, 100, ""},
        DecodeCase{R"({"zoom":150,"fontName":null})", true, 150, ""},
        DecodeCase{R"({"fontName":"Hack","zoom":60,"unknown":[1]})", true, 60, "Hack"},
        DecodeCase{R"({"zoom":null,"lineNumbers":null})", true, 100, ""},
        DecodeCase{R"([1,2])", false, 100, ""},
        DecodeCase{R"({"zoom":1)", false, 100, ""},
        DecodeCase{R"({"zoom":1e300})", false, 100, ""},
        DecodeCase{R"({"lineNumbers":1,"zoom":150})", false, 100, ""}), QWED_CASE_NAMES(json));

TEST(EditorSettings, StoredValueOfAnotherKindGivesDefaults) {
    QTemporaryDir dir;
    QSettings store(dir.filePath("s.ini"), QSettings::IniFormat);
    store.setValue("EditorSettings", 42);
    EXPECT_EQ(EditorSettings::load(store), EditorSettings{});
}

TEST(EditorSettings, SaveThenLoadRoundTripsEveryField) {
    QTemporaryDir dir;
    QSettings store(dir.filePath("s.ini"), QSettings::IniFormat);
    EditorSettings s;
    // The fields whose defaults the first test states all get another value here, so one left out
    // by save or load would break the comparison.
    s.lineNumbers = false;
    s.softWrap = s.invisibles = s.tabStops = true;
    s.zoom = 67;
    s.showSidebar = false;
    s.fontName = "DejaVu Sans Mono";
    s.baseFontSize = 11.5;
    s.tabWidth = 8;
    s.indentWithSpaces = false;
    s.appearance = Appearance::dark;
    s.save(store);
    EXPECT_EQ(EditorSettings::load(store), s);
    // All eleven keys are written.
    EXPECT_EQ(QJsonDocument::fromJson(s.encode()).object().size(), 11);
}

TEST(EditorSettings, ForEditorScalesTheFontWithoutRounding) {
    EditorSettings s;
    s.zoom = 67;
    QJsonObject o = s.forEditor();
    // 13.0 at zoom 67 gives 8.71; a size rounded to 9 would fail.
    EXPECT_DOUBLE_EQ(o.value("fontSize").toDouble(), 13.0 * 67 / 100);
    EXPECT_EQ(o.size(), 8);
    EXPECT_FALSE(o.contains("zoom"));
    EXPECT_TRUE(o.value("wrap").isBool());
    s.zoom = 60;
    EXPECT_DOUBLE_EQ(s.forEditor().value("fontSize").toDouble(), 7.8);
    s.zoom = 150;
    EXPECT_DOUBLE_EQ(s.forEditor().value("fontSize").toDouble(), 19.5);
}

// A zoom between levels moves to the nearest level on that side: 104 goes to 110 or 100. Beyond
// the top, 450 stays on Zoom In and drops to 400 on Zoom Out.
TEST(ZoomLevels, StepToTheNextLevelInEachDirection) {
    const std::vector<std::tuple<qint64, qint64, qint64>> cases{
        // zoom, after Zoom In, after Zoom Out
        {100, 110, 90}, {104, 110, 100}, {400, 400, 300}, {450, 450, 400},
        {60, 67, 50},   {50, 67, 50},    {10, 50, 10},    {67, 75, 50}};
    for (auto [zoom, in, out] : cases) {
        EXPECT_EQ(zoomedIn(zoom), in) << zoom;
        EXPECT_EQ(zoomedOut(zoom), out) << zoom;
    }
}

}  // namespace
}  // namespace qwed
