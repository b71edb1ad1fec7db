/*
 * Checks that desktop services are switched on and off by writing and removing files in the user's
 * data folder. The fixture points XDG_DATA_HOME at a temporary folder and sets an executable
 * folder full of special characters, so the tests can read the written files back and compare
 * their quoting. The environment variable, the executable folder and the stored ServicesTurnedOn
 * setting are shared by the whole process, so SetUp prepares them before each service test and
 * TearDown resets them. The last test works without the fixture because it calls the quoting
 * functions directly.
 */
#include "integration/AppService.h"
#include "integration/DesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace qwed {
namespace {

// A file that can't be opened reads as empty, so a contains() check on it fails just as it does
// for wrong content.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class AppServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(data_.isValid());
        previous_ = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", data_.path().toUtf8());
        // The space, both kinds of quote and the dollar sign each need care in a shell line or an
        // Exec line, so one folder name covers them together.
        AppService::setExecutableFolderForTesting(QStringLiteral("/opt/Quillwen's \"editor\" $HOME"));
        // A flag left by an earlier run would make turnOnFirstTime() believe the first launch is
        // over.
        QSettings().remove(QStringLiteral("ServicesTurnedOn"));
    }
    void TearDown() override {
        qputenv("XDG_DATA_HOME", previous_);
        AppService::setExecutableFolderForTesting({});
        QSettings().remove(QStringLiteral("ServicesTurnedOn"));
    }
    QTemporaryDir data_;
    QByteArray previous_;
};

TEST_F(AppServiceTest, SetWritesAndRemovesEveryFileOfTheServiceOnly) {
    const AppService open(AppService::openFiles), selection(AppService::newFromSelection);
    EXPECT_FALSE(open.isOn());
    open.set(true);
    EXPECT_TRUE(open.isOn());
    EXPECT_FALSE(selection.isOn());
    for (const QString& path : open.files()) {
        // The added slash keeps a sibling folder whose name merely begins with the same characters
        // from passing.
        EXPECT_TRUE(path.startsWith(data_.path() + u'/')) << path.toStdString();
        EXPECT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
    }
    // Nautilus runs the script, Dolphin trusts the service menu, only when executable.
    EXPECT_TRUE(QFileInfo(open.files().at(0)).isExecutable());
    EXPECT_TRUE(QFileInfo(open.files().at(1)).isExecutable());

    selection.set(true);
    // The other service is still on here, so a removal that reached too far would show up in
    // selection.isOn().
    open.set(false);
    EXPECT_FALSE(open.isOn());
    EXPECT_TRUE(selection.isOn());
    for (const QString& path : open.files()) EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    selection.set(false);
    EXPECT_FALSE(selection.isOn());
    EXPECT_FALSE(QFileInfo::exists(selection.files().first()));
}

TEST_F(AppServiceTest, FilesRunTheEditorWhateverItsFolderHolds) {
    AppService(AppService::openFiles).set(true);
    AppService(AppService::newFromSelection).set(true);
    // The order of files() matters to these tests: index 0 is the shell script, 1 and 2 are
    // entries with an Exec line.
    const QStringList open = AppService(AppService::openFiles).files();
    // The shell script quotes with single quotes; a quote inside becomes '\''.
    EXPECT_TRUE(readAll(open.at(0)).contains(
        "exec '/opt/Quillwen'\\''s \"editor\" $HOME/quillwen' -- \"$@\""));
    // Desktop entries: double quotes, a backslash before " and $, then the
    // key file's own doubling of backslashes.
    EXPECT_TRUE(readAll(open.at(1)).contains(
        "Exec=\"/opt/Quillwen's \\\\\"editor\\\\\" \\\\$HOME/quillwen\" -- %F"));
    // Escaping runs in two steps: a quote becomes \" and then \\" once backslashes are doubled.
    // The C++ literal doubles each backslash again.
    EXPECT_TRUE(readAll(AppService(AppService::newFromSelection).files().first())
                    .contains("Exec=\"/opt/Quillwen's \\\\\"editor\\\\\" \\\\$HOME/qwed\" --selection"));
}

// "%" starts a field code in an Exec line: a path with one keeps it only doubled.
TEST_F(AppServiceTest, APercentSignInThePathIsDoubledInEveryExecLine) {
    AppService::setExecutableFolderForTesting(QStringLiteral("/opt/100% editor"));
    AppService(AppService::openFiles).set(true);
    const QStringList open = AppService(AppService::openFiles).files();
    EXPECT_TRUE(readAll(open.at(1)).contains("Exec=\"/opt/100%% editor/quillwen\" -- %F"));
    // This entry puts single quotes around the program where the previous one has double quotes;
    // the percent sign is doubled in both.
    EXPECT_TRUE(readAll(open.at(2)).contains("Exec='/opt/100%% editor/quillwen' -- %F"));
    AppService(AppService::openFiles).set(false);
}

TEST_F(AppServiceTest, AFileThatIsNotOursIsNeitherCountedNorTouched) {
    const AppService open(AppService::openFiles);
    const QString script = open.files().first();
    // The service has not been switched on yet, so its folder may be missing, and QFile doesn't
    // create folders.
    QDir().mkpath(QFileInfo(script).absolutePath());
    {
        QFile mine(script);
        ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
        mine.write("#!/bin/sh\necho the user's own\n");
    }
    EXPECT_FALSE(open.isOn());
    open.set(true);
    // set(true) has to step over the foreign file and still write the remaining ones, which is why
    // isOn() turns true below.
    EXPECT_EQ(readAll(script), "#!/bin/sh\necho the user's own\n");
    EXPECT_TRUE(open.isOn());  // the other file managers' files are ours
    open.set(false);
    EXPECT_EQ(readAll(script), "#!/bin/sh\necho the user's own\n");
    EXPECT_FALSE(open.isOn());
}

TEST_F(AppServiceTest, TurnedOnOnceAndAServiceSwitchedOffStaysOff) {
    AppService::turnOnFirstTime();
    EXPECT_TRUE(AppService(AppService::openFiles).isOn());
    EXPECT_TRUE(AppService(AppService::newFromSelection).isOn());
    // The stored flag, not the presence of files, must decide the second call; otherwise the
    // service switched off below would come back.
    EXPECT_TRUE(QSettings().value(QStringLiteral("ServicesTurnedOn")).toBool());
    AppService(AppService::openFiles).set(false);
    AppService::turnOnFirstTime();  // the next launch
    EXPECT_FALSE(AppService(AppService::openFiles).isOn());
    EXPECT_TRUE(AppService(AppService::newFromSelection).isOn());
}

TEST(DesktopEntry, PathsThatCannotBeWrittenSafelyAreRefused) {
    // Refusal is reported as an empty string, so a caller has to test for it before using the
    // result.
    EXPECT_EQ(shellQuoted(QStringLiteral("/a\nb")), QString());
    EXPECT_EQ(desktopExecArgument(QStringLiteral("/a\tb")), QString());
    EXPECT_EQ(desktopExecArgument(QStringLiteral("/usr/bin/qwed")), QStringLiteral("/usr/bin/qwed"));
    EXPECT_EQ(desktopExecArgument(QStringLiteral("/opt/100%/qwed")), QStringLiteral("/opt/100%%/qwed"));
    EXPECT_EQ(shellQuoted(QStringLiteral("it's")), QStringLiteral("'it'\\''s'"));
}

}  // namespace
}  // namespace qwed
