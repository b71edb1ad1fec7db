#include "WindowTestSupport.h"

#include "session/Session.h"

#include <QLabel>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <csignal>

namespace qwed::test {
namespace {

class PageRecoveryTest : public WindowTest {
protected:
    void SetUp() override {
        Session::setFolderForTesting(dir.filePath("Session"));
        WindowTest::SetUp();
    }
    void TearDown() override {
        WindowTest::TearDown();
        Session::setFolderForTesting(QString());
    }
    void killPage() {
        const qint64 pid = controller->bridge()->webView()->page()->renderProcessPid();
        ASSERT_GT(pid, 0);
        ::kill(pid_t(pid), SIGKILL);
    }
};

// The page dies while two documents have unsaved edits: a new page comes up
// with every buffer rebuilt from what the last session save wrote.
TEST_F(PageRecoveryTest, ADeadPageComesBackWithEveryDocument) {
    TextDocument* clean = openPath(writeFile("clean.txt", "as on disk\n"));
    TextDocument* edited = openPath(writeFile("edited.txt", "disk\n"));
    TextDocument* untitled = controller->newUntitled();
    typeInto(edited, 0, "typed ");
    typeInto(untitled, 0, "a note");
    page("select", {edited->id, 2, 4});
    ASSERT_TRUE(QTest::qWaitFor([&] { return edited->textDirty && untitled->textDirty; }, 5000));
    QCoro::waitFor(controller->saveSession(true));
    controller->select(edited);

    bool restarted = false;
    QObject::connect(controller->bridge(), &EditorBridge::pageRestarted, [&] { restarted = true; });
    killPage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return restarted && controller->bridge()->isReady(); }, 30000));

    EXPECT_EQ(pageText(clean), "as on disk\n");
    EXPECT_EQ(pageText(edited), "typed disk\n");
    EXPECT_EQ(pageText(untitled), "a note");
    EXPECT_FALSE(clean->isDirty());
    EXPECT_TRUE(edited->textDirty);
    EXPECT_TRUE(untitled->textDirty);
    EXPECT_EQ(controller->current(), edited);
    const auto state = page("sessionState", {edited->id});
    ASSERT_TRUE(state && state->isObject());
    EXPECT_EQ(state->toObject().value("ranges").toArray().at(0).toArray(), (QJsonArray{2, 4}));
    // The page shows the current document and takes typing again.
    typeInto(edited, 0, "more ");
    EXPECT_EQ(pageText(edited), "more typed disk\n");
    EXPECT_EQ(prompter.notices.size(), 1u);
    EXPECT_TRUE(prompter.alerts.empty());

    // Saving writes what the page now holds, and the saved state is clean.
    EXPECT_TRUE(QCoro::waitFor(controller->save(edited)));
    QFile written(edited->filePath());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "more typed disk\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !edited->textDirty; }, 5000));
}

// Edits made after the last session write die with the page. The document
// then shows its file's text but stays unsaved, so the next session write
// and the close question still treat it as unsaved work.
TEST_F(PageRecoveryTest, ADocumentWhoseEditsDiedWithThePageStaysUnsaved) {
    TextDocument* doc = openPath(writeFile("late.txt", "disk\n"));
    QCoro::waitFor(controller->saveSession(true));
    typeInto(doc, 0, "too late ");
    ASSERT_TRUE(QTest::qWaitFor([&] { return doc->textDirty; }, 5000));

    bool restarted = false;
    QObject::connect(controller->bridge(), &EditorBridge::pageRestarted, [&] { restarted = true; });
    killPage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return restarted && controller->bridge()->isReady(); }, 30000));
    EXPECT_EQ(pageText(doc), "disk\n");
    QTest::qWait(200);
    EXPECT_TRUE(doc->textDirty);
    QCoro::waitFor(controller->saveSession(false));
    const auto contents = Session::read();
    ASSERT_TRUE(contents && contents->documents.size() == 1);
    EXPECT_TRUE(contents->documents.first().unsaved.has_value());
}

// A document saved after the last session write comes back as saved, not
// with the older unsaved text the session still remembered.
TEST_F(PageRecoveryTest, ADocumentSavedSinceTheLastSessionWriteComesBackAsSaved) {
    TextDocument* doc = openPath(writeFile("saved.txt", "one\n"));
    typeInto(doc, 0, "old ");
    ASSERT_TRUE(QTest::qWaitFor([&] { return doc->textDirty; }, 5000));
    QCoro::waitFor(controller->saveSession(true));
    typeInto(doc, 0, "newer ");
    ASSERT_TRUE(QCoro::waitFor(controller->save(doc)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !doc->textDirty; }, 5000));

    bool restarted = false;
    QObject::connect(controller->bridge(), &EditorBridge::pageRestarted, [&] { restarted = true; });
    killPage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return restarted && controller->bridge()->isReady(); }, 30000));
    EXPECT_EQ(pageText(doc), "newer old one\n");
    EXPECT_FALSE(doc->isDirty());
}

// Ctrl+wheel zooms the application, never the page on its own.
TEST_F(PageRecoveryTest, CtrlWheelZoomsThroughTheApplication) {
    openPath(writeFile("zoom.txt", "z\n"));
    controller->window()->show();
    const int before = controller->settings().zoom;
    QWidget* target = controller->bridge()->webView()->focusProxy();
    if (!target) target = controller->bridge()->webView();
    const QPointF at(20, 20);
    QWheelEvent up(at, target->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &up);
    EXPECT_GT(controller->settings().zoom, before);
    QWheelEvent down(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::ControlModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &down);
    QApplication::sendEvent(target, &down);
    EXPECT_LT(controller->settings().zoom, before);
    EXPECT_DOUBLE_EQ(controller->bridge()->webView()->page()->zoomFactor(), 1.0);
    controller->actualSize();
}


// The page dies more often than it is brought back: the window says so in
// its place, Save writes each document's text as last stored, and a
// document whose latest changes went with the page says why it cannot.
TEST_F(PageRecoveryTest, APageThatCannotBeBroughtBackSaysSoAndSaveStillWorks) {
    TextDocument* stored = openPath(writeFile("stored.txt", "disk\n"));
    typeInto(stored, 0, "typed ");
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored->textDirty; }, 5000));
    QCoro::waitFor(controller->saveSession(true));
    TextDocument* unstored = openPath(writeFile("unstored.txt", "as it was\n"));
    controller->window()->show();

    bool gaveUp = false;
    QObject::connect(controller->bridge(), &EditorBridge::gaveUp, [&] { gaveUp = true; });
    while (!gaveUp) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller->bridge()->isReady(); }, 30000));
        if (!controller->bridge()->isReady()) break;
        // Edits that die with each page: never stored anywhere.
        typeInto(unstored, 0, "lost ");
        ASSERT_TRUE(QTest::qWaitFor([&] { return unstored->textDirty; }, 5000));
        killPage();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->bridge()->isReady(); }, 10000));
        QTest::qWait(0);
    }
    ASSERT_TRUE(controller->bridge()->hasGivenUp());

    QWidget* gone = controller->window()->findChild<QWidget*>("pageGone");
    ASSERT_NE(gone, nullptr) << "the editor area just went blank";
    EXPECT_TRUE(gone->isVisible());
    QStringList shown;
    for (QLabel* label : gone->findChildren<QLabel*>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        shown << label->text();
    }
    EXPECT_TRUE(shown.join(" ").contains("can\u2019t be brought back")) << shown.join(" ").toStdString();
    EXPECT_TRUE(shown.join(" ").contains("Quit keeps them")) << shown.join(" ").toStdString();

    prompter.alerts.clear();
    EXPECT_TRUE(QCoro::waitFor(controller->save(stored)));
    QFile file(stored->filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "typed disk\n");
    EXPECT_FALSE(stored->isDirty());
    EXPECT_TRUE(prompter.alerts.empty());

    EXPECT_FALSE(QCoro::waitFor(controller->save(unstored)));
    ASSERT_EQ(prompter.alerts.size(), 1u);
    EXPECT_TRUE(prompter.alerts[0].informativeText.contains("latest changes went with it"));
    QFile untouched(unstored->filePath());
    ASSERT_TRUE(untouched.open(QIODevice::ReadOnly));
    EXPECT_EQ(untouched.readAll(), "as it was\n");
}

}  // namespace
}  // namespace qwed::test
