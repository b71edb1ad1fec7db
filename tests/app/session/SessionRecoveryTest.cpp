// A damaged session, unreadable or stray unsaved files, and session writes
// that fail: no text is ever deleted, the user is told once, and quitting asks
// while the texts are not stored.
#include "WindowTestSupport.h"

#include "session/EditJournal.h"
#include "session/Session.h"
#include "session/SessionTrouble.h"
#include "shell/AppDelegate.h"
#include "textfile/FileIO.h"
#include "writing/WriteQueue.h"

#include <QDirIterator>
#include <QFileInfo>
#include <cerrno>
#include <unistd.h>

namespace qwed::test {
namespace {

QByteArray readBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void replaceFile(const QString& path, const QByteArray& bytes) {
    QFile::remove(path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The unsaved texts' files (journals of edits beside them are not counted).
QStringList unsavedFiles() {
    // Links too: a dangling one is a file the session must not lose either.
    QStringList names;
    for (const QString& name :
         QDir(Session::folder() + "/Unsaved").entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name))
        if (!EditJournal::isJournalName(name)) names << name;
    return names;
}

class SessionRecoveryTest : public SessionWindowTest {
protected:
    void relaunch() {
        controller.reset();
        QCoro::waitFor(WriteQueue::shared().whenIdle());
        // A new run: it has written no unsaved file yet.
        Session::setFolderForTesting(Session::folder());
        prompter.notices.clear();
        controller = std::make_unique<MainWindowController>(QStringLiteral(QWED_EDITOR_DIR), router.get());
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller->bridge()->isReady(); }, 20000));
        QCoro::waitFor(controller->restoreSession(true));
    }
    // What each document holds, untitled ones as "untitled: TEXT".
    QStringList texts() {
        QStringList list;
        for (TextDocument* doc : controller->documents())
            list << (doc->hasFile() ? doc->displayName() : QStringLiteral("untitled")) + ": " + pageText(doc);
        list.sort();
        return list;
    }
    // Only the texts: a journal of edits may bring a text back with its
    // file even when the list naming the file is lost.
    QStringList textsOnly() {
        QStringList list;
        for (TextDocument* doc : controller->documents()) list << pageText(doc);
        list.sort();
        return list;
    }
    // A session with an edited file and an untitled document, as a quit leaves it.
    void quitWithTwoTexts() {
        TextDocument* file = openPath(writeFile("edited.txt", "disk\n"));
        TextDocument* untitled = controller->newUntitled();
        typeInto(file, 0, "typed ");
        typeInto(untitled, 0, "note \U0001F600 \u2211");
        ASSERT_TRUE(QTest::qWaitFor([&] { return file->textDirty && untitled->textDirty; }, 5000));
        QCoro::waitFor(controller->saveSession(true));
        ASSERT_EQ(unsavedFiles().size(), 2);
    }
};

// Every way a session file was found broken: its texts come back as untitled
// documents, the file is kept aside, the user is told once, and the next
// writes keep the texts.
TEST_F(SessionRecoveryTest, ADamagedSessionKeepsItsFileAsideAndEveryTextComesBack) {
    struct Case {
        const char* name;
        std::function<QByteArray(const QByteArray& good)> damage;
    };
    const std::vector<Case> cases{
        {"cut short", [](const QByteArray& good) { return good.left(good.size() / 2); }},
        {"random bytes",
         [](const QByteArray&) {
             QByteArray bytes;
             for (int i = 0; i < 4096; ++i) bytes += char((i * 7919 + 13) % 256);
             return bytes;
         }},
        {"a number past any integer",
         [](QByteArray good) { return good.replace("\"top\": 0", "\"top\": 99999999999999999999"); }},
        {"a line ending of the wrong type",
         [](QByteArray good) { return good.replace("\"language\"", "\"lineEnding\": 5, \"language\""); }},
        {"nested too deeply",
         [](QByteArray good) { return good.left(good.size() - 2) + ", \"x\": " + QByteArray(2000, '[') +
                                      QByteArray(2000, ']') + "}"; }},
        {"too big to be ours", [](const QByteArray&) { return QByteArray(); }},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // The last case's writes land in its own folder, not in this one's.
        controller.reset();
        QCoro::waitFor(WriteQueue::shared().whenIdle());
        Session::setFolderForTesting(dir.filePath(QStringLiteral("Session%1").arg(i)));
        relaunch();
        quitWithTwoTexts();
        const QString path = Session::folder() + "/session.json";
        const QByteArray damaged = cases[i].damage(readBytes(path));
        if (damaged.isEmpty()) {
            ASSERT_TRUE(QFile::resize(path, 100 * 1024 * 1024));  // sparse: cheap to make
        } else {
            ASSERT_NE(damaged, readBytes(path));
            replaceFile(path, damaged);
        }
        const qint64 damagedSize = QFileInfo(path).size();

        relaunch();
        EXPECT_EQ(textsOnly(), (QStringList{"note \U0001F600 \u2211", "typed disk\n"}));
        ASSERT_EQ(prompter.notices.size(), 1u);
        EXPECT_EQ(prompter.notices[0].message, "The list of documents from last time couldn't be read.");
        const QStringList aside = QDir(Session::folder()).entryList({"session.json.unreadable-*"}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(QFileInfo(Session::folder() + "/" + aside[0]).size(), damagedSize);
        EXPECT_TRUE(prompter.notices[0].informativeText.contains(aside[0]));

        // The next writes keep them, and the next launch has them back.
        QCoro::waitFor(controller->saveSession(true));
        EXPECT_EQ(unsavedFiles().size(), 2);
        relaunch();
        EXPECT_EQ(textsOnly(), (QStringList{"note \U0001F600 \u2211", "typed disk\n"}));
        EXPECT_TRUE(prompter.notices.empty());
        while (!controller->documents().isEmpty()) controller->remove(controller->documents().first(), false);
    }
}

// An unsaved file that cannot be read, or that is gone: the document comes
// back as its file has it, the user is told where the text is, and no write
// removes what is still there.
TEST_F(SessionRecoveryTest, AnUnreadableOrMissingUnsavedTextIsToldAndItsFileNeverRemoved) {
    struct Case {
        const char* name;
        bool stays;
    };
    for (const Case& c : {Case{"unreadable", true}, Case{"missing", false}}) {
        SCOPED_TRACE(c.name);
        controller.reset();
        QCoro::waitFor(WriteQueue::shared().whenIdle());
        Session::setFolderForTesting(dir.filePath(QStringLiteral("Session-%1").arg(c.name)));
        relaunch();
        TextDocument* file = openPath(writeFile(QStringLiteral("%1.txt").arg(c.name), "disk\n"));
        typeInto(file, 0, "typed ");
        ASSERT_TRUE(QTest::qWaitFor([&] { return file->textDirty; }, 5000));
        QCoro::waitFor(controller->saveSession(true));
        const QString unsaved = Session::folder() + "/Unsaved/" + unsavedFiles().value(0);
        QFile::remove(unsaved);
        // Unreadable for anyone, root included: a link to nothing.
        if (c.stays) ASSERT_TRUE(QFile::link(dir.filePath("nowhere"), unsaved));

        relaunch();
        EXPECT_EQ(texts(), QStringList{QStringLiteral("%1.txt: disk\n").arg(c.name)});
        ASSERT_EQ(prompter.notices.size(), 1u);
        const QString told = prompter.notices[0].informativeText;
        EXPECT_TRUE(told.contains(QStringLiteral("%1.txt").arg(c.name))) << told.toStdString();
        if (c.stays) EXPECT_TRUE(told.contains(QFileInfo(unsaved).fileName())) << told.toStdString();
        else EXPECT_TRUE(told.contains("missing")) << told.toStdString();

        typeInto(controller->documents().first(), 0, "again ");
        QCoro::waitFor(controller->saveSession(true));
        EXPECT_EQ(QFileInfo(unsaved).isSymLink(), c.stays);
        while (!controller->documents().isEmpty()) controller->remove(controller->documents().first(), false);
    }
}

// A text on disk that no entry names (written just before a crash, or by a
// session whose list was lost) comes back, under its own name.
TEST_F(SessionRecoveryTest, UnsavedTextsNoEntryNamesComeBackAsUntitledDocuments) {
    quitWithTwoTexts();
    QDir().mkpath(Session::folder() + "/Unsaved");
    replaceFile(Session::folder() + "/Unsaved/STRAY.txt", "stray text\n");
    relaunch();
    EXPECT_EQ(texts(), (QStringList{"edited.txt: typed disk\n", "untitled: note \U0001F600 \u2211",
                                    "untitled: stray text\n"}));
    ASSERT_EQ(prompter.notices.size(), 1u);
    EXPECT_TRUE(prompter.notices[0].informativeText.contains("untitled text")) << prompter.notices[0].informativeText.toStdString();
    QCoro::waitFor(controller->saveSession(true));
    EXPECT_TRUE(unsavedFiles().contains("STRAY.txt"));
    EXPECT_EQ(unsavedFiles().size(), 3);
}

// The next write replaces a restored document's file instead of writing a
// second one beside it: on a nearly full disk that second copy would not fit.
TEST_F(SessionRecoveryTest, RestoredDocumentsKeepTheirUnsavedFileNames) {
    quitWithTwoTexts();
    const QStringList before = unsavedFiles();
    relaunch();
    for (TextDocument* doc : controller->documents()) typeInto(doc, 0, "more ");
    QCoro::waitFor(controller->saveSession(true));
    EXPECT_EQ(unsavedFiles(), before);
    EXPECT_TRUE(prompter.notices.empty());
}

// The session folder's writes fail as a full or read-only disk makes them.
class SessionWriteFailures : public SessionRecoveryTest {
protected:
    void SetUp() override {
        SessionRecoveryTest::SetUp();
        failing() = {};
        FileIO::setFaultHook(&hook);
    }
    void TearDown() override {
        FileIO::setFaultHook(nullptr);
        SessionRecoveryTest::TearDown();
    }
    // Writes whose path contains this fail with ENOSPC; empty: none fail.
    static QString& failing() {
        static QString part;
        return part;
    }
    static int hook(FileIO::Step step, const std::filesystem::path& target) {
        if (step != FileIO::Step::write || failing().isEmpty()) return 0;
        return QString::fromStdString(target.string()).contains(failing()) ? ENOSPC : 0;
    }
};

TEST_F(SessionWriteFailures, AFailedWriteIsToldOnceWithTheFolderAndTheReason) {
    TextDocument* doc = controller->newUntitled();
    typeInto(doc, 0, "typed");
    ASSERT_TRUE(QTest::qWaitFor([&] { return doc->textDirty; }, 5000));
    failing() = Session::folder();
    for (int i = 0; i < 3; ++i) {
        typeInto(doc, 0, "x");
        controller->sessionNeedsSaving = true;
        QCoro::waitFor(controller->saveSession(true));
    }
    ASSERT_EQ(prompter.notices.size(), 1u);
    EXPECT_EQ(prompter.notices[0].message, "Your unsaved changes couldn't be stored.");
    EXPECT_TRUE(prompter.notices[0].informativeText.contains("No space left on device"));
    EXPECT_TRUE(prompter.notices[0].informativeText.contains(tildePath(Session::folder())));
    EXPECT_FALSE(controller->sessionTrouble().textsAreStored());
    EXPECT_TRUE(controller->sessionNeedsSaving) << "a failed write is tried again";

    // Once a write goes through, the texts are stored; a later failure is news again.
    failing().clear();
    QCoro::waitFor(controller->saveSession(true));
    EXPECT_TRUE(controller->sessionTrouble().textsAreStored());
    failing() = Session::folder();
    typeInto(doc, 0, "y");
    QCoro::waitFor(controller->saveSession(true));
    EXPECT_EQ(prompter.notices.size(), 2u);
}

// One text that does not fit keeps neither the others nor the list from
// being written; its own entry keeps the text stored before.
TEST_F(SessionWriteFailures, ATextThatDoesNotFitKeepsTheOthersRecorded) {
    TextDocument* big = controller->newUntitled();
    typeInto(big, 0, "big, stored before");
    ASSERT_TRUE(QTest::qWaitFor([&] { return big->textDirty; }, 5000));
    QCoro::waitFor(controller->saveSession(true));

    typeInto(big, 0, "grown ");
    TextDocument* small = controller->newUntitled();
    typeInto(small, 0, "small and new");
    ASSERT_TRUE(QTest::qWaitFor([&] { return small->textDirty; }, 5000));
    failing() = big->sessionName;
    QCoro::waitFor(controller->saveSession(true));
    failing().clear();

    const auto contents = Session::read();
    ASSERT_TRUE(contents.has_value());
    QStringList stored;
    for (const Session::Entry& entry : contents->documents)
        if (entry.unsaved) stored << Session::readUnsaved(*entry.unsaved).value_or("<unreadable>");
    stored.sort();
    EXPECT_EQ(stored, (QStringList{"big, stored before", "small and new"}));
    EXPECT_FALSE(controller->sessionTrouble().textsAreStored());
}

class QuittingUnstored : public SessionWriteFailures {
protected:
    struct Run {
        std::unique_ptr<AppDelegate> delegate;
        TextDocument* doc = nullptr;
        int terminated = 0;
    };
    void start(Run& run) {
        run.delegate = std::make_unique<AppDelegate>(QStringLiteral(QWED_EDITOR_DIR));
        run.delegate->onTerminate = [&run] { ++run.terminated; };
        MainWindowController* window = run.delegate->mainWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->bridge()->isReady(); }, 20000));
        run.doc = QCoro::waitFor(window->open(QUrl::fromLocalFile(writeFile("kept.txt", "disk\n"))));
        ASSERT_NE(run.doc, nullptr);
        window->bridge()->perform("replaceRanges",
                                  {run.doc->id, QJsonArray{QJsonObject{{"from", 0}, {"to", 0}, {"text", "typed "}}}, false});
        ASSERT_TRUE(QTest::qWaitFor([&] { return run.doc->textDirty; }, 5000));
        failing() = Session::folder();
    }
};

// Reopening on, and the session cannot be written: Quit asks; Cancel keeps
// the editor, Save All saves and quits, Quit Anyway quits.
TEST_F(QuittingUnstored, QuitAsksWhenTheUnsavedChangesCouldNotBeStored) {
    struct Case {
        const char* name;
        int answer;
        bool quits;
        QByteArray fileAfter;
    };
    for (const Case& c : {Case{"Cancel", 1, false, "disk\n"}, Case{"Dismissed", ScriptedPrompter::dismissed, false, "disk\n"},
                          Case{"Save All", 0, true, "typed disk\n"}, Case{"Quit Anyway", 2, true, "disk\n"}}) {
        SCOPED_TRACE(c.name);
        Run run;
        start(run);
        prompter.alerts.clear();
        prompter.alertAnswers = {c.answer};
        EXPECT_EQ(QCoro::waitFor(run.delegate->terminate()), c.quits);
        ASSERT_EQ(prompter.alerts.size(), 1u);
        const AlertRequest& question = prompter.alerts[0];
        EXPECT_TRUE(question.message.startsWith("Your unsaved changes could not be stored")) << question.message.toStdString();
        EXPECT_EQ(question.buttons, (QStringList{"Save All", "Cancel", "Quit Anyway"}));
        EXPECT_TRUE(question.informativeText.contains("No space left on device"));
        EXPECT_EQ(run.terminated, c.quits ? 1 : 0);
        EXPECT_EQ(readBytes(dir.filePath("kept.txt")), c.fileAfter);
        failing().clear();
        run.delegate.reset();
        replaceFile(dir.filePath("kept.txt"), "disk\n");
    }
}

TEST_F(QuittingUnstored, NothingIsAskedWhenTheSessionWasWritten) {
    Run run;
    start(run);
    failing().clear();
    prompter.alerts.clear();
    EXPECT_TRUE(QCoro::waitFor(run.delegate->terminate()));
    EXPECT_TRUE(prompter.alerts.empty());
    EXPECT_EQ(run.terminated, 1);
}


// Logout through the desktop's session manager.
class Logout : public SessionRecoveryTest {
protected:
    TextDocument* typed(AppDelegate& delegate, const QString& text) {
        return typedIntoNewDocument(delegate.mainWindow(), text);
    }
    QStringList storedTexts() {
        QStringList texts;
        if (const auto contents = Session::read())
            for (const Session::Entry& entry : contents->documents)
                if (entry.unsaved) texts << Session::readUnsaved(*entry.unsaved).value_or("<unreadable>");
        return texts;
    }
};

// "Save yourself" is answered when the handler returns: by then the typing
// must be on disk, the manager may end the editor at once.
TEST_F(Logout, SaveYourselfIsAnsweredOnlyOnceTheSessionIsOnDisk) {
    AppDelegate delegate(QStringLiteral(QWED_EDITOR_DIR));
    QCoro::waitFor(delegate.finishLaunching());
    typed(delegate, "typed before logout");
    delegate.commitData();
    EXPECT_EQ(storedTexts(), QStringList{"typed before logout"});
}

// "Die" ends the editor as Quit with reopening on does, whatever the
// setting: no question, the texts stay in the session.
TEST_F(Logout, DieEndsTheEditorWithoutAskingAndKeepsTheTexts) {
    Session::setReopenDocuments(false);
    AppDelegate delegate(QStringLiteral(QWED_EDITOR_DIR));
    int terminated = 0;
    delegate.onTerminate = [&] { ++terminated; };
    QCoro::waitFor(delegate.finishLaunching());
    delegate.mainWindow()->window()->show();
    typed(delegate, "typed before the end");
    prompter.alerts.clear();
    QEvent die(QEvent::Quit);
    QCoreApplication::sendEvent(qApp, &die);
    ASSERT_TRUE(QTest::qWaitFor([&] { return terminated > 0; }, 15000));
    EXPECT_EQ(terminated, 1);
    EXPECT_TRUE(prompter.alerts.empty());
    EXPECT_EQ(storedTexts(), QStringList{"typed before the end"});
}

}  // namespace
}  // namespace qwed::test
