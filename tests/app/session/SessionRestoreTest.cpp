/*
 * Saves a window's session, builds a new window and checks what comes back: documents, order,
 * texts, selection and alerts. Windows hand state to each other only through the session folder
 * and the settings, so a save must be awaited before the next window restores. Typing reaches a
 * document by way of the web page, and the tests wait for textDirty before they save or quit. The
 * later fixtures run a whole AppDelegate with its own main window, while the scripted prompter
 * records each alert and supplies the prepared answers in order.
 */
#include "WindowTestSupport.h"
#include "TextsWithEdges.h"

#include "session/Session.h"
#include "shell/AppDelegate.h"
#include "updates/Relaunch.h"
#include "window/StatusBarView.h"

#include <QFileInfo>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <csignal>

#include <QSettings>

namespace qwed::test {
namespace {

// Relaunching only builds an empty window; a test calls restoreSession itself and chooses how much
// is to come back. The names are listed in document order and not sorted, so comparing them checks
// the order too.
class SessionRestore : public SessionWindowTest {
protected:
    // A new window, as at the next launch.
    void relaunch() {
        // The old window goes first. Assigning the new one directly would construct it while the
        // old one was still alive, and both would share one session folder. Tests fetch their
        // documents again from the new controller.
        controller.reset();
        controller = std::make_unique<MainWindowController>(QStringLiteral(QWED_EDITOR_DIR), router.get());
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller->bridge()->isReady(); }, 20000));
    }
    QStringList names() {
        QStringList list;
        for (TextDocument* doc : controller->documents()) list << doc->displayName();
        return list;
    }
};

TEST_F(SessionRestore, EverythingComesBackWithReopeningOn) {
    TextDocument* file = openPath(writeFile("clean.txt", "line one\nline two\n"));
    // Units 5 to 8 of the first line are the word "one". The same pair is expected in the restored
    // page state at the end.
    page("select", {file->id, 5, 8});
    TextDocument* untitled = controller->newUntitled();
    typeInto(untitled, 0, "typed text");
    ASSERT_TRUE(QTest::qWaitFor([&] { return untitled->textDirty; }, 5000));
    QCoro::waitFor(controller->saveSession(true));

    relaunch();
    QCoro::waitFor(controller->restoreSession(true));
    ASSERT_EQ(names(), (QStringList{"clean.txt", "untitled text"}));
    TextDocument* restoredFile = controller->documents().at(0);
    TextDocument* restoredUntitled = controller->documents().at(1);
    EXPECT_EQ(controller->current(), restoredUntitled);
    // Showing the window and letting events run for a moment gives a late selection change the
    // chance to happen, so the second check of the current document would catch it.
    controller->window()->show();
    QTest::qWait(300);
    EXPECT_EQ(controller->current(), restoredUntitled) << "something selected another document afterwards";
    EXPECT_EQ(pageText(restoredUntitled), "typed text");
    ASSERT_TRUE(QTest::qWaitFor([&] { return restoredUntitled->textDirty; }, 5000));
    const auto state = page("sessionState", {restoredFile->id});
    ASSERT_TRUE(state && state->isObject());
    EXPECT_EQ(state->toObject().value("ranges").toArray().at(0).toArray(), (QJsonArray{5, 8}));
}

// The three documents cover the three cases: unchanged, changed in text, and changed only in
// format. Without a full restore the unchanged one is left out, and the other two keep their
// order.
TEST_F(SessionRestore, OnlyUnsavedWorkComesBackWithoutAFullRestore) {
    TextDocument* clean = openPath(writeFile("clean.txt", "c\n"));
    TextDocument* edited = openPath(writeFile("edited.txt", "e\n"));
    TextDocument* converted = openPath(writeFile("converted.txt", "v\n"));
    typeInto(edited, 0, "more ");
    ASSERT_TRUE(QTest::qWaitFor([&] { return edited->textDirty; }, 5000));
    // converted.txt was opened last and is the current document, so the change lands there. Its
    // formatDirty flag is checked at once, without the wait that textDirty needs, because the page
    // is not involved.
    controller->statusBar()->onLineEnding(LineEnding::crlf);  // on the current document
    ASSERT_TRUE(converted->formatDirty);
    Q_UNUSED(clean);
    QCoro::waitFor(controller->saveSession(false));

    relaunch();
    QCoro::waitFor(controller->restoreSession(false));
    ASSERT_EQ(names(), (QStringList{"edited.txt", "converted.txt"}));
    EXPECT_EQ(pageText(controller->documents().at(0)), "more e\n");
    TextDocument* restored = controller->documents().at(1);
    // The file on disk still ends its line with a bare line feed. The pending change to CRLF
    // therefore has to come from the session, along with the mark that it is unsaved.
    EXPECT_TRUE(restored->formatDirty);
    EXPECT_EQ(restored->lineEnding, LineEnding::crlf);
}

// One deleted file had no changes and is only reported. The other had typed text, which comes back
// as an untitled document holding "kept " in front of the old "h". Both are named in a single
// alert.
TEST_F(SessionRestore, MissingFilesAreReportedOnce) {
    const QString gone = writeFile("gone.txt", "g");
    const QString goneEdited = writeFile("gone-edited.txt", "h");
    openPath(gone);
    TextDocument* edited = openPath(goneEdited);
    typeInto(edited, 0, "kept ");
    ASSERT_TRUE(QTest::qWaitFor([&] { return edited->textDirty; }, 5000));
    QCoro::waitFor(controller->saveSession(true));
    QFile::remove(gone);
    QFile::remove(goneEdited);

    relaunch();
    prompter.alerts.clear();
    QCoro::waitFor(controller->restoreSession(true));
    ASSERT_EQ(names(), (QStringList{"untitled text"}));
    EXPECT_EQ(pageText(controller->documents().first()), "kept h");
    // The alert may appear only after the restore has finished, so the test waits for it instead
    // of checking at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return prompter.alerts.size() == 1; }, 5000));
    // The message shortens the home folder to a tilde, so the expected path is built the same way.
    // A temporary directory outside the home folder is shown in full.
    QString goneShown = QFileInfo(gone).absoluteFilePath();
    if (goneShown.startsWith(QDir::homePath())) goneShown = "~" + goneShown.mid(QDir::homePath().size());
    EXPECT_EQ(prompter.alerts[0].message,
              QStringLiteral("These files from last time couldn't be found:\n\n") + goneShown +
                  QStringLiteral("\ngone-edited.txt: its unsaved text is in \u201Cuntitled text\u201D"));
}

TEST_F(SessionRestore, ABrokenOrHostileSessionRestoresNothing) {
    // Opening a file does not create its folder, so the folder has to exist before the first
    // session file is written by hand.
    QDir().mkpath(Session::folder());
    struct Case { const char* json; };
    // In turn: an entry without folds, a device as the file, a directory with numbers out of
    // range, an unsaved name that climbs out of the folder with a current index of 99 for one
    // document, and text that is no JSON. The same controller takes them all, since each must
    // leave it without documents.
    for (const char* json : {
             R"({"documents":[{"language":"text","locked":false,"ranges":[],"main":0,"top":0}]})",
             R"({"documents":[{"path":"/dev/zero","language":"text","locked":false,"ranges":[],"main":0,"top":0,"folds":[]}]})",
             R"({"documents":[{"path":"/","language":"text","locked":false,"ranges":[[1,99999999999]],"main":7,"top":-5,"folds":[[9,1]]}]})",
             R"({"documents":[{"unsaved":"../../../../etc/passwd","language":"text","locked":false,"ranges":[],"main":0,"top":0,"folds":[]}],"current":99})",
             "not json at all"}) {
        QFile file(Session::folder() + "/session.json");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(json);
        file.close();
        QCoro::waitFor(controller->restoreSession(true));
        EXPECT_TRUE(controller->documents().isEmpty()) << json;
    }
}

TEST_F(SessionRestore, TheOlderFormOpensItsFilesWhenThereIsNoSession) {
    const QString a = writeFile("a.txt", "a");
    const QString b = writeFile("b.txt", "b");
    // The list holds a file that does not exist between two that do. It is skipped without
    // stopping the rest, and CurrentFile selects a.txt although b.txt is opened after it.
    QSettings().setValue("OpenFiles", QStringList{a, dir.filePath("missing.txt"), b});
    QSettings().setValue("CurrentFile", a);
    QCoro::waitFor(controller->restoreSession(true));
    EXPECT_EQ(names(), (QStringList{"a.txt", "b.txt"}));
    EXPECT_EQ(controller->current()->displayName(), "a.txt");
    // The first save in the new form removes both old keys, so the old list cannot bring its files
    // back later.
    QCoro::waitFor(controller->saveSession(true));
    EXPECT_FALSE(QSettings().contains("OpenFiles"));
    EXPECT_FALSE(QSettings().contains("CurrentFile"));
}

// A document that came back with text is unsaved from the first moment,
// before the page says so: opening a file next must not replace it.
TEST_F(SessionRestore, ARestoredUntitledDocumentSurvivesAFileOpenedRightAfter) {
    const QString file = writeFile("later.txt", "l\n");
    const QString other = writeFile("other.txt", "o\n");
    // In the first pass other.txt is opened after the note. In the second the note is the only
    // document, which is the situation where opening a file could take the place of an untitled
    // one.
    for (bool untitledFirst : {true, false}) {
        SCOPED_TRACE(untitledFirst ? "untitled listed first" : "untitled alone");
        controller.reset();
        relaunch();
        if (!untitledFirst) {
            TextDocument* untitled = controller->newUntitled();
            typeInto(untitled, 0, "a note");
            ASSERT_TRUE(QTest::qWaitFor([&] { return untitled->textDirty; }, 5000));
        } else {
            TextDocument* untitled = controller->newUntitled();
            typeInto(untitled, 0, "a note");
            ASSERT_TRUE(QTest::qWaitFor([&] { return untitled->textDirty; }, 5000));
            openPath(other);
        }
        QCoro::waitFor(controller->saveSession(true));

        relaunch();
        QCoro::waitFor(controller->restoreSession(true));
        // At once, before the page has reported anything about the restored text.
        openPath(file);
        QStringList expected{"untitled text"};
        if (untitledFirst) expected << "other.txt";
        expected << "later.txt";
        ASSERT_EQ(names(), expected);
        EXPECT_EQ(pageText(controller->documents().first()), "a note");
        QCoro::waitFor(controller->saveSession(true));
        // Saving right after the restore must not lose the text either: the entry still names an
        // unsaved file, and that file still holds the note.
        const auto contents = Session::read();
        ASSERT_TRUE(contents.has_value());
        ASSERT_TRUE(contents->documents.first().unsaved.has_value());
        EXPECT_EQ(Session::readUnsaved(*contents->documents.first().unsaved), "a note");
    }
    // A new document made with text is not pristine either.
    relaunch();
    // This window was not restored, so it starts empty. Two documents afterwards mean that
    // later.txt was added beside the given text; one would mean that it had replaced it.
    TextDocument* given = controller->newUntitled("piped in");
    openPath(file);
    EXPECT_EQ(controller->documents().size(), 2);
    EXPECT_EQ(pageText(given), "piped in");
}

// About `units` code units with, at each multiple of `edge` in turn, a
// surrogate pair across it, a U+FEFF on it and, with `lone`, a lone high
// surrogate right before it or a lone low one on it.
QString textWithEdges(qsizetype units, qsizetype edge, bool lone) {
    using qwed::crossing::AtEdge;
    // The line mixes characters of one, two, three and four UTF-8 bytes, and the last kind takes
    // two UTF-16 units. Offsets in bytes, characters and units therefore drift apart quickly.
    const QString line = QStringLiteral("caf\u00e9 \u4e2d \U0001F600 words\n");
    // Lone surrogates are requested only for texts kept in the session. The text written to a file
    // goes without them, because UTF-8 cannot represent them.
    if (lone)
        return qwed::crossing::textWithEdges(units, edge,
                                      {AtEdge::PairAcross, AtEdge::MarkOn, AtEdge::LoneHighBefore, AtEdge::LoneLowOn}, line);
    return qwed::crossing::textWithEdges(units, edge, {AtEdge::PairAcross, AtEdge::MarkOn}, line);
}

// Large texts leave the page a slice at a time and several at once; Save
// writes exactly the document's text in its line ending, and the session
// keeps every unsaved text unit for unit, lone surrogates included.
TEST_F(SessionRestore, LargeTextsLeaveThePageExactly) {
    constexpr qsizetype slice = 32 * 1024;
    QString onDisk = textWithEdges(20 * slice + 7, slice, false);
    // Only the file gets CRLF. The document's text in the page keeps single line feeds, so the
    // special characters stay on multiples of 32768 there, while their places in the file shift by
    // one for each line before them.
    onDisk.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    const QString path = writeFile("large-crlf.txt", onDisk.toUtf8());
    TextDocument* file = openPath(path);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->lineEnding, LineEnding(LineEnding::crlf));
    // The position is the end of the text with single line feeds, counted in UTF-16 units. The
    // length of onDisk would be too large by one for each line. The typed line feed is saved as
    // CRLF like the others.
    typeInto(file, int(textWithEdges(20 * slice + 7, slice, false).size()), QStringLiteral("\nend"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return file->textDirty; }, 5000));
    EXPECT_TRUE(QCoro::waitFor(controller->save(file)));
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll() == (onDisk + QStringLiteral("\r\nend")).toUtf8());

    QStringList texts;
    for (int i = 0; i < 3; ++i) {
        TextDocument* doc = controller->newUntitled();
        // The requested lengths are 262147, 262152 and 262157 units, each just past a multiple of
        // the slice. The digit at the end makes the texts differ, so two documents that swapped
        // their contents would be noticed.
        texts << textWithEdges(8 * slice + 5 * i + 3, slice, true) + QString::number(i);
        typeInto(doc, 0, texts.back());
        ASSERT_TRUE(QTest::qWaitFor([&] { return doc->textDirty; }, 5000));
    }
    QCoro::waitFor(controller->saveSession(true));
    relaunch();
    QCoro::waitFor(controller->restoreSession(true));
    // The saved file is restored along with the three untitled documents and comes first, which is
    // why the loop below looks at i + 1.
    ASSERT_EQ(controller->documents().size(), 4);
    EXPECT_EQ(controller->documents().at(0)->filePath(), path);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(pageText(controller->documents().at(i + 1)) == texts.at(i)) << i;
}

// When the page cannot answer (its process died), a session save keeps what
// the last one wrote instead of dropping the only copy of the unsaved text.
TEST_F(SessionRestore, ASaveWhileThePageIsGoneKeepsTheUnsavedFiles) {
    TextDocument* file = openPath(writeFile("edited.txt", "disk\n"));
    TextDocument* untitled = controller->newUntitled();
    typeInto(file, 0, "typed ");
    typeInto(untitled, 0, "note");
    ASSERT_TRUE(QTest::qWaitFor([&] { return file->textDirty && untitled->textDirty; }, 5000));
    QCoro::waitFor(controller->saveSession(true));
    const auto before = Session::read();
    ASSERT_TRUE(before && before->documents.size() == 2);

    const qint64 pid = controller->bridge()->webView()->page()->renderProcessPid();
    // A process number of 0 would make kill signal the whole process group of the test, so the
    // number is checked first.
    ASSERT_GT(pid, 0);
    ::kill(pid_t(pid), SIGKILL);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->bridge()->isReady(); }, 10000));
    // Nothing was typed since the last save, so the session is marked as changed by hand to have
    // the next save do its work while the page is gone.
    controller->sessionNeedsSaving = true;
    QCoro::waitFor(controller->saveSession(true));
    const auto after = Session::read();
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(*after, *before);
    // Equal contents only prove that the entries name the same files. The texts themselves have to
    // be readable on disk as well.
    for (const Session::Entry& entry : after->documents) {
        ASSERT_TRUE(entry.unsaved.has_value());
        EXPECT_TRUE(Session::readUnsaved(*entry.unsaved).has_value());
    }
}

// Adds nothing to its base but a suite of its own. Each of these tests creates an AppDelegate with
// its own main window; the inherited controller serves, where it is used, to write the session
// that the delegate finds at launch.
class Quitting : public SessionRestore {};

// A page that never starts must not keep the editor from quitting, and the
// quit saves what it can.
TEST_F(Quitting, FinishesWhenThePageNeverBecameReady) {
    QTemporaryDir broken;
    // The page loads without an error but never reports that it is ready, so isReady stays false
    // for the whole run.
    QFile page(broken.filePath("editor.html"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<!doctype html><title>never ready</title><p>This page never reports.</p>");
    page.close();
    const QString path = writeFile("kept.txt", "k\n");
    for (bool reopen : {true, false}) {
        SCOPED_TRACE(reopen ? "reopening on" : "reopening off");
        Session::setReopenDocuments(reopen);
        AppDelegate delegate(broken.path());
        int terminated = 0;
        delegate.onTerminate = [&] { ++terminated; };
        delegate.openUrls({QUrl::fromLocalFile(path)});
        QCoro::waitFor(delegate.finishLaunching());
        ASSERT_FALSE(delegate.mainWindow()->bridge()->isReady());
        bool finished = false;
        // Waiting directly for terminate would block the test for good if quitting hung. The
        // coroutine runs on its own and sets a flag that is polled for ten seconds. Delegate and
        // flag are parameters and not captures, because the lambda object is gone after this
        // statement while the coroutine may still be suspended.
        [](AppDelegate& d, bool& done) -> QCoro::Task<void> {
            co_await d.terminate();
            done = true;
        }(delegate, finished);
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 10000)) << "quitting hangs";
        EXPECT_EQ(terminated, 1);
    }
}

TEST_F(Quitting, WithReopeningOffEachUnsavedDocumentIsAskedAndACancelKeepsRunning) {
    Session::setReopenDocuments(false);
    AppDelegate delegate(QStringLiteral(QWED_EDITOR_DIR));
    int terminated = 0;
    delegate.onTerminate = [&] { ++terminated; };
    MainWindowController* window = delegate.mainWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->bridge()->isReady(); }, 20000));
    TextDocument* a = window->newUntitled();
    TextDocument* b = window->newUntitled();
    // Replacing the empty range from 0 to 0 inserts the text at the start. The edit goes through
    // the bridge of this delegate's window, not through the fixture's controller.
    window->bridge()->perform("replaceRanges", {a->id, QJsonArray{QJsonObject{{"from", 0}, {"to", 0}, {"text", "1"}}}, false});
    window->bridge()->perform("replaceRanges", {b->id, QJsonArray{QJsonObject{{"from", 0}, {"to", 0}, {"text", "2"}}}, false});
    ASSERT_TRUE(QTest::qWaitFor([&] { return a->textDirty && b->textDirty; }, 5000));

    prompter.alerts.clear();
    prompter.alertAnswers = {1};  // Cancel at the first question
    // Two documents are unsaved, but the cancelled first question ends the quit at once: one
    // alert, no termination, both documents still open.
    EXPECT_FALSE(QCoro::waitFor(delegate.terminate()));
    EXPECT_EQ(prompter.alerts.size(), 1u);
    EXPECT_EQ(terminated, 0);
    EXPECT_EQ(window->documents().size(), 2);

    prompter.alerts.clear();
    prompter.alertAnswers = {2, 2};  // Don't Save, twice
    // A cancelled quit leaves nothing half done, so the second attempt asks about both documents
    // again from the start. Once both are discarded, the stored session is empty and the texts do
    // not return at the next launch.
    EXPECT_TRUE(QCoro::waitFor(delegate.terminate()));
    EXPECT_EQ(prompter.alerts.size(), 2u);
    EXPECT_EQ(terminated, 1);
    EXPECT_EQ(Session::read(), Session::Contents{});
}

TEST_F(Quitting, WithReopeningOnNothingIsAskedAndEverythingIsSaved) {
    AppDelegate delegate(QStringLiteral(QWED_EDITOR_DIR));
    int terminated = 0;
    delegate.onTerminate = [&] { ++terminated; };
    MainWindowController* window = delegate.mainWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->bridge()->isReady(); }, 20000));
    TextDocument* a = window->newUntitled();
    window->bridge()->perform("replaceRanges", {a->id, QJsonArray{QJsonObject{{"from", 0}, {"to", 0}, {"text", "keep me"}}}, false});
    ASSERT_TRUE(QTest::qWaitFor([&] { return a->textDirty; }, 5000));
    prompter.alerts.clear();
    EXPECT_TRUE(QCoro::waitFor(delegate.terminate()));
    EXPECT_TRUE(prompter.alerts.empty());
    EXPECT_EQ(terminated, 1);
    // The session is read only after terminate has returned, and by then the typed text has to be
    // on disk.
    const auto contents = Session::read();
    ASSERT_TRUE(contents && contents->documents.size() == 1);
    EXPECT_EQ(Session::readUnsaved(*contents->documents[0].unsaved), "keep me");
}

TEST_F(Quitting, LaunchRestoresTheSessionBeforeTheFilesItWasGiven) {
    const QString old = writeFile("old.txt", "o");
    const QString given = writeFile("given.txt", "g");
    openPath(old);
    QCoro::waitFor(controller->saveSession(true));
    AppDelegate delegate(QStringLiteral(QWED_EDITOR_DIR));
    delegate.mainWindow();
    // The addresses are handed over before launching finishes, yet old.txt from the session ends
    // up first and given.txt becomes current. The web address adds no document.
    delegate.openUrls({QUrl::fromLocalFile(given), QUrl("https://example.invalid/x")});
    QCoro::waitFor(delegate.finishLaunching());
    QStringList list;
    for (TextDocument* doc : delegate.mainWindow()->documents()) list << doc->displayName();
    EXPECT_EQ(list, (QStringList{"old.txt", "given.txt"}));
    EXPECT_EQ(delegate.mainWindow()->current()->displayName(), "given.txt");
    EXPECT_TRUE(delegate.mainWindow()->window()->isVisible());
}

// A file the user chose to open although it looks binary comes back without
// the question; what launch does ask (a file gone since, a binary file
// given) is asked on the main window, up by then.
TEST_F(Quitting, LaunchAsksOnlyWhatIsNewAndOnTheWindow) {
    // The length is given explicitly because the literal contains a zero byte: measured as a C
    // string it would end after the four letters of "text". That byte makes the content look
    // binary.
    const QByteArray binary("text\0more", 9);
    const QString chosen = writeFile("chosen.bin", binary);
    const QString gone = writeFile("gone.txt", "g");
    const QString given = writeFile("given.bin", binary);
    prompter.alertAnswers = {1};  // "Open Anyway"
    ASSERT_NE(openPath(chosen), nullptr);
    openPath(gone);
    QCoro::waitFor(controller->saveSession(true));
    QFile::remove(gone);

    prompter.alerts.clear();
    AppDelegate delegate(QStringLiteral(QWED_EDITOR_DIR));
    MainWindowController* window = delegate.mainWindow();
    std::vector<bool> windowUp;
    // Visibility is recorded at the moment each alert is asked. A check after launching would find
    // the window visible in either case.
    prompter.onAlert = [&](const AlertRequest&) { windowUp.push_back(window->window()->isVisible()); };
    prompter.alertAnswers = {0, 1};  // the missing file's notice, then "Open Anyway"
    delegate.openUrls({QUrl::fromLocalFile(given)});
    QCoro::waitFor(delegate.finishLaunching());
    QStringList messages;
    // Only the part before the first colon is compared, since the list of missing files after it
    // depends on the temporary directory.
    for (const AlertRequest& alert : prompter.alerts) messages << alert.message.section(u':', 0, 0);
    EXPECT_EQ(messages, (QStringList{"These files from last time couldn't be found",
                                     QStringLiteral("\u201Cgiven.bin\u201D doesn't look like a text file.")}));
    EXPECT_EQ(windowUp, (std::vector<bool>{true, true}));
    QStringList list;
    for (TextDocument* doc : window->documents()) list << doc->displayName();
    // chosen.bin is back although no alert mentioned it, given.bin follows after its question, and
    // gone.txt has no document.
    EXPECT_EQ(list, (QStringList{"chosen.bin", "given.bin"}));
}

TEST_F(Quitting, LaunchWithNothingShowsOneUntitledDocument) {
    AppDelegate delegate(QStringLiteral(QWED_EDITOR_DIR));
    QCoro::waitFor(delegate.finishLaunching());
    QStringList list;
    for (TextDocument* doc : delegate.mainWindow()->documents()) list << doc->displayName();
    EXPECT_EQ(list, QStringList{"untitled text"});
}


// After an installed update the editor ends as Quit ends it and starts the
// new executable; what the new one reads must already be on disk then.
class Relaunching : public Quitting {
protected:
    // What was on disk when the new process was to start. The session is captured together with
    // the call, because a later read could not tell whether the text was written before the start
    // or after it.
    struct Start {
        QString program;
        QStringList arguments;
        std::optional<Session::Contents> sessionThen;
    };
    // Replaces the real process start with a recorder, so it has to be called before run. The flag
    // is captured by value because the callback outlives this function, and the delegate, a local
    // of the test, is gone before the fixture whose members the callbacks use.
    void prepare(AppDelegate& delegate, bool startWorks) {
        delegate.onTerminate = [this] { ++terminated; };
        delegate.relaunch()->startDetached = [this, startWorks](const QString& program, const QStringList& arguments,
                                                                QString* error) {
            starts.push_back({program, arguments, Session::read()});
            if (!startWorks) *error = QStringLiteral("No such file or directory");
            return startWorks;
        };
    }
    TextDocument* typed(AppDelegate& delegate, const QString& text) {
        return typedIntoNewDocument(delegate.mainWindow(), text);
    }
    int terminated = 0;
    std::vector<Start> starts;
};

TEST_F(Relaunching, TypedTextIsSavedBeforeTheSameExecutableStartsAndThisRunEnds) {
    AppDelegate delegate(QStringLiteral(QWED_EDITOR_DIR));
    prepare(delegate, true);
    typed(delegate, "typed before the update");
    prompter.alerts.clear();
    // The run ends this editor without a question. The recorded call must name the running
    // executable and carry the wait arguments for this process's number.
    EXPECT_EQ(QCoro::waitFor(delegate.relaunch()->run("1.2")), Relaunch::Outcome::ended);
    EXPECT_TRUE(prompter.alerts.empty());
    EXPECT_EQ(terminated, 1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].program, QCoreApplication::applicationFilePath());
    EXPECT_EQ(starts[0].arguments, Relaunch::waitArguments(QCoreApplication::applicationPid()));
    ASSERT_TRUE(starts[0].sessionThen && starts[0].sessionThen->documents.size() == 1);
    EXPECT_EQ(Session::readUnsaved(*starts[0].sessionThen->documents[0].unsaved), "typed before the update");
}

TEST_F(Relaunching, ANewVersionThatDoesNotStartIsToldAndTheEditorGoesOn) {
    AppDelegate delegate(QStringLiteral(QWED_EDITOR_DIR));
    prepare(delegate, false);
    TextDocument* doc = typed(delegate, "still here");
    prompter.alerts.clear();
    // With a failing start the text has been saved but the editor must stay: no termination, one
    // alert with the system's reason and the version passed to run, and the document still in the
    // window.
    EXPECT_EQ(QCoro::waitFor(delegate.relaunch()->run("1.2")), Relaunch::Outcome::failed);
    EXPECT_EQ(terminated, 0);
    ASSERT_EQ(prompter.alerts.size(), 1u);
    EXPECT_EQ(prompter.alerts[0].message, "The new version could not be started.");
    EXPECT_TRUE(prompter.alerts[0].informativeText.contains("No such file or directory"));
    EXPECT_TRUE(prompter.alerts[0].informativeText.contains("Quillwen Text Editor 1.2 is installed"));
    ASSERT_EQ(delegate.mainWindow()->documents().size(), 1);
    const auto text = QCoro::waitFor(delegate.mainWindow()->bridge()->request("text", doc->id));
    // A page that gives no answer counts as an empty text here, so it fails the comparison instead
    // of being dereferenced.
    EXPECT_EQ(text ? text->toString() : QString(), "still here");
    // Quit still works afterwards.
    EXPECT_TRUE(QCoro::waitFor(delegate.terminate()));
    // Exactly one termination shows that the failed relaunch counted none and did not block the
    // later quit.
    EXPECT_EQ(terminated, 1);
}

TEST_F(Relaunching, WithReopeningOffACancelledQuestionStartsNothing) {
    Session::setReopenDocuments(false);
    AppDelegate delegate(QStringLiteral(QWED_EDITOR_DIR));
    prepare(delegate, true);
    typed(delegate, "not asked away");
    prompter.alerts.clear();
    prompter.alertAnswers = {1};  // Cancel
    // The question comes before the new executable is started. Cancelling therefore leaves no
    // recorded start, and the outcome is declined, distinct from the failed of a start that did
    // not work.
    EXPECT_EQ(QCoro::waitFor(delegate.relaunch()->run("1.2")), Relaunch::Outcome::declined);
    EXPECT_EQ(prompter.alerts.size(), 1u);
    EXPECT_TRUE(starts.empty());
    EXPECT_EQ(terminated, 0);
    EXPECT_EQ(delegate.mainWindow()->documents().size(), 1);
}

}  // namespace
}  // namespace qwed::test
