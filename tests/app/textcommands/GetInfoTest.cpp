/*
 * Runs the getInfo command on documents in different states and compares the rows of the sheet
 * with the expected ones. The command ends in an alert that the test prompter records; shownRows
 * turns its details into pairs, from which labels and value pick what a test needs. Alerts add up
 * within a test, so the newest one is read after each command. The last test calls the formatting
 * functions directly, because locale and mode bits are easier to vary there.
 */
#include "TextCommandsTestSupport.h"

#include "common/Icons.h"
#include "textcommands/GetInfo.h"
#include "transforms/TextStats.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <unistd.h>

namespace qwed::test {
namespace {

using GetInfoSheet = TextCommandsTest;

// The rows the sheet showed, as label and value.
std::vector<std::pair<QString, QString>> shownRows(const AlertRequest& alert) {
    std::vector<std::pair<QString, QString>> rows;
    for (const auto& [label, value] : alert.details) rows.emplace_back(label, value);
    return rows;
}
// Keeps the order of the rows, so comparing with a list checks their sequence as well as their
// presence.
QStringList labels(const std::vector<std::pair<QString, QString>>& rows) {
    QStringList result;
    for (const auto& row : rows) result << row.first;
    return result;
}
// The first row with the label wins. A missing row gives a text of its own, so it cannot be
// mistaken for a row whose value is empty.
QString value(const std::vector<std::pair<QString, QString>>& rows, const QString& label) {
    for (const auto& row : rows)
        if (row.first == label) return row.second;
    return QStringLiteral("<no row>");
}

TEST_F(GetInfoSheet, DescribesASavedFile) {
    // 7 + 1 + 5 + 1 = 14 bytes, and as many characters since all are ASCII. The closing line feed
    // does not begin a third line, so the sheet counts 2.
    const QString path = writeFile("notes.txt", "one two\nthree\n");
    // Set explicitly because the mode of a new file depends on the user's umask; these flags make
    // 644.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                    QFileDevice::ReadOther);
    TextDocument* doc = openPath(path);
    ASSERT_NE(doc, nullptr);
    runCommand("getInfo");
    ASSERT_EQ(prompter.alerts.size(), 1u);
    EXPECT_EQ(prompter.alerts[0].message, "notes.txt");
    const auto rows = shownRows(prompter.alerts[0]);
    QStringList expected{"Path:", "Size on disk:", "Created:", "Modified:", "Permissions:", "Type:",
                         "Encoding:", "Line endings:", "Status:", "Document:"};
    // Some file systems keep no birth time; the row is left out there.
    if (!QFileInfo(path).birthTime().isValid()) expected.removeAll("Created:");
    EXPECT_EQ(labels(rows), expected);
    EXPECT_EQ(value(rows, "Path:"), tildePath(path));
    // Compares just the exact byte count at the end and leaves the rounded size before it open.
    EXPECT_TRUE(value(rows, "Size on disk:").endsWith(" (14 bytes)")) << value(rows, "Size on disk:").toStdString();
    EXPECT_EQ(value(rows, "Permissions:"), "rw-r--r--  (644)");
    EXPECT_EQ(value(rows, "Type:"), "Text");
    EXPECT_EQ(value(rows, "Line endings:"), "Unix (LF)");
    EXPECT_EQ(value(rows, "Status:"), "Saved");
    EXPECT_EQ(value(rows, "Document:"), "14 characters, 3 words, 2 lines");
}

TEST_F(GetInfoSheet, StatusLockAndReadOnlyFiles) {
    const QString path = writeFile("fixed.txt", "text");
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    TextDocument* doc = openPath(path);
    ASSERT_NE(doc, nullptr);
    // The lock belongs to the open document, not to the file. It therefore shows under Status,
    // while the missing write permission shows under Permissions.
    doc->isLocked = true;
    runCommand("getInfo");
    const auto rows = shownRows(prompter.alerts.back());
    if (::geteuid() != 0)  // the superuser may write anything
        EXPECT_EQ(value(rows, "Permissions:"), "r--r--r--  (444)  (read-only)");
    EXPECT_EQ(value(rows, "Status:"), "Saved, Locked");

    // Lifted so that the next status speaks about the edit alone, without the "Locked" part.
    doc->isLocked = false;
    typeInto(doc, 0, "more ");
    runCommand("getInfo");
    EXPECT_EQ(value(shownRows(prompter.alerts.back()), "Status:"), "Unsaved changes");
}

TEST_F(GetInfoSheet, AnUntitledDocumentHasNoFileRows) {
    controller->newUntitled(QStringLiteral("hello world"));
    runCommand("getInfo");
    const auto rows = shownRows(prompter.alerts.back());
    EXPECT_EQ(labels(rows), (QStringList{"Path:", "Type:", "Encoding:", "Line endings:", "Status:", "Document:"}));
    EXPECT_EQ(value(rows, "Path:"), "Not saved");
    // The nouns do not follow the number: a single line is still written as "1 lines".
    EXPECT_EQ(value(rows, "Document:"), "11 characters, 2 words, 1 lines");
}

TEST_F(GetInfoSheet, ADeletedFileKeepsItsPathButLosesItsFileRows) {
    const QString path = writeFile("gone.txt", "text");
    TextDocument* doc = openPath(path);
    ASSERT_NE(doc, nullptr);
    // Deleted while the document is open. Size, dates and permissions come from the disk and drop
    // out, whereas encoding and text are still known from the document.
    QFile::remove(path);
    runCommand("getInfo");
    const auto rows = shownRows(prompter.alerts.back());
    EXPECT_EQ(value(rows, "Path:"), tildePath(path));
    EXPECT_EQ(labels(rows), (QStringList{"Path:", "Type:", "Encoding:", "Line endings:", "Status:", "Document:"}));
}

TEST_F(GetInfoSheet, TheSelectionRowCountsRanges) {
    struct Case {
        const char* name;
        Selection selection;
        QString expected;  // empty: no row
    };
    // Ranges are start and end offsets with the end excluded. Three of them give 3 + 3 + 5 = 13
    // characters, and each counts its own line, so the sum is 3 lines although the text has just
    // one.
    const std::vector<Case> cases = {
        {"nothing selected", {}, {}},
        {"one range", {{0, 3}}, "3 characters, 1 words, 1 lines"},
        {"three ranges", {{0, 3}, {4, 7}, {8, 13}}, "13 characters, 3 words, 3 lines in 3 ranges"},
    };
    TextDocument* doc = openText("one two three");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The empty case is sent as a caret at offset 0, a range of no length, which must not
        // produce a Selection row.
        select(doc, c.selection.empty() ? Selection{{0, 0}} : c.selection);
        runCommand("getInfo");
        const auto rows = shownRows(prompter.alerts.back());
        if (c.expected.isEmpty()) EXPECT_FALSE(labels(rows).contains("Selection:"));
        else EXPECT_EQ(value(rows, "Selection:"), c.expected);
    }
}

TEST_F(GetInfoSheet, TheIconIsTheFilesKindOrTheEditorsOwn) {
    setUpIcons();
    // QIcon has no comparison operator, so two icons count as equal when they draw the same 48 by
    // 48 pixels.
    const auto image = [](const QIcon& icon) { return icon.pixmap(48, 48).toImage(); };
    const QIcon editorIcon = applicationIcon();
    ASSERT_FALSE(editorIcon.isNull()) << "the editor's icon is built in";

    controller->newUntitled(QStringLiteral("draft"));
    runCommand("getInfo");
    EXPECT_EQ(image(prompter.alerts.back().icon), image(editorIcon));

    const QString script = writeFile("tool.py", "#!/usr/bin/env python3\nprint(1)\n");
    ASSERT_NE(openPath(script), nullptr);
    runCommand("getInfo");
    const QIcon shown = prompter.alerts.back().icon;
    ASSERT_FALSE(shown.isNull());
    EXPECT_NE(image(shown), image(editorIcon));
    const QMimeType kind = QMimeDatabase().mimeTypeForFile(script);
    // Which icons exist depends on the desktop theme of the machine, so the name is only checked
    // where the theme has one for this type.
    if (QIcon::hasThemeIcon(kind.iconName()) || QIcon::hasThemeIcon(kind.genericIconName()))
        EXPECT_TRUE(shown.name() == kind.iconName() || shown.name() == kind.genericIconName()) << shown.name().toStdString();

    // A file that is gone still shows the icon its name suggests.
    QFile::remove(script);
    EXPECT_EQ(image(fileKindIcon(script)), image(shown));
}

TEST_F(GetInfoSheet, NumbersFollowTheLocale) {
    // The leading 0100000 is the file type that stat stores beside the permissions; only the
    // lowest nine bits are shown.
    EXPECT_EQ(GetInfo::permissionString(0100644), "rw-r--r--  (644)");
    // One octal digit per group: 7 is rwx, 5 is r-x and 1 is --x.
    EXPECT_EQ(GetInfo::permissionString(0751), "rwxr-x--x  (751)");
    TextStats stats;
    stats.characters = 1234567;
    stats.words = 1000;
    stats.lines = 12;
    EXPECT_EQ(GetInfo::describe(stats, QLocale(QLocale::English, QLocale::UnitedStates)),
              "1,234,567 characters, 1,000 words, 12 lines");
    // The locale changes the separator between groups of digits, while the words stay English. 12
    // is too short to need one.
    EXPECT_EQ(GetInfo::describe(stats, QLocale(QLocale::German, QLocale::Germany)),
              "1.234.567 characters, 1.000 words, 12 lines");
}

}  // namespace
}  // namespace qwed::test
