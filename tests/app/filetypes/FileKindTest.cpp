// File-type defaults against a private desktop: the test's own data and
// config folders, its own desktop entries, the machine's MIME database.
#include "ScriptedPrompter.h"
#include "filetypes/FileKind.h"
#include "settingswindow/FileTypesSettingsPage.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMap>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

namespace qwed::test {
namespace {

QString root;
// The desktop id that stands for the editor itself; main installs an entry under it and gives it
// to FileKind.
const QString self = QStringLiteral("quillwen-test.desktop");
QMap<QString, QStringList> handlers;  // MIME type -> desktop ids, for the folder's cache

// Call this for every entry before writeMimeCache, which writes out what these calls have gathered
// in handlers.
void writeEntry(const QString& id, const QString& name, const QString& mimeTypes) {
    QFile file(root + "/data/applications/" + id);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // GIO rejects an entry whose program it cannot find, hence the command true, which ordinary
    // Unix systems have. The %F survives arg, since only a % followed by a digit is a place
    // marker.
    file.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=true %F\nMimeType=%2\n")
                   .arg(name, mimeTypes)
                   .toUtf8());
    for (const QString& type : mimeTypes.split(u';', Qt::SkipEmptyParts)) handlers[type] << id;
}

// GIO finds the applications of a type through the folder's cache, which
// installers write with update-desktop-database.
void writeMimeCache() {
    QFile file(root + "/data/applications/mimeinfo.cache");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QByteArray text = "[MIME Cache]\n";
    // JSON, for example, gets application/json=quillwen-test.desktop;json-viewer.desktop; with the
    // editor in front because main writes its entry first.
    for (auto it = handlers.cbegin(); it != handlers.cend(); ++it)
        text += it.key().toUtf8() + '=' + it.value().join(u';').toUtf8() + ";\n";
    file.write(text);
}

// GIO hands over a reference, so the app is released here, but only after its id, which belongs to
// the app, has been copied. No app gives an empty string.
QString defaultFor(const QString& type) {
    GAppInfo* app = g_app_info_get_default_for_type(type.toUtf8().constData(), FALSE);
    if (!app) return {};
    const QString id = QString::fromUtf8(g_app_info_get_id(app));
    g_object_unref(app);
    return id;
}

// Finds installed entries only, so id must be one that main wrote. A failed ASSERT leaves this
// helper but not the test that called it.
void setDefault(const QString& id, const QString& type) {
    GAppInfo* app = G_APP_INFO(g_desktop_app_info_new(id.toUtf8().constData()));
    ASSERT_NE(app, nullptr) << id.toStdString();
    ASSERT_TRUE(g_app_info_set_as_default_for_type(app, type.toUtf8().constData(), nullptr));
    g_object_unref(app);
}

QString mimeappsList() {
    QFile file(root + "/config/mimeapps.list");
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Passing through known drops types the MIME database lacks; if no kind is left, value(0) gives a
// default-constructed one.
FileKind kind(const char* name, QStringList types) {
    return FileKind::known({FileKind{QString::fromLatin1(name), QStringLiteral(".x"), types}}).value(0);
}

// Defaults and settings live in folders shared by all tests of the process, so each test starts by
// wiping them.
class FileKinds : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings().clear();
        // A test that changes the default of another type has to add it here, or its choice leaks
        // into the tests after it.
        for (const char* type : {"text/x-python3", "text/x-python", "application/json", "image/png",
                                 "application/x-shellscript", "text/html"})
            g_app_info_reset_type_associations(type);
    }
    ScriptedPrompter prompter;
};

TEST_F(FileKinds, TheOfferedKindsAreTheKnownOnesWithCanonicalTypes) {
    QStringList names;
    for (const FileKind& k : FileKind::all()) names << k.name;
    EXPECT_EQ(names, (QStringList{"Plain text", "Python", "Java", "JavaScript", "PHP", "HTML", "CSS", "JSON", "XML",
                                  "Markdown", "Shell script"}));
    // Three kinds go in and two come out: the first has no known type and is dropped, the second
    // folds text/xml into application/xml, and the third keeps only its known type.
    const QList<FileKind> kinds = FileKind::known({
        {"Mystery", ".zz", {"application/x-quillwen-no-such-type"}},
        {"XML", ".xml", {"application/xml", "text/xml"}},
        {"Half known", ".hk", {"application/x-quillwen-no-such-type", "text/plain"}},
    });
    ASSERT_EQ(kinds.size(), 2);
    EXPECT_EQ(kinds[0].name, "XML");
    EXPECT_EQ(kinds[0].mimeTypes, QStringList{"application/xml"});  // the alias is the same type
    EXPECT_EQ(kinds[1].mimeTypes, QStringList{"text/plain"});
}

TEST_F(FileKinds, TakingOverRemembersThePreviousAppAndGivingBackRestoresIt) {
    const FileKind python = kind("Python", {"text/x-python3", "text/x-python"});
    setDefault("other-editor.desktop", "text/x-python3");
    setDefault("other-editor.desktop", "text/x-python");
    EXPECT_FALSE(python.opensHere());

    EXPECT_EQ(python.makeDefault(), std::nullopt);
    EXPECT_TRUE(python.opensHere());
    EXPECT_EQ(defaultFor("text/x-python"), self);
    // The previous app is stored under each MIME type, not under the kind.
    EXPECT_EQ(QSettings().value("PreviousDefaultApp.text/x-python3").toString(), "other-editor.desktop");

    // Taking over again stores nothing new: the editor is not a previous app.
    EXPECT_EQ(python.makeDefault(), std::nullopt);
    EXPECT_EQ(QSettings().value("PreviousDefaultApp.text/x-python3").toString(), "other-editor.desktop");

    EXPECT_EQ(python.restorePrevious(), std::nullopt);
    EXPECT_EQ(defaultFor("text/x-python3"), "other-editor.desktop");
    EXPECT_EQ(defaultFor("text/x-python"), "other-editor.desktop");
    EXPECT_FALSE(python.opensHere());
}

TEST_F(FileKinds, GivingBackWithNothingStoredOrAGoneAppTakesTheFirstOtherRecommendedApp) {
    const FileKind json = kind("JSON", {"application/json"});
    for (const char* stored : {"", "uninstalled-editor.desktop"}) {
        SCOPED_TRACE(stored);
        QSettings().setValue("PreviousDefaultApp.application/json", QString::fromLatin1(stored));
        // Set through GIO rather than makeDefault, so that restorePrevious finds the value just
        // planted in the settings.
        setDefault(self, "application/json");
        ASSERT_TRUE(json.opensHere());
        EXPECT_EQ(json.restorePrevious(), std::nullopt);
        // The cache lists the editor before the viewer for this type, so the editor itself has to
        // be passed over.
        EXPECT_EQ(defaultFor("application/json"), "json-viewer.desktop") << mimeappsList().toStdString();
    }
}

TEST_F(FileKinds, GivingBackWithNoOtherAppRemovesOnlyTheEditorsOwnDefault) {
    const FileKind shell = kind("Shell script", {"application/x-shellscript"});
    setDefault("other-editor.desktop", "text/x-python");
    EXPECT_EQ(shell.makeDefault(), std::nullopt);
    EXPECT_TRUE(mimeappsList().contains("application/x-shellscript=" + self)) << mimeappsList().toStdString();
    EXPECT_EQ(shell.restorePrevious(), std::nullopt);
    // Looks in the file instead of calling defaultFor, because GIO can still name the editor, the
    // only app registered for the type, when no default is stored.
    EXPECT_FALSE(mimeappsList().contains("application/x-shellscript=")) << mimeappsList().toStdString();
    EXPECT_EQ(defaultFor("text/x-python"), "other-editor.desktop");
}

TEST_F(FileKinds, ThePageShowsWhoOpensEachKindAndSwitchesOnClick) {
    setDefault("other-editor.desktop", "text/x-python3");
    setDefault("other-editor.desktop", "text/x-python");
    setDefault(self, "application/json");
    FileTypesSettingsPage page({kind("Python", {"text/x-python3", "text/x-python"}), kind("JSON", {"application/json"}),
                                kind("Picture", {"image/png"})});
    page.settleTime = std::chrono::milliseconds(0);
    page.load();
    const auto& rows = page.boxes();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].box->text(), "Python (.x)");
    EXPECT_FALSE(rows[0].box->isChecked());
    EXPECT_EQ(rows[0].status->text(), "Now opens in Other Editor");
    EXPECT_TRUE(rows[1].box->isChecked());
    EXPECT_EQ(rows[1].status->text(), "");
    EXPECT_FALSE(rows[2].box->isChecked());
    // No desktop entry claims image/png, so GIO has no app to name.
    EXPECT_EQ(rows[2].status->text(), "No app set");

    // setChecked emits no clicked signal, so the handler is called directly, which also gives the
    // test a task to wait for.
    rows[0].box->setChecked(true);
    QCoro::waitFor(page.toggled(rows[0].box));
    EXPECT_TRUE(rows[0].box->isChecked());
    EXPECT_EQ(rows[0].status->text(), "");
    rows[0].box->setChecked(false);
    QCoro::waitFor(page.toggled(rows[0].box));
    EXPECT_FALSE(rows[0].box->isChecked());
    EXPECT_EQ(rows[0].status->text(), "Now opens in Other Editor");
    EXPECT_TRUE(prompter.alerts.empty());
}

TEST_F(FileKinds, AFailedTakeOverIsShownAndTheBoxReturnsToTheRealState) {
    // No entry with this id is installed, so the take-over has to fail.
    FileKind::setDesktopIdForTesting("not-installed-editor.desktop");
    FileTypesSettingsPage page({kind("Picture", {"image/png"})});
    page.settleTime = std::chrono::milliseconds(0);
    page.load();
    QCheckBox* box = page.boxes()[0].box;
    box->setChecked(true);
    QCoro::waitFor(page.toggled(box));
    // The id is shared by the whole process, so it is put back before the ASSERT, which could end
    // the test early and leave later tests with the wrong editor.
    FileKind::setDesktopIdForTesting(self);
    ASSERT_EQ(prompter.alerts.size(), 1u);
    EXPECT_EQ(prompter.alerts[0].message, "Couldn't make Quillwen Text Editor open Picture files.");
    EXPECT_TRUE(prompter.alerts[0].informativeText.contains("not-installed-editor.desktop"));
    EXPECT_FALSE(box->isChecked());
}

}  // namespace
}  // namespace qwed::test

// The order matters: folders and environment first, then the application, then the desktop entries
// and their cache, and the tests last.
int main(int argc, char** argv) {
    // Everything GIO reads is the test's own: GLib takes these folders once,
    // at its first use, so they are set before anything else runs.
    QTemporaryDir home;
    qwed::test::root = home.path();
    QDir().mkpath(home.path() + "/data/applications");
    QDir().mkpath(home.path() + "/config");
    QDir().mkpath(home.path() + "/system");
    // The machine's MIME database, without its applications.
    QFile::link(QStringLiteral("/usr/share/mime"), home.path() + "/system/mime");
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    // The system folder holds only the link to the MIME database, so applications installed on the
    // machine stay out of the results.
    qputenv("XDG_DATA_DIRS", (home.path() + "/system").toUtf8());
    qputenv("XDG_CONFIG_DIRS", (home.path() + "/system").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
    // With a desktop name set, GIO would also read lists named after it, such as
    // gnome-mimeapps.list.
    qunsetenv("XDG_CURRENT_DESKTOP");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // A changed path does not reach QSettings objects that already exist, so this comes before the
    // first one. Setting both formats keeps either kind of file in the private folder.
    for (auto format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, home.path() + "/config");
    QApplication::setOrganizationName(QStringLiteral("QuillwenTests"));
    QApplication::setApplicationName(QStringLiteral("Quillwen Text Editor"));
    QApplication app(argc, argv);

    using qwed::test::writeEntry;
    writeEntry(qwed::test::self, "Quillwen Test",
               "text/plain;text/x-python3;text/x-python;application/json;application/x-shellscript;");
    writeEntry("other-editor.desktop", "Other Editor", "text/x-python3;text/x-python;");
    writeEntry("json-viewer.desktop", "Json Viewer", "application/json;");
    qwed::test::writeMimeCache();
    qwed::FileKind::setDesktopIdForTesting(qwed::test::self);

    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
