/*
 * Exercises saving, Save As, closing, reverting and outside changes through the window controller,
 * then compares the bytes on disk with the text in the page. Typed text goes to the page first and
 * the document's textDirty flag follows later, so tests that depend on that flag wait for it.
 * Answers to questions and file dialogs are queued in the prompter before the call that asks, as
 * button indexes or paths, and the prompter records the alerts for checking afterwards. Write
 * faults are injected through a hook in FileIO, which has to be taken out again after use.
 */
#include "WindowTestSupport.h"

#include "documents/RecentDocuments.h"
#include "textfile/FileIO.h"
#include "textfile/TextFileCodec.h"

#include <QFileInfo>
#include <QMainWindow>
#include <cerrno>
#include <sys/stat.h>
#include <utime.h>

namespace qwed::test {
namespace {

using Saving = WindowTest;

// A file that can't be opened gives a marker text instead of empty bytes, so a missing file never
// compares equal to an empty one.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// The length is passed along because UTF-16 text holds zero bytes, at which a plain C string would
// end. QByteArray makes its own copy, so the result outlives the local string.
QByteArray encoded(const QString& text, TextEncoding encoding, LineEnding lineEnding) {
    const std::string bytes = TextFileCodec::encode(text.toStdU16String(), encoding, lineEnding);
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

// A text each encoding can hold: plain ASCII for ASCII, accented Latin letters
// for the Western single-byte sets, more for Unicode.
QString sampleFor(const TextEncoding& encoding) {
    // The blank line and the missing newline at the end are deliberate test data: a save that
    // tidied either would change the bytes.
    if (encoding.encoding == Encodings::ascii) return QStringLiteral("plain text\nsecond line\n\nend");
    // The last character of the first line, U+1F600, lies beyond the 16-bit range, so it takes a
    // surrogate pair in UTF-16 and four bytes in UTF-8.
    if (encoding.encoding == Encodings::utf8 || encoding.encoding == Encodings::utf16LittleEndian ||
        encoding.encoding == Encodings::utf16BigEndian)
        return QStringLiteral("na\u00EFve caf\u00E9 \u20AC \U0001F600\n\u65E5\u672C\nend");
    // No euro sign here, as ISO Latin 1 has no code for it; the accented letters used all lie
    // below U+0100.
    return QStringLiteral("Caf\u00E9 cr\u00E8me br\u00FBl\u00E9e, na\u00EFve fa\u00E7ade\nsecond line of text\nend");
}

// Nothing is typed between open and save, so any difference in the bytes comes from detecting,
// decoding or encoding the file. A byte order mark, a changed line ending or a wrongly guessed
// encoding would show up in the comparison.
TEST_F(Saving, OpenThenSaveKeepsEveryByteInEveryEncodingAndLineEnding) {
    int index = 0;
    for (const TextEncoding& encoding : TextEncoding::choices()) {
        for (LineEnding::Value ending : LineEnding::allCases) {
            // The running number gives each pair of encoding and line ending a file of its own, so
            // no round meets a file left by an earlier one.
            const QString name = QStringLiteral("round%1.txt").arg(index++);
            SCOPED_TRACE(name.toStdString() + " " + encoding.title() + " " + std::string(LineEnding(ending).title()));
            const QByteArray bytes = encoded(sampleFor(encoding), encoding, ending);
            const QString path = writeFile(name, bytes);
            // Owner read and write plus group read is 0640. That differs from the 0644 a new file
            // gets under the common umask of 022, so a save that replaces the file must carry the
            // old mode over to pass the check below.
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
            TextDocument* doc = openPath(path);
            ASSERT_NE(doc, nullptr);
            EXPECT_EQ(doc->lineEnding, LineEnding(ending));
            EXPECT_TRUE(QCoro::waitFor(controller->save(doc)));
            EXPECT_EQ(readAll(path), bytes);
            struct stat info {};
            ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &info), 0);
            // st_mode also holds the file type; the mask leaves just the nine permission bits.
            EXPECT_EQ(info.st_mode & 0777, 0640u);
            controller->remove(doc, false);
        }
    }
}

// Goes through both answers to the encoding question on the same document: a refusal has to leave
// the file and the edit as they were, or the second attempt would have nothing to convert.
TEST_F(Saving, UnrepresentableTextOffersUtf8) {
    const QString path = writeFile("latin.txt", "caf\xE9\n");
    TextDocument* doc = openPath(path);
    ASSERT_NE(doc, nullptr);
    // Set by hand so that the test doesn't depend on which encoding was detected for the single
    // byte E9.
    doc->encoding = TextEncoding(Encodings::isoLatin1, false);
    // U+0142 is past U+00FF, the last character ISO Latin 1 can hold, so this one letter makes the
    // text unsavable in that encoding.
    typeInto(doc, 0, QStringLiteral("\u0142 "));

    prompter.alertAnswers = {1};  // Cancel
    EXPECT_FALSE(QCoro::waitFor(controller->save(doc)));
    EXPECT_EQ(readAll(path), QByteArray("caf\xE9\n"));
    ASSERT_EQ(prompter.alerts.size(), 1u);
    EXPECT_EQ(prompter.alerts[0].message.toStdString(),
              "The document contains characters that can't be saved as " +
                  TextEncoding(Encodings::isoLatin1, false).title() + ".");
    EXPECT_EQ(prompter.alerts[0].informativeText, "Save it as Unicode (UTF-8) instead?");
    EXPECT_EQ(prompter.alerts[0].buttons, (QStringList{"Save as UTF-8", "Cancel"}));

    prompter.alertAnswers = {0};  // Save as UTF-8
    EXPECT_TRUE(QCoro::waitFor(controller->save(doc)));
    // The old letter is converted along with the new one: the single byte E9 becomes the two bytes
    // C3 A9.
    EXPECT_EQ(readAll(path), QStringLiteral("\u0142 caf\u00E9\n").toUtf8());
    // The document itself moves to UTF-8, not just the bytes written this time.
    EXPECT_EQ(doc->encoding, TextEncoding::utf8);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !doc->textDirty; }, 5000));
}

// Holds the errno value to report, despite its name; the step it applies to is in stepToFail.
// failAt reads both when it is called, so they are set before the hook goes in.
int failingStep = 0;
qwed::FileIO::Step stepToFail = qwed::FileIO::Step::rename;
// Returns the chosen error at the one chosen step and 0, no error, at the others, so a fault at
// rename is met after the steps before it have run for real.
int failAt(qwed::FileIO::Step step, const std::filesystem::path&) {
    return step == stepToFail ? failingStep : 0;
}

// Runs four failing saves on one document, three with injected faults and one with a real
// obstacle. The edit has to survive them all, since the same unsaved text is used from one to the
// next.
TEST_F(Saving, FailedWritesShowTheSystemErrorAndKeepTheOldFileAndTheEdits) {
    const QString path = writeFile("keep.txt", "old text\n");
    TextDocument* doc = openPath(path);
    typeInto(doc, 0, "new ");
    ASSERT_TRUE(QTest::qWaitFor([&] { return doc->textDirty; }, 5000));

    struct Fault { FileIO::Step step; int error; };
    for (const Fault& fault : {Fault{FileIO::Step::write, ENOSPC}, Fault{FileIO::Step::rename, EACCES},
                               Fault{FileIO::Step::sync, EIO}}) {
        // Cleared in each round so that the count of one below belongs to this fault alone.
        prompter.alerts.clear();
        stepToFail = fault.step;
        failingStep = fault.error;
        FileIO::setFaultHook(&failAt);
        EXPECT_FALSE(QCoro::waitFor(controller->save(doc)));
        // Taken out straight after the save, before any check can leave the test early, because
        // the hook is global and would otherwise fail saves in later tests.
        FileIO::setFaultHook(nullptr);
        ASSERT_EQ(prompter.alerts.size(), 1u);
        EXPECT_EQ(prompter.alerts[0].informativeText, QString::fromLocal8Bit(strerror(fault.error)));
        EXPECT_EQ(readAll(path), QByteArray("old text\n"));
        EXPECT_TRUE(doc->textDirty);
        // Hidden files are counted too, as a temporary file may have a name starting with a dot.
        // The one entry allowed is keep.txt.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "a temporary file was left";
    }

    // A file replaced by a folder cannot be written, for root too.
    QFile::remove(path);
    // No hook is installed now, so this error comes from the file system itself.
    ASSERT_TRUE(QDir().mkdir(path));
    prompter.alerts.clear();
    EXPECT_FALSE(QCoro::waitFor(controller->save(doc)));
    EXPECT_EQ(prompter.alerts.size(), 1u);
    EXPECT_TRUE(QFileInfo(path).isDir());
    EXPECT_EQ(pageText(doc), "new old text\n");
}

// Covers what a successful Save As changes besides the file: the path, the language, the lock and
// the list of recent documents.
TEST_F(Saving, SaveAsProposesANameDetectsTheLanguageAndUnlocks) {
    TextDocument* doc = controller->newUntitled("#!/bin/sh\necho hi\n");
    doc->isLocked = true;
    const QString target = dir.filePath("script.py");
    prompter.saveAnswers = {target};
    EXPECT_TRUE(QCoro::waitFor(controller->saveAs(doc)));
    // The proposal is built from the display name "untitled text", with the space turned into an
    // underscore and .txt added.
    EXPECT_EQ(prompter.lastSaveRequest.proposedName, "untitled_text.txt");
    EXPECT_EQ(doc->filePath(), target);
    // The new name decides here: .py gives Python although the first line names a shell.
    EXPECT_EQ(doc->language, Language::python);
    EXPECT_FALSE(doc->isLocked);
    EXPECT_EQ(readAll(target), QByteArray("#!/bin/sh\necho hi\n"));
    // value(0) yields an empty string for an empty list, so a missing entry fails the comparison
    // instead of stopping the program.
    EXPECT_EQ(controller->recentDocuments()->paths().value(0), target);

    // A language other than text is kept.
    TextDocument* js = controller->newUntitled("let a = 1;\n");
    js->language = Language::javascript;
    prompter.saveAnswers = {dir.filePath("other.py")};
    EXPECT_TRUE(QCoro::waitFor(controller->saveAs(js)));
    EXPECT_EQ(prompter.lastSaveRequest.proposedName, "untitled_text_2.txt");
    EXPECT_EQ(js->language, Language::javascript);
}

// Save As takes the new name before the text is written, so a failed write has to undo that.
// Otherwise the document would point to a file that was never made.
TEST_F(Saving, FailedSaveAsPutsTheOldPlaceBack) {
    TextDocument* untitled = controller->newUntitled("text");
    // The parent folder doesn't exist, which makes the write fail without any fault hook.
    prompter.saveAnswers = {dir.filePath("missing-folder/x.txt")};
    EXPECT_FALSE(QCoro::waitFor(controller->saveAs(untitled)));
    EXPECT_FALSE(untitled->hasFile());
    EXPECT_EQ(untitled->displayName(), "untitled text");

    const QString path = writeFile("file.txt", "f");
    TextDocument* file = openPath(path);
    prompter.saveAnswers = {dir.filePath("missing-folder/y.txt")};
    EXPECT_FALSE(QCoro::waitFor(controller->saveAs(file)));
    // Compared with links resolved, since the temporary folder may itself be reached through one.
    EXPECT_EQ(file->filePath(), QFileInfo(path).canonicalFilePath());

    prompter.saveAnswers = {std::nullopt};  // cancelled
    EXPECT_FALSE(QCoro::waitFor(controller->saveAs(file)));
}

// One document per file: Save As onto a file another document has open
// (by its name or through a link) writes nothing and changes neither
// document; Save As of a document onto its own file still writes.
TEST_F(Saving, SaveAsOntoAFileOpenInAnotherDocumentIsRefused) {
    const QString path = writeFile("open.txt", "on disk\n");
    TextDocument* open = openPath(path);
    typeInto(open, 0, "unsaved ");
    const QString link = dir.filePath("link.txt");
    // The first argument is the existing file and the second the link to be made.
    ASSERT_TRUE(QFile::link(path, link));
    TextDocument* untitled = controller->newUntitled("other text\n");
    for (const QString& target : {path, link}) {
        SCOPED_TRACE(target.toStdString());
        prompter.alerts.clear();
        prompter.saveAnswers = {target};
        EXPECT_FALSE(QCoro::waitFor(controller->saveAs(untitled)));
        ASSERT_EQ(prompter.alerts.size(), 1u);
        // The name of the open file is expected for both targets, so for link.txt the message has
        // to name what the link leads to.
        EXPECT_TRUE(prompter.alerts[0].message.contains("open.txt")) << prompter.alerts[0].message.toStdString();
        EXPECT_FALSE(untitled->hasFile());
        EXPECT_EQ(readAll(path), QByteArray("on disk\n"));
        EXPECT_EQ(pageText(open), "unsaved on disk\n");
        EXPECT_EQ(pageText(untitled), "other text\n");
    }
    prompter.alerts.clear();
    // The target is open, but in the very document being saved, so this is no conflict and raises
    // no question.
    prompter.saveAnswers = {path};
    EXPECT_TRUE(QCoro::waitFor(controller->saveAs(open)));
    EXPECT_TRUE(prompter.alerts.empty());
    EXPECT_EQ(readAll(path), QByteArray("unsaved on disk\n"));
}

// The middle document has no file, so saving it needs a name, and the empty answer cancels there.
// The first is already written by then and stays so, while the third is never reached and keeps
// its edit.
TEST_F(Saving, SaveAllStopsAtTheFirstCancelledSave) {
    TextDocument* first = openPath(writeFile("1.txt", "one"));
    TextDocument* second = controller->newUntitled("two");
    TextDocument* third = openPath(writeFile("3.txt", "three"));
    for (TextDocument* doc : {first, second, third}) typeInto(doc, 0, "+");
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->textDirty && second->textDirty && third->textDirty; }, 5000));
    prompter.saveAnswers = {std::nullopt};
    EXPECT_FALSE(QCoro::waitFor(controller->saveAll()));
    EXPECT_EQ(readAll(dir.filePath("1.txt")), "+one");
    EXPECT_EQ(readAll(dir.filePath("3.txt")), "three");
    EXPECT_TRUE(third->textDirty);
}

TEST_F(Saving, ClosingAsksOnlyForUnsavedDocuments) {
    TextDocument* clean = openPath(writeFile("clean.txt", "c"));
    QCoro::waitFor(controller->closeDocument(clean));
    EXPECT_TRUE(prompter.alerts.empty());
    // Closing the last document doesn't leave the list empty: one without a file stands in it.
    ASSERT_EQ(controller->documents().size(), 1);
    EXPECT_FALSE(controller->documents().first()->hasFile());

    TextDocument* dirty = openPath(writeFile("dirty.txt", "d"));
    // Typed at offset 1, after the "d", which is why the file ends up as "d!".
    typeInto(dirty, 1, "!");
    ASSERT_TRUE(QTest::qWaitFor([&] { return dirty->textDirty; }, 5000));
    prompter.alertAnswers = {1};  // Cancel
    QCoro::waitFor(controller->closeDocument(dirty));
    EXPECT_TRUE(controller->documents().contains(dirty));
    ASSERT_EQ(prompter.alerts.size(), 1u);
    EXPECT_EQ(prompter.alerts[0].message, QStringLiteral("Do you want to save the changes you made to \u201Cdirty.txt\u201D?"));
    EXPECT_EQ(prompter.alerts[0].informativeText, "Your changes will be lost if you don't save them.");
    EXPECT_EQ(prompter.alerts[0].buttons, (QStringList{"Save", "Cancel", "Don't Save"}));

    // No file name is queued, because the document already has a path to save to.
    prompter.alertAnswers = {0};  // Save
    QCoro::waitFor(controller->closeDocument(dirty));
    EXPECT_EQ(readAll(dir.filePath("dirty.txt")), "d!");
}

// Questions come before any closing: Don't Save for the first document must not discard it while a
// later one can still cancel the whole close.
TEST_F(Saving, ClosingTheWindowAsksEachInOrderAndACancelKeepsAll) {
    controller->window()->show();
    TextDocument* a = controller->newUntitled("a");
    TextDocument* b = controller->newUntitled("b");
    typeInto(a, 0, "1");
    typeInto(b, 0, "2");
    ASSERT_TRUE(QTest::qWaitFor([&] { return a->textDirty && b->textDirty; }, 5000));
    prompter.alertAnswers = {2, 1};  // Don't Save, then Cancel
    EXPECT_FALSE(QCoro::waitFor(controller->closeWindow()));
    // Both are still here, although the first was answered with Don't Save.
    EXPECT_EQ(controller->documents().size(), 2);
    EXPECT_TRUE(controller->window()->isVisible());

    prompter.alertAnswers = {2, 2};
    EXPECT_TRUE(QCoro::waitFor(controller->closeWindow()));
    EXPECT_TRUE(controller->documents().isEmpty());
    EXPECT_FALSE(controller->window()->isVisible());
}

TEST_F(Saving, RevertReloadsAnUnsavedDocumentUndoably) {
    const QString path = writeFile("r.txt", "saved\n");
    TextDocument* doc = openPath(path);
    // revertToSaved takes no argument and works on the current document, so the right one has to
    // be selected first.
    controller->select(doc);
    QCoro::waitFor(controller->revertToSaved());
    EXPECT_TRUE(prompter.alerts.empty());

    typeInto(doc, 0, "edit ");
    ASSERT_TRUE(QTest::qWaitFor([&] { return doc->textDirty; }, 5000));
    prompter.alertAnswers = {0};
    QCoro::waitFor(controller->revertToSaved());
    ASSERT_EQ(prompter.alerts.size(), 1u);
    EXPECT_EQ(prompter.alerts[0].message, QStringLiteral("Revert \u201Cr.txt\u201D to the saved version?"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !doc->textDirty; }, 5000));
    EXPECT_EQ(pageText(doc), "saved\n");
    // A single undo brings back the text from before the revert, so the revert has to be one step
    // in the page's undo history rather than a fresh buffer.
    page("command", {"undo"});
    EXPECT_EQ(pageText(doc), "edit saved\n");
}

// Sets access and modification time alike, relative to now: -100 means a hundred seconds ago, 100
// means that far ahead. Explicit dates spare the tests from waiting until the clock has visibly
// moved on.
void setModificationTime(const QString& path, qint64 secondsFromNow) {
    struct utimbuf times {};
    times.actime = times.modtime = time(nullptr) + secondsFromNow;
    utime(path.toLocal8Bit().constData(), &times);
}

TEST_F(Saving, OutsideChangesReloadCleanDocumentsAndAskOnceForDirtyOnes) {
    const QString cleanPath = writeFile("clean.txt", "one\ntwo\n");
    const QString dirtyPath = writeFile("dirty.txt", "mine\n");
    // Both files are aged before they are opened, so the rewrites further down carry a clearly
    // later date even if times are compared in whole seconds.
    setModificationTime(cleanPath, -100);
    setModificationTime(dirtyPath, -100);
    TextDocument* clean = openPath(cleanPath);
    TextDocument* dirty = openPath(dirtyPath);
    typeInto(dirty, 0, "edited ");
    ASSERT_TRUE(QTest::qWaitFor([&] { return dirty->textDirty; }, 5000));

    writeFile("clean.txt", "one\r\ntwo\r\nthree\r\n");
    writeFile("dirty.txt", "theirs\n");
    prompter.alertAnswers = {0};  // Keep My Changes
    // Returns before the reloads and questions are done, hence the waits that follow.
    controller->checkForExternalChanges();
    // The page holds plain \n whatever the file uses; the CRLF read from disk is kept in the
    // document's lineEnding.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pageText(clean) == "one\ntwo\nthree\n"; }, 5000));
    EXPECT_EQ(clean->lineEnding, LineEnding::crlf);
    EXPECT_FALSE(clean->textDirty);
    ASSERT_TRUE(QTest::qWaitFor([&] { return prompter.alerts.size() == 1; }, 5000));
    EXPECT_EQ(prompter.alerts[0].message, QStringLiteral("\u201Cdirty.txt\u201D was changed by another application."));
    EXPECT_EQ(prompter.alerts[0].buttons, (QStringList{"Keep My Changes", "Reload from Disk"}));
    EXPECT_EQ(pageText(dirty), "edited mine\n");

    // Kept: the text on disk is theirs now, so this one stays unsaved even
    // when undone back to what was loaded.
    page("command", {"undo"});
    EXPECT_EQ(pageText(dirty), "mine\n");
    // There is no event to wait for when nothing should change, so a fixed pause gives a late
    // update time to arrive and be caught.
    QTest::qWait(200);
    EXPECT_TRUE(dirty->textDirty);
    // Puts "edited mine" back, so the reload at the end has real unsaved text to replace.
    page("command", {"redo"});

    // The same change is not asked about twice.
    controller->checkForExternalChanges();
    QTest::qWait(200);
    // The alerts aren't cleared in this test, so a count still at one means no second question.
    EXPECT_EQ(prompter.alerts.size(), 1u);

    // A file whose date moved backwards is left alone.
    writeFile("clean.txt", "older\n");
    setModificationTime(cleanPath, -1000);
    controller->checkForExternalChanges();
    QTest::qWait(200);
    EXPECT_EQ(pageText(clean), "one\ntwo\nthree\n");

    // Reload from Disk replaces the unsaved text.
    writeFile("dirty.txt", "theirs again\n");
    // Dated ahead of the clock, since the change kept before was written just moments ago and the
    // new one must be clearly later.
    setModificationTime(dirtyPath, 100);
    prompter.alertAnswers = {1};
    controller->checkForExternalChanges();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pageText(dirty) == "theirs again\n"; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dirty->textDirty; }, 5000));
}

}  // namespace
}  // namespace qwed::test

namespace qwed::test {
namespace {

// The application can become active between Save As taking the new name and
// the page's text arriving (a file dialog closing does that). The target's
// newer date then must not pass for an outside change of the document.
TEST_F(Saving, SaveAsIsNotTakenForAnOutsideChange) {
    const QString source = writeFile("source.txt", "source\n");
    // Makes the source a hundred seconds older than the target, so the target's date looks like a
    // newer version of the document once the name has changed.
    setModificationTime(source, -100);
    const QString target = writeFile("target.txt", "old target text\n");
    TextDocument* doc = openPath(source);
    typeInto(doc, 0, "typed ");
    ASSERT_TRUE(QTest::qWaitFor([&] { return doc->textDirty; }, 5000));

    prompter.alerts.clear();
    prompter.alertAnswers = {1, 1};  // any question would be answered with its second button
    prompter.saveAnswers = {target};
    bool saved = false;
    bool finished = false;
    // The lambda captures nothing and takes what it needs as parameters. Parameters are copied
    // into the coroutine's frame, whereas captures would vanish with the temporary lambda while
    // the coroutine is still suspended. The two bool references stay valid because the test waits
    // for finished before it goes on.
    [](MainWindowController* window, TextDocument* d, bool& ok, bool& done) -> QCoro::Task<void> {
        ok = co_await window->saveAs(d);
        done = true;
    }(controller.get(), doc, saved, finished);
    // Save As now waits for the page's text, with the new name already taken.
    ASSERT_FALSE(finished);
    controller->checkForExternalChanges();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 10000));
    EXPECT_TRUE(saved);
    QTest::qWait(200);
    EXPECT_TRUE(prompter.alerts.empty());
    EXPECT_EQ(readAll(target), "typed source\n");
    EXPECT_EQ(pageText(doc), "typed source\n");
    // Once written, the check finds nothing new.
    controller->checkForExternalChanges();
    QTest::qWait(200);
    EXPECT_TRUE(prompter.alerts.empty());
    EXPECT_EQ(pageText(doc), "typed source\n");
}


// The file is gone and its folder is on another disk than when it was read
// (a removable disk unmounted, its mount point a bare folder now): Save says
// so instead of "succeeding" into that folder. A file merely deleted from
// its folder is written again.
TEST_F(Saving, ASaveIntoAFolderNowOnAnotherDiskIsRefused) {
    struct Case {
        const char* name;
        bool folderMoved;
    };
    for (const Case& c : {Case{"the folder is on another disk now", true}, Case{"the file was only deleted", false}}) {
        SCOPED_TRACE(c.name);
        // The flag becomes a number in the name, giving 1.txt and 0.txt, so the cases don't share
        // a file.
        const QString path = writeFile(QStringLiteral("%1.txt").arg(c.folderMoved), "on the disk\n");
        TextDocument* doc = openPath(path);
        // A device number must have been recorded on opening, or there would be nothing to compare
        // at save time.
        ASSERT_NE(doc->folderDevice, 0u);
        typeInto(doc, 0, "typed ");
        ASSERT_TRUE(QTest::qWaitFor([&] { return doc->textDirty; }, 5000));
        QFile::remove(path);
        // As if the folder the file was read from had been another disk's.
        if (c.folderMoved) doc->folderDevice += 1;
        prompter.alerts.clear();
        // With the folder moved, the save must report failure and create nothing; with the file
        // merely deleted, it must succeed and the file must exist again.
        EXPECT_EQ(QCoro::waitFor(controller->save(doc)), !c.folderMoved);
        EXPECT_EQ(QFileInfo::exists(path), !c.folderMoved);
        if (c.folderMoved) {
            ASSERT_EQ(prompter.alerts.size(), 1u);
            EXPECT_TRUE(prompter.alerts[0].informativeText.contains("no longer on the disk"));
            EXPECT_TRUE(doc->textDirty);
        } else {
            EXPECT_TRUE(prompter.alerts.empty());
            EXPECT_EQ(readAll(path), "typed on the disk\n");
        }
    }
}

}  // namespace
}  // namespace qwed::test
