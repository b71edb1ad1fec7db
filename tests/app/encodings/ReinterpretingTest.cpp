/*
 * Tests what happens when a file is read again, opened or saved in an encoding the user picks.
 * Several tests open Czech text stored as Windows-1250 under the wrong encoding, repeat the
 * reading through a direct call, the File menu or the status bar, and compare the page text and
 * the document's fields with the right reading. The helper that opens the file also fills the
 * fixture's shared fields, so it has to run before a test uses them. Answers for sheets, panels
 * and alerts are set in the prompter before the action that asks for them.
 */
#include "WindowTestSupport.h"

#include "encodings/EncodingChoices.h"
#include "encodings/Reinterpreting.h"
#include "prompts/OptionsSheet.h"
#include "textfile/Charsets.h"
#include "textfile/EncodingDetector.h"
#include "textfile/TextFileCodec.h"
#include "window/StatusBarView.h"

#include <QComboBox>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <functional>
#include <set>

namespace qwed::test {
namespace {


// Windows code page 1250, not ISO 8859-2, whatever the name suggests: the two differ, for
// instance, in š, which is 0x9A here and 0xB9 there.
const TextEncoding latin2{Encodings::windowsCP1250, false};
// Windows-1252 has a character for every byte of the Czech sample, so the wrong reading succeeds
// instead of failing; ř, stored as 0xF8, comes out as ø.
const TextEncoding western{Encodings::windowsCP1252, false};

// Czech in Windows-1250, two lines with CR LF breaks: read as Windows-1252
// it is mojibake of the same length ("Pøíli¹ ¾luté kuøe...").
const QString czech = QStringLiteral(
    "P\u0159\u00EDli\u0161 \u017Elut\u00E9 ku\u0159e \u00FAp\u011Blo \u010F\u00E1belsk\u00E9 \u00F3dy.\n"
    "Druh\u00FD \u0159\u00E1dek s h\u00E1\u010Dky a \u010D\u00E1rkami.\n");

QByteArray bytesOf(const QString& text, const TextEncoding& encoding, LineEnding lineEnding) {
    const std::string bytes = TextFileCodec::encode(text.toStdU16String(), encoding, lineEnding);
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

// Decodes without the controller, to give the tests a separate expectation. Line breaks stay as
// they are in the bytes, and unreadable bytes become a marker that matches no sample text.
QString readingOf(const QByteArray& bytes, EncodingId id) {
    const auto text = Charsets::decode(id, std::string_view(bytes.constData(), size_t(bytes.size())));
    return text ? fromU16(*text) : QStringLiteral("<unreadable>");
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

class ReopenTest : public WindowTest {
protected:
    // The Czech file opened as Windows-1252, the caret at line 2, column 6.
    TextDocument* openMisread() {
        bytes = bytesOf(czech, latin2, LineEnding::crlf);
        path = writeFile(QStringLiteral("czech.txt"), bytes);
        TextDocument* doc = QCoro::waitFor(controller->open(QUrl::fromLocalFile(path), western));
        EXPECT_NE(doc, nullptr);
        // GoogleTest's ASSERT macros work only in functions returning void, so the failure is
        // recorded above and null is handed to the caller, which asserts on it before going on.
        if (!doc) return nullptr;
        EXPECT_EQ(doc->encoding, western);
        // The page holds line breaks as LF alone while the decoded bytes still have CR LF, so they
        // are folded before comparing.
        misread = readingOf(bytes, Encodings::windowsCP1252).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        EXPECT_EQ(pageText(doc), misread);
        const int caret = int(czech.indexOf(u'\n')) + 1 + 6;
        page(QStringLiteral("select"), {doc->id, caret, caret});
        return doc;
    }

    // The main selection's anchor and head.
    std::pair<int, int> selection(TextDocument* doc) {
        // Each range is a pair of anchor and head, and main is an index into the ranges. Without a
        // state the lookups fall through empty JSON values and give {-1, -1}, which no real caret
        // equals.
        const auto state = page(QStringLiteral("sessionState"), {doc->id});
        const QJsonObject object = state ? state->toObject() : QJsonObject();
        const QJsonArray ranges = object.value("ranges").toArray();
        const QJsonArray main = ranges.at(object.value("main").toInt()).toArray();
        return {main.at(0).toInt(-1), main.at(1).toInt(-1)};
    }

    // Waits for the whole task, questions included, so the answer must be set beforehand if the
    // document has unsaved edits.
    bool reopen(TextDocument* doc, const TextEncoding& encoding) {
        return QCoro::waitFor(controller->reinterpreting().reopen(doc, encoding));
    }

    QByteArray bytes;
    QString path;
    QString misread;
};

TEST_F(ReopenTest, UnmodifiedDocumentIsReadAgainKeepingCaretAndLineEnding) {
    TextDocument* doc = openMisread();
    ASSERT_NE(doc, nullptr);
    const int caret = int(czech.indexOf(u'\n')) + 1 + 6;
    ASSERT_TRUE(reopen(doc, latin2));
    EXPECT_TRUE(prompter.alerts.empty()) << "nothing to lose: no question";
    EXPECT_EQ(pageText(doc), czech);
    EXPECT_EQ(doc->encoding, latin2);
    EXPECT_EQ(doc->lineEnding, LineEnding(LineEnding::crlf));
    // The dirty state may settle only after reopen has returned, so it is polled rather than read
    // once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !doc->isDirty(); }, 5000));
    EXPECT_EQ(selection(doc), std::make_pair(caret, caret));

    // One undoable step; saving the reopened text gives back the file's bytes.
    page(QStringLiteral("command"), {"undo"});
    EXPECT_EQ(pageText(doc), misread);
    page(QStringLiteral("command"), {"redo"});
    EXPECT_EQ(pageText(doc), czech);
    EXPECT_TRUE(QCoro::waitFor(controller->save(doc)));
    EXPECT_EQ(readAll(path), bytes);
}

TEST_F(ReopenTest, ModifiedDocumentAsksFirstAndIsOneUndoableStep) {
    TextDocument* doc = openMisread();
    ASSERT_NE(doc, nullptr);
    typeInto(doc, 0, QStringLiteral("edit "));
    ASSERT_TRUE(QTest::qWaitFor([&] { return doc->textDirty; }, 5000));

    prompter.alertAnswers = {ScriptedPrompter::dismissed};
    EXPECT_FALSE(reopen(doc, latin2));
    ASSERT_EQ(prompter.alerts.size(), 1u);
    EXPECT_EQ(prompter.alerts[0].message, QStringLiteral("\u201Cczech.txt\u201D has unsaved changes."));
    EXPECT_EQ(prompter.alerts[0].buttons, (QStringList{"Cancel", "Reopen"}));
    EXPECT_EQ(pageText(doc), "edit " + misread) << "dismissed: the edits stay";
    EXPECT_EQ(doc->encoding, western);

    // The answer is an index into the buttons Cancel and Reopen, so 1 chooses Reopen.
    prompter.alertAnswers = {1};
    ASSERT_TRUE(reopen(doc, latin2));
    EXPECT_EQ(pageText(doc), czech);
    EXPECT_EQ(doc->encoding, latin2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !doc->isDirty(); }, 5000));
    // One undo has to bring back the typed text together with the wrong reading; as that differs
    // from the file, the document becomes dirty again.
    page(QStringLiteral("command"), {"undo"});
    EXPECT_EQ(pageText(doc), "edit " + misread);
    EXPECT_TRUE(QTest::qWaitFor([&] { return doc->textDirty; }, 5000));
}

TEST_F(ReopenTest, BytesWithoutMeaningInTheEncodingLeaveTheDocumentAlone) {
    // 0x9D means nothing in Windows-1252; in Windows-1250 it is "ť".
    const QString file = writeFile(QStringLiteral("odd.txt"), QByteArray("abc \x8A\x9D def\n"));
    TextDocument* doc = QCoro::waitFor(controller->open(QUrl::fromLocalFile(file), latin2));
    ASSERT_NE(doc, nullptr);
    const QString before = pageText(doc);
    EXPECT_FALSE(reopen(doc, western));
    // The document has no edits, so no question comes first and the single alert is the failure
    // itself.
    ASSERT_EQ(prompter.alerts.size(), 1u);
    EXPECT_EQ(prompter.alerts[0].message,
              QStringLiteral("The file \u201Codd.txt\u201D can\u2019t be read as Western (Windows Latin 1)."));
    EXPECT_EQ(pageText(doc), before);
    EXPECT_EQ(doc->encoding, latin2);
}

TEST_F(ReopenTest, FileMenuListsTheGuessesFirstThenEveryRegion) {
    TextDocument* doc = openMisread();
    ASSERT_NE(doc, nullptr);
    auto* menu = controller->window()->menuBar()->findChild<QMenu*>(QStringLiteral("reopenUsingEncodingMenu"));
    ASSERT_NE(menu, nullptr);
    controller->reinterpreting().fillMenu(menu);
    // The expected order comes from the same detector with the same bytes and limit, so this
    // checks where the guesses are placed, not how good they are.
    const std::vector<EncodingId> guesses = EncodingDetector::likelyEncodings(
        std::string_view(bytes.constData(), size_t(bytes.size())), qwed::Reinterpreting::guessCount);
    ASSERT_FALSE(guesses.empty());
    const QList<QAction*> actions = menu->actions();
    ASSERT_GT(actions.size(), qsizetype(guesses.size()));
    for (size_t i = 0; i < guesses.size(); ++i)
        EXPECT_EQ(actions[qsizetype(i)]->data().toULongLong(), guesses[i]) << i;
    EXPECT_TRUE(actions[qsizetype(guesses.size())]->isSeparator());
    QStringList regions;
    for (QAction* action : actions)
        if (action->menu()) regions << action->text();
    for (const char* region : {"Unicode", "Western", "Central European", "Cyrillic", "Japanese", "Korean"})
        EXPECT_TRUE(regions.contains(QString::fromLatin1(region))) << region;

    // Every encoding the codec reads is somewhere in the menu.
    std::set<EncodingId> listed;
    // A std::function, since a lambda held by auto cannot name itself and the region submenus need
    // the recursion. The set merges an encoding that is listed more than once.
    std::function<void(QMenu*)> collect = [&](QMenu* m) {
        for (QAction* action : m->actions()) {
            if (action->menu()) collect(action->menu());
            else if (!action->isSeparator()) listed.insert(action->data().toULongLong());
        }
    };
    collect(menu);
    for (EncodingId id : Encodings::supported()) EXPECT_TRUE(listed.count(id)) << Encodings::displayName(id);

    // Choosing Central European there reads the file again.
    QAction* choice = router->action(QStringLiteral("reopenUsingEncoding.%1").arg(Encodings::windowsCP1250));
    ASSERT_NE(choice, nullptr);
    choice->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return doc->encoding == latin2; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pageText(doc) == czech; }, 5000));
}

TEST_F(ReopenTest, StatusBarReinterpretAsAsksForTheEncodingInASheet) {
    TextDocument* doc = openMisread();
    ASSERT_NE(doc, nullptr);
    const QString wanted = encodingTitle(latin2);
    QStringList offered;
    // Plays the user inside the sheet: notes the offered titles and picks the wanted one. It holds
    // references to locals, so the sheet has to appear before the test ends.
    prompter.onOptions = [&](OptionsSheet* sheet) {
        auto* box = sheet->findChild<QComboBox*>(QStringLiteral("reinterpretEncoding"));
        if (!box) return false;
        for (int i = 0; i < box->count(); ++i) offered << box->itemText(i);
        box->setCurrentIndex(box->findText(wanted));
        return true;
    };
    QComboBox* popUp = controller->statusBar()->encodingPopUp();
    // The last entry leads to the sheet instead of naming an encoding. Setting the index from code
    // does not emit activated, which Qt keeps for user choices, so the signal is sent by hand.
    popUp->setCurrentIndex(popUp->count() - 1);
    Q_EMIT popUp->activated(popUp->count() - 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return doc->encoding == latin2; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pageText(doc) == czech; }, 5000));
    ASSERT_EQ(prompter.optionSheets.size(), 1u);
    EXPECT_EQ(prompter.optionSheets[0], QStringLiteral("Reinterpret \u201Cczech.txt\u201D as:"));
    EXPECT_TRUE(offered.contains(wanted));
    EXPECT_EQ(popUp->currentText(), wanted);
}

TEST_F(ReopenTest, OpenPanelReadsTheFilesInTheChosenEncoding) {
    const QByteArray file = bytesOf(czech, latin2, LineEnding::lf);
    const QString first = writeFile(QStringLiteral("one.txt"), file);
    prompter.openAnswers = {{first}};
    prompter.openEncodingAnswers = {encodingTitle(latin2)};
    QCoro::waitFor(controller->showOpenPanel());
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->documents().size() == 1; }, 5000));
    TextDocument* doc = controller->documents().first();
    EXPECT_EQ(prompter.lastOpenRequest.format.encodings.value(0), QStringLiteral("Automatic"));
    EXPECT_EQ(prompter.lastOpenRequest.format.encoding, 0);
    EXPECT_EQ(doc->encoding, latin2);
    EXPECT_EQ(pageText(doc), czech);

    // An encoding that cannot read the bytes opens nothing and says why.
    const QString bad = writeFile(QStringLiteral("bad.txt"), QByteArray("\xFF\xFE\x00"));
    // The byte 0xFF cannot occur in UTF-8, so reading in this forced encoding has to fail and give
    // null.
    EXPECT_EQ(QCoro::waitFor(controller->open(QUrl::fromLocalFile(bad), TextEncoding{Encodings::utf8, false})), nullptr);
    ASSERT_EQ(prompter.alerts.size(), 1u);
    EXPECT_EQ(prompter.alerts[0].message, QStringLiteral("The file \u201Cbad.txt\u201D couldn\u2019t be opened."));
    EXPECT_EQ(controller->documents().size(), 1);
}

TEST_F(ReopenTest, SaveAsWritesTheChosenEncodingAndLineEnding) {
    const QString source = writeFile(QStringLiteral("source.txt"), czech.toUtf8());
    TextDocument* doc = openPath(source);
    ASSERT_NE(doc, nullptr);
    const QString target = dir.filePath(QStringLiteral("target.txt"));

    // The panel offers the document's format first.
    prompter.saveAnswers = {std::nullopt};
    EXPECT_FALSE(QCoro::waitFor(controller->saveAs(doc)));
    // A reference into the prompter's last request, so these checks have to come before the next
    // save panel.
    const FormatChoices& offered = prompter.lastSaveRequest.format;
    EXPECT_EQ(offered.encodings.value(offered.encoding), QStringLiteral("Unicode (UTF-8)"));
    EXPECT_EQ(offered.lineEndings, (QStringList{"Unix (LF)", "Windows (CRLF)", "Classic Mac (CR)"}));
    EXPECT_EQ(offered.lineEnding, 0);

    prompter.saveAnswers = {target};
    prompter.saveEncodingAnswers = {encodingTitle(latin2)};
    prompter.saveLineEndingAnswers = {QStringLiteral("Windows (CRLF)")};
    ASSERT_TRUE(QCoro::waitFor(controller->saveAs(doc)));
    EXPECT_EQ(readAll(target), bytesOf(czech, latin2, LineEnding::crlf));
    EXPECT_EQ(doc->encoding, latin2);
    EXPECT_EQ(doc->lineEnding, LineEnding(LineEnding::crlf));
    EXPECT_FALSE(doc->formatDirty);

    // A format that cannot hold the text, refused: the document keeps its own.
    typeInto(doc, 0, QStringLiteral("\u65E5 "));
    ASSERT_TRUE(QTest::qWaitFor([&] { return doc->textDirty; }, 5000));
    prompter.saveAnswers = {dir.filePath(QStringLiteral("again.txt"))};
    // Neither the U+65E5 just typed nor Czech letters such as ř exist in Windows-1252, so the save
    // runs into the question answered below.
    prompter.saveEncodingAnswers = {encodingTitle(western)};
    prompter.alertAnswers = {1};  // not as UTF-8 either
    EXPECT_FALSE(QCoro::waitFor(controller->saveAs(doc)));
    EXPECT_EQ(doc->encoding, latin2);
    // A refused save must leave the document tied to its earlier file, and write nothing.
    EXPECT_EQ(doc->filePath(), target);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("again.txt"))));
}

}  // namespace
}  // namespace qwed::test
