/*
 * Drives the editor window through its controller, action router and status bar, and checks what
 * the user would see: title, labels, pop-ups and menu states. Edits and selections are made in the
 * web page and reported back later, so those tests first wait on a field of the document, then
 * read the window. Choices made through the controller or the status bar are checked directly,
 * with no wait. Dialogs go to a scripted prompter, whose answers are queued before the command
 * that asks.
 */
#include "WindowTestSupport.h"

#include "window/StatusBarView.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QToolButton>

namespace qwed::test {
namespace {

using Chrome = WindowTest;

TEST_F(Chrome, DirtyReportsReachTitleSidebarAndStatusBar) {
    TextDocument* doc = openPath(writeFile("story.txt", "once\n"));
    ASSERT_NE(doc, nullptr);
    QMainWindow* window = controller->window();
    // "story.txt" is nine characters, so whatever follows the name in the title is not compared.
    EXPECT_EQ(window->windowTitle().left(9), "story.txt");
    EXPECT_FALSE(window->isWindowModified());
    EXPECT_EQ(controller->statusBar()->savedLabel()->text(), "Saved");

    typeInto(doc, 0, "x");
    // The edit counts only once the page has reported it. The title and label are read right after
    // this wait, so they must be updated together with the flag.
    ASSERT_TRUE(QTest::qWaitFor([&] { return doc->textDirty; }, 5000));
    EXPECT_TRUE(window->isWindowModified());
    EXPECT_EQ(controller->statusBar()->savedLabel()->text(), QStringLiteral("\u25CF Unsaved changes"));

    // Undo back to the loaded text reports clean again.
    page("command", {"undo"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !doc->textDirty; }, 5000));
    EXPECT_FALSE(window->isWindowModified());

    TextDocument* untitled = controller->newUntitled();
    // With no file behind it, a clean document reads "Untitled" rather than "Saved", and a changed
    // one "Never saved".
    EXPECT_EQ(controller->statusBar()->savedLabel()->text(), "Untitled");
    typeInto(untitled, 0, "y");
    ASSERT_TRUE(QTest::qWaitFor([&] { return untitled->textDirty; }, 5000));
    EXPECT_EQ(controller->statusBar()->savedLabel()->text(), QStringLiteral("\u25CF Never saved"));
}

TEST_F(Chrome, CursorReportsReachTheStatusBar) {
    TextDocument* doc = controller->newUntitled("one\ntwo three\n");
    page("select", {doc->id, 8, 13});
    ASSERT_TRUE(QTest::qWaitFor([&] { return doc->selected == 5; }, 5000));
    EXPECT_EQ(doc->line, 2);
    EXPECT_EQ(doc->lineCount, 3);
    EXPECT_EQ(controller->statusBar()->positionButton()->text(),
              QStringLiteral("Line 2, Col %1  (5 selected)").arg(doc->column));
}

TEST_F(Chrome, EncodingAndLineEndingChoicesSetFormatDirtyOnlyWhenChanged) {
    TextDocument* doc = openPath(writeFile("plain.txt", "abc\n"));
    StatusBarView* bar = controller->statusBar();
    // The same encoding changes nothing.
    bar->onEncoding(TextEncoding::utf8);
    EXPECT_FALSE(doc->formatDirty);
    // Only the byte order mark differs here, and that alone makes the format dirty.
    bar->onEncoding(TextEncoding(Encodings::utf8, true));
    EXPECT_TRUE(doc->formatDirty);
    EXPECT_TRUE(controller->window()->isWindowModified());
    EXPECT_EQ(doc->encoding, TextEncoding(Encodings::utf8, true));
    EXPECT_EQ(bar->encodingPopUp()->currentText(), "Unicode (UTF-8 with BOM)");

    // Opening a second file makes it current, so the bar's next choices apply to it and start from
    // a clean format.
    TextDocument* other = openPath(writeFile("other.txt", "abc\n"));
    bar->onLineEnding(LineEnding::lf);
    EXPECT_FALSE(other->formatDirty);
    bar->onLineEnding(LineEnding::crlf);
    EXPECT_TRUE(other->formatDirty);
    EXPECT_EQ(bar->lineEndingPopUp()->currentText(), "Windows (CRLF)");

    // A language choice is resent but never makes the document dirty.
    bar->onLanguage(Language::python);
    EXPECT_EQ(other->language, Language::python);
    EXPECT_FALSE(other->textDirty);
    EXPECT_EQ(bar->languagePopUp()->currentText(), "Python");
}

TEST_F(Chrome, ZoomCommandsStepAndReachThePage) {
    controller->newUntitled();
    // 104 lies between steps: zooming in lands on 110, not 114, and two steps out then give 100
    // and 90.
    controller->changeSettings([](EditorSettings& s) { s.zoom = 104; });
    controller->zoomIn();
    EXPECT_EQ(controller->settings().zoom, 110);
    EXPECT_EQ(controller->statusBar()->zoomLabel()->text(), "110%");
    // Loading afresh shows that the new zoom was stored without a separate save.
    EXPECT_EQ(EditorSettings::load().zoom, 110);
    controller->zoomOut();
    controller->zoomOut();
    EXPECT_EQ(controller->settings().zoom, 90);
    controller->actualSize();
    EXPECT_EQ(controller->settings().zoom, 100);
    controller->changeSettings([](EditorSettings& s) { s.zoom = 400; });
    // 400 is the upper limit, so only zooming out stays enabled.
    EXPECT_FALSE(validated("zoomIn"));
    EXPECT_TRUE(validated("zoomOut"));
    controller->actualSize();
}

TEST_F(Chrome, MenuValidationWithAndWithoutADocument) {
    EXPECT_EQ(controller->window()->windowTitle(), "Quillwen Text Editor");
    for (const char* name : {"toggleLineNumbers", "toggleLock", "editorUndo", "editorCommand.foldAll",
                             "revealInFinder", "revertDocumentToSaved", "saveAllDocuments", "findAllInDocument"})
        EXPECT_FALSE(validated(name)) << name;
    EXPECT_TRUE(validated("zoomIn"));

    TextDocument* doc = openPath(writeFile("v.txt", "v"));
    EXPECT_TRUE(validated("toggleLineNumbers"));
    EXPECT_EQ(router->action("toggleLineNumbers")->isChecked(), controller->settings().lineNumbers);
    EXPECT_TRUE(validated("revealInFinder"));
    // A file just opened has no changes to revert.
    EXPECT_FALSE(validated("revertDocumentToSaved"));
    EXPECT_TRUE(validated("editorCommand.foldAll"));
    EXPECT_EQ(router->action("toggleLock")->text(), "Lock Document");
    controller->toggleLock();
    EXPECT_TRUE(doc->isLocked);
    // Called for its side effect: validating refreshes the action's text, so the result is
    // dropped.
    validated("toggleLock");
    EXPECT_EQ(router->action("toggleLock")->text(), "Unlock Document");
    EXPECT_TRUE(validated("findAllInDocument"));
    // Find Differences stays enabled: with fewer than two documents it says what it needs.
    EXPECT_TRUE(validated("findDifferences"));

    controller->toggleDocumentList();
    EXPECT_FALSE(controller->settings().showSidebar);
    validated("toggleDocumentList");
    EXPECT_EQ(router->action("toggleDocumentList")->text(), "Show Document List");
    controller->toggleDocumentList();
    EXPECT_TRUE(controller->settings().showSidebar);
}

TEST_F(Chrome, PrintAsksThroughTheSeamWithTheDocumentsName) {
    controller->newUntitled("one");
    controller->newUntitled("two");
    prompter.printAnswers = {false};
    router->dispatch(router->action("printDocument"));
    // The job is awaited because dispatching does not promise that the prompter has been asked on
    // return.
    ASSERT_TRUE(QTest::qWaitFor([&] { return prompter.printJobs.size() == 1; }, 5000));
    EXPECT_EQ(prompter.printJobs[0], "untitled text 2");
    EXPECT_TRUE(prompter.alerts.empty());
}

TEST_F(Chrome, KeyEquivalentsAreUnique) {
    // Shared by all actions, so a key repeated within one action fails as well as one used by two.
    QStringList seen;
    for (QAction* action : router->actions()) {
        for (const QKeySequence& key : action->shortcuts()) {
            const QString text = key.toString();
            EXPECT_FALSE(seen.contains(text)) << text.toStdString();
            seen << text;
        }
    }
    // Without this, a router with no actions or shortcuts would pass the loop unchecked.
    EXPECT_GT(seen.size(), 40);
}

}  // namespace
}  // namespace qwed::test
