// Saving and the session while their files are still being written: the
// writer is held (its seam), the user goes on, then the writer is let go.
#include "WindowTestSupport.h"

#include "session/Session.h"
#include "shell/AppDelegate.h"
#include "textfile/FileIO.h"
#include "writing/WriteQueue.h"

#include <QSettings>
#include <cerrno>

namespace qwed::test {
namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// A task started now and watched to its end.
struct Started {
    bool done = false;
    bool result = false;
};

class WritesInFlight : public SessionWindowTest {
protected:
    void TearDown() override {
        WriteQueue::shared().release();
        FileIO::setFaultHook(nullptr);
        SessionWindowTest::TearDown();
    }

    static void hold() { WriteQueue::shared().hold(); }
    // Waits until `count` writes are waiting at the hold.
    static bool held(int count = 1) {
        return QTest::qWaitFor([&] { return WriteQueue::shared().heldJobs() >= count; }, 10000);
    }
    static void release() { WriteQueue::shared().release(); }

    std::shared_ptr<Started> startSave(MainWindowController* window, TextDocument* doc) {
        auto started = std::make_shared<Started>();
        [](MainWindowController* w, TextDocument* d, std::shared_ptr<Started> s) -> QCoro::Task<void> {
            s->result = co_await w->save(d);
            s->done = true;
        }(window, doc, started);
        return started;
    }
    static bool finished(const std::shared_ptr<Started>& started) {
        return QTest::qWaitFor([&] { return started->done; }, 20000);
    }

    // Dirty as the page sees it now, after every report it sent.
    bool pageSaysDirty(TextDocument* doc) {
        const auto state = page("sessionState", {doc->id});
        return state && state->toObject().contains("text");
    }

    TextDocument* editedFile(const QString& name, const QByteArray& disk, const QString& typed) {
        TextDocument* doc = openPath(writeFile(name, disk));
        typeInto(doc, 0, typed);
        EXPECT_TRUE(QTest::qWaitFor([&] { return doc->textDirty; }, 5000));
        return doc;
    }

    // The unsaved text the session on disk holds for the file, if any.
    static std::optional<QString> sessionText(const QString& path) {
        const auto contents = Session::read();
        if (!contents) return std::nullopt;
        for (const Session::Entry& entry : contents->documents)
            if (entry.path == path && entry.unsaved) return Session::readUnsaved(*entry.unsaved);
        return std::nullopt;
    }

    void settle() {
        QCoro::waitFor(controller->finishWrites());
        QTest::qWait(100);  // a session rewrite asked for meanwhile starts
        QCoro::waitFor(controller->finishWrites());
    }
};

// What the file gets is the text as it was when Save was chosen; typing and
// format changes made while it is written stay unsaved.
TEST_F(WritesInFlight, ChangesMadeDuringAWriteStayUnsaved) {
    TextDocument* doc = editedFile("edit.txt", "one\n", "A ");
    const QString path = doc->filePath();
    hold();
    auto save = startSave(controller.get(), doc);
    ASSERT_TRUE(held());
    typeInto(doc, 0, "B ");
    doc->lineEnding = LineEnding::crlf;
    doc->formatDirty = true;
    EXPECT_EQ(readAll(path), "one\n") << "nothing is written while the writer is held";
    release();
    ASSERT_TRUE(finished(save));
    EXPECT_TRUE(save->result);
    EXPECT_EQ(readAll(path), "A one\n");
    EXPECT_TRUE(pageSaysDirty(doc));
    EXPECT_TRUE(doc->textDirty);
    EXPECT_TRUE(doc->formatDirty) << "the file does not have the line ending chosen meanwhile";

    // The session keeps the newer text; the next save takes everything.
    QCoro::waitFor(controller->saveSession(true));
    EXPECT_EQ(sessionText(path), "B A one\n");
    EXPECT_TRUE(QCoro::waitFor(controller->save(doc)));
    EXPECT_EQ(readAll(path), "B A one\r\n");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !doc->textDirty; }, 5000));
    EXPECT_FALSE(doc->formatDirty);
}

// A second Save while the first is on its way waits for it: the first one's
// completion never marks the second one's text as saved.
TEST_F(WritesInFlight, ASecondSaveWaitsForTheFirst) {
    TextDocument* doc = editedFile("twice.txt", "base\n", "1 ");
    const QString path = doc->filePath();
    hold();
    auto first = startSave(controller.get(), doc);
    ASSERT_TRUE(held());
    typeInto(doc, 0, "2 ");
    auto second = startSave(controller.get(), doc);
    QTest::qWait(200);
    EXPECT_EQ(WriteQueue::shared().heldJobs(), 1) << "the second text is taken only after the first is written";

    // The first write fails; the second must not be taken as saved by it.
    static int calls;
    calls = 0;
    FileIO::setFaultHook([](FileIO::Step step, const std::filesystem::path&) {
        return step == FileIO::Step::rename && calls++ == 0 ? EIO : 0;
    });
    prompter.alerts.clear();
    release();
    ASSERT_TRUE(finished(first));
    EXPECT_FALSE(first->result);
    ASSERT_EQ(prompter.alerts.size(), 1u);
    EXPECT_EQ(prompter.alerts[0].message, "The document \u201Ctwice.txt\u201D couldn\u2019t be saved.");
    EXPECT_EQ(prompter.alerts[0].informativeText, QString::fromLocal8Bit(strerror(EIO)));
    ASSERT_TRUE(finished(second));
    EXPECT_TRUE(second->result);
    EXPECT_EQ(readAll(path), "2 1 base\n");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !doc->textDirty; }, 5000));
    EXPECT_FALSE(pageSaysDirty(doc));
}

// A write that fails leaves everything unsaved, also after the page had time
// to report, and the session keeps the text.
TEST_F(WritesInFlight, AFailedWriteMarksNothingSaved) {
    TextDocument* doc = editedFile("fails.txt", "kept\n", "lost? ");
    const QString path = doc->filePath();
    FileIO::setFaultHook([](FileIO::Step step, const std::filesystem::path&) {
        return step == FileIO::Step::sync ? ENOSPC : 0;
    });
    prompter.alerts.clear();
    EXPECT_FALSE(QCoro::waitFor(controller->save(doc)));
    FileIO::setFaultHook(nullptr);
    ASSERT_EQ(prompter.alerts.size(), 1u);
    EXPECT_EQ(prompter.alerts[0].informativeText, QString::fromLocal8Bit(strerror(ENOSPC)));
    EXPECT_EQ(readAll(path), "kept\n");
    EXPECT_TRUE(pageSaysDirty(doc));
    EXPECT_TRUE(doc->textDirty);
    QCoro::waitFor(controller->saveSession(true));
    EXPECT_EQ(sessionText(path), "lost? kept\n");
}

// Closing a document whose text is being written: "Don't Save" closes it at
// once and the write still ends whole; "Save" waits for it and saves what
// was typed since.
TEST_F(WritesInFlight, ClosingDuringAWrite) {
    for (int answer : {2, 0}) {
        SCOPED_TRACE(answer == 2 ? "Don't Save" : "Save");
        const QString name = QStringLiteral("close%1.txt").arg(answer);
        TextDocument* doc = editedFile(name, "file\n", "first ");
        const QString path = doc->filePath();
        QPointer<TextDocument> watched = doc;
        hold();
        auto save = startSave(controller.get(), doc);
        ASSERT_TRUE(held());
        typeInto(doc, 0, "second ");
        prompter.alerts.clear();
        prompter.alertAnswers = {answer};
        bool closed = false;
        [](MainWindowController* w, TextDocument* d, bool& c) -> QCoro::Task<void> {
            co_await w->closeDocument(d);
            c = true;
        }(controller.get(), doc, closed);
        if (answer == 2) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return closed; }, 5000)) << "Don't Save waits for nothing";
            EXPECT_FALSE(controller->documents().contains(watched.data()));
        }
        release();
        ASSERT_TRUE(finished(save));
        EXPECT_TRUE(save->result);
        ASSERT_TRUE(QTest::qWaitFor([&] { return closed; }, 10000));
        EXPECT_EQ(prompter.alerts.size(), 1u);
        EXPECT_EQ(readAll(path), answer == 2 ? "first file\n" : "second first file\n");
        settle();
        QCoro::waitFor(controller->saveSession(true));
        EXPECT_EQ(sessionText(path), std::nullopt) << "a closed document's text stays out of the session";
    }
}

// The session collected a text, then a newer one was saved while that session
// write was still on its way: the session must not keep the older text.
TEST_F(WritesInFlight, ASessionWrittenDuringASaveNeverKeepsTheOlderText) {
    TextDocument* doc = editedFile("race.txt", "disk\n", "older ");
    const QString path = doc->filePath();
    hold();
    bool sessionDone = false;
    [](MainWindowController* w, bool& done) -> QCoro::Task<void> {
        co_await w->saveSession(true);
        done = true;
    }(controller.get(), sessionDone);
    ASSERT_TRUE(held());
    typeInto(doc, 0, "newer ");
    auto save = startSave(controller.get(), doc);
    ASSERT_TRUE(held(2));
    release();
    ASSERT_TRUE(finished(save));
    EXPECT_TRUE(save->result);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sessionDone; }, 10000));
    settle();
    EXPECT_EQ(readAll(path), "newer older disk\n");
    EXPECT_EQ(sessionText(path), std::nullopt);
    const auto contents = Session::read();
    ASSERT_TRUE(contents && contents->documents.size() == 1);
    EXPECT_EQ(contents->documents[0].path, path);
}

// Quit waits for a write under way, then saves the session with what it marked.
TEST_F(WritesInFlight, QuitWaitsForAWriteUnderWay) {
    for (bool reopen : {true, false}) {
        SCOPED_TRACE(reopen ? "reopening on" : "reopening off");
        Session::setReopenDocuments(reopen);
        AppDelegate delegate(QStringLiteral(QWED_EDITOR_DIR));
        int terminated = 0;
        delegate.onTerminate = [&] { ++terminated; };
        MainWindowController* window = delegate.mainWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->bridge()->isReady(); }, 20000));
        const QString path = writeFile(QStringLiteral("quit%1.txt").arg(reopen), "on disk\n");
        TextDocument* doc = QCoro::waitFor(window->open(QUrl::fromLocalFile(path)));
        ASSERT_NE(doc, nullptr);
        window->bridge()->perform("replaceRanges",
                                  {doc->id, QJsonArray{QJsonObject{{"from", 0}, {"to", 0}, {"text", "typed "}}}, false});
        ASSERT_TRUE(QTest::qWaitFor([&] { return doc->textDirty; }, 5000));

        hold();
        auto save = startSave(window, doc);
        ASSERT_TRUE(held());
        bool quit = false;
        [](AppDelegate& d, bool& q) -> QCoro::Task<void> {
            co_await d.terminate();
            q = true;
        }(delegate, quit);
        QTest::qWait(300);
        EXPECT_EQ(terminated, 0) << "quit did not wait for the write";
        release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return quit; }, 20000));
        EXPECT_EQ(terminated, 1);
        EXPECT_TRUE(save->result);
        EXPECT_EQ(readAll(path), "typed on disk\n");
        if (reopen) {
            // The saved document is in the session, clean.
            const auto contents = Session::read();
            ASSERT_TRUE(contents && contents->documents.size() == 1);
            EXPECT_EQ(contents->documents[0].path, path);
            EXPECT_EQ(contents->documents[0].unsaved, std::nullopt);
        } else {
            EXPECT_TRUE(prompter.alerts.empty()) << "the saved document was not asked about";
            EXPECT_EQ(Session::read(), Session::Contents{});
        }
    }
}

}  // namespace
}  // namespace qwed::test
