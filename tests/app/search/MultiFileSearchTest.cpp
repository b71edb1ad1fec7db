// The Multi-File Search window and its requests, on the real page: scopes,
// remembered settings, summaries, Replace All and its safety.
#include "SearchTestSupport.h"
#include "search/MultiFileSearch.h"
#include "search/MultiFileSearchWindowController.h"
#include "textfile/FileIO.h"
#include "textfile/TextFileCodec.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <sys/stat.h>

namespace qwed::test {
namespace {

// The helpers wait until a search or replacement has ended, so a test can check the status line,
// the results and the disk directly after the call.
class MultiFileSearchTest : public SearchTest {
protected:
    MultiFileSearchWindowController& window() { return search().multiFileWindow(); }

    // All three search flags are off, which also means that case is ignored: a search for "E"
    // finds "e". An empty folder argument stands for the test's own temporary folder.
    MultiFileSearchRequest folderRequest(const QString& pattern, const QString& folder = {}) {
        MultiFileSearchRequest request;
        request.options = SearchOptions{pattern.toStdU16String(), false, false, false};
        request.scope = {MultiFileSearchRequest::Scope::Kind::folder, folder.isEmpty() ? dir.path() : folder};
        return request;
    }
    // waitFor runs the event loop until the coroutine has finished, so timers and page replies are
    // still served meanwhile.
    void run(const MultiFileSearchRequest& request) { QCoro::waitFor(search().runMultiFileSearch(request)); }
    // The request is taken by value, so setting the replacement doesn't touch the caller's copy.
    void replace(MultiFileSearchRequest request, const QString& replacement) {
        request.replacement = replacement;
        QCoro::waitFor(search().runMultiFileReplace(request));
    }
    QByteArray read(const QString& path) {
        QFile file(path);
        // The marker keeps a file that can't be opened apart from an empty one when the contents
        // are compared.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }
    QString status() { return window().status(); }
};

TEST_F(MultiFileSearchTest, AbsentSettingsGiveFolderScopeBothWalkingOptionsAndEmptyFields) {
    MultiFileSearchWindowController& w = window();
    EXPECT_TRUE(w.inFolderButton()->isChecked());
    EXPECT_FALSE(w.inOpenButton()->isChecked());
    EXPECT_TRUE(w.recursiveBox()->isChecked());
    EXPECT_TRUE(w.skipHiddenBox()->isChecked());
    EXPECT_TRUE(w.findField()->text().isEmpty());
    EXPECT_TRUE(w.replaceField()->text().isEmpty());
    EXPECT_TRUE(w.filterField()->text().isEmpty());
    EXPECT_TRUE(w.folder().isEmpty());
    EXPECT_EQ(w.window()->windowTitle(), "Multi-File Search");
}

TEST_F(MultiFileSearchTest, SettingsAreRememberedWhenARequestIsMadeAndComeBackInTheNextWindow) {
    {
        MultiFileSearchWindowController w;
        w.findField()->setText("needle");
        w.replaceField()->setText("thread");
        w.caseSensitiveBox()->setChecked(true);
        w.grepBox()->setChecked(true);
        w.filterField()->setText("*.txt");
        w.recursiveBox()->setChecked(false);
        w.setFolder(dir.path());
        // Making a request is what stores the settings, so this call must come after the fields
        // are set. The folder scope is still chosen here and has the folder it needs.
        ASSERT_TRUE(w.request().has_value());
        w.inOpenButton()->setChecked(true);
        w.skipHiddenBox()->setChecked(false);
        // The scope and the hidden-files box changed after the first request, so they are stored
        // only by this second one. The folder, the filter and the recursive box must survive it,
        // although the open-documents scope doesn't use them.
        ASSERT_TRUE(w.request().has_value());
    }
    // The first window is gone by now, so these values can only come from the stored settings.
    MultiFileSearchWindowController w;
    EXPECT_EQ(w.findField()->text(), "needle");
    EXPECT_EQ(w.replaceField()->text(), "thread");
    EXPECT_TRUE(w.caseSensitiveBox()->isChecked());
    EXPECT_FALSE(w.wholeWordBox()->isChecked());
    EXPECT_TRUE(w.grepBox()->isChecked());
    EXPECT_TRUE(w.inOpenButton()->isChecked());
    EXPECT_EQ(w.folder(), dir.path());
    EXPECT_EQ(w.filterField()->text(), "*.txt");
    EXPECT_FALSE(w.recursiveBox()->isChecked());
    EXPECT_FALSE(w.skipHiddenBox()->isChecked());
    // Controls of the folder scope are off with the open-documents scope.
    EXPECT_FALSE(w.chooseFolderButton()->isEnabled());
    EXPECT_FALSE(w.filterField()->isEnabled());

    // A remembered folder that is gone is forgotten.
    QSettings().setValue("MFS.folder", dir.filePath("gone"));
    MultiFileSearchWindowController again;
    EXPECT_TRUE(again.folder().isEmpty());
}

TEST_F(MultiFileSearchTest, UnusableInputMakesNoRequest) {
    MultiFileSearchWindowController& w = window();
    int found = 0;
    // Takes the place of the window's search handler: no search runs, and the counter shows how
    // many requests got through.
    w.onFind = [&](const MultiFileSearchRequest&) { ++found; };
    w.findClicked();  // empty field: a beep
    EXPECT_EQ(found, 0);

    w.findField()->setText("(");
    w.grepBox()->setChecked(true);
    // With a folder set, the unclosed parenthesis is the only thing left that can stop the
    // request.
    w.setFolder(dir.path());
    w.findClicked();
    EXPECT_EQ(status(), "That grep pattern isn't valid.");
    EXPECT_EQ(found, 0);

    // Folder scope without a folder opens the chooser instead.
    w.grepBox()->setChecked(false);
    w.setFolder({});
    prompter.folderAnswers.push_back(dir.path());
    w.findClicked();
    // Choosing a folder fills it in but doesn't start the search. It takes the second click below
    // to make the request.
    EXPECT_EQ(found, 0);
    ASSERT_EQ(prompter.folderRequests.size(), 1u);
    EXPECT_EQ(prompter.folderRequests[0].prompt, "Search Here");
    EXPECT_EQ(w.folder(), dir.path());
    w.findClicked();
    EXPECT_EQ(found, 1);
}

TEST_F(MultiFileSearchTest, OpeningTheWindowProposesTheDocumentsFolderAndThePagesSearch) {
    QDir(dir.path()).mkdir("sub");
    TextDocument* doc = openText("sub/a.txt", "x\n");
    setSearch(doc, "term");
    QCoro::waitFor(search().showMultiFileSearch());
    EXPECT_TRUE(window().window()->isVisible());
    EXPECT_EQ(window().findField()->text(), "term");
    // The folder was empty until now, so the one holding the current document is proposed.
    EXPECT_EQ(window().folder(), QFileInfo(dir.filePath("sub")).absoluteFilePath());

    // A chosen folder is kept; an empty page search leaves the field alone.
    window().setFolder(dir.path());
    setSearch(doc, "");
    QCoro::waitFor(search().showMultiFileSearch());
    EXPECT_EQ(window().folder(), dir.path());
    EXPECT_EQ(window().findField()->text(), "term");
    EXPECT_TRUE(validated("showMultiFileSearch"));
}

TEST_F(MultiFileSearchTest, AFolderSearchCountsMatchesGroupsAndListedFiles) {
    for (int i = 0; i < 40; ++i) writeFile(QString("f%1.txt").arg(i), "nothing here\n");
    // The next three files replace ones the loop made, so the folder still holds 40. They hold 1 +
    // 3 + 8 = 12 matches, two of them on one line of f7.txt, so matches are counted and not lines.
    writeFile("f3.txt", "one needle\n");
    writeFile("f7.txt", "needle needle\nneedle\n");
    writeFile("f11.txt", QByteArray("needle\n").repeated(8));
    run(folderRequest("needle"));
    EXPECT_EQ(status(), "12 matches in 3 of 40 files.");
    ASSERT_TRUE(resultsShown());
    EXPECT_EQ(search().resultsWindow().window()->windowTitle(), QStringLiteral("Search Results: \u201Cneedle\u201D"));
    EXPECT_EQ(summary(), "12 matches in 3 files.  Searched 40 files in " + tildePath(dir.path()) + ".");
    ASSERT_EQ(results().size(), 3u);
    // Digits are compared as numbers here: f3, f7, f11. Plain character order would put f11.txt
    // first.
    EXPECT_EQ(results()[0].name, "f3.txt");  // the walker's order
    EXPECT_EQ(results()[2].name, "f11.txt");
    EXPECT_FALSE(results()[0].documentID.has_value());
    EXPECT_FALSE(window().isRunning());
    EXPECT_TRUE(window().findButton()->isEnabled());
}

TEST_F(MultiFileSearchTest, OneMatchInTheOnlyFileAndAMissingFolder) {
    QDir(dir.path()).mkdir("one");
    writeFile("one/a.txt", "a needle\n");
    run(folderRequest("needle", dir.filePath("one")));
    // The status line keeps the plural "files" even for one file, while the summary below adapts
    // its wording.
    EXPECT_EQ(status(), "1 match in 1 of 1 files.");
    EXPECT_TRUE(summary().startsWith("1 match in 1 file.  Searched 1 file in ")) << summary().toStdString();
    // A missing folder isn't reported as an error. It gives a normal, empty result with zero files
    // searched.
    run(folderRequest("needle", dir.filePath("missing")));
    EXPECT_EQ(status(), "0 matches in 0 of 0 files.");
    EXPECT_TRUE(summary().startsWith("No matches found.  Searched 0 files in "));
}

TEST_F(MultiFileSearchTest, AnOpenFileIsSearchedInItsEditedFormAndOpensInItsDocument) {
    const QString path = writeFile("open.txt", "old text\n");
    writeFile("closed.txt", "fresh text\n");
    TextDocument* doc = openPath(path);
    // The edit isn't saved, so the file on disk still reads "old text". A match in open.txt can
    // only come from the text in the editor.
    typeInto(doc, 0, "fresh ");
    run(folderRequest("fresh"));
    // The open file is counted once, although it exists both on disk and as a document.
    EXPECT_EQ(status(), "2 matches in 2 of 2 files.");
    ASSERT_EQ(results().size(), 2u);
    const FileMatches& closed = results()[0];
    const FileMatches& open = results()[1];
    EXPECT_FALSE(closed.documentID.has_value());
    // The id ties the group to the open document, so revealing a match selects it there. A group
    // from a closed file has none.
    EXPECT_EQ(open.documentID, doc->id);
    EXPECT_EQ(open.name, "open.txt");
    ASSERT_TRUE(reveal(open, open.matches[0]));
    EXPECT_EQ(controller->current(), doc);
    EXPECT_EQ(selection(doc), std::make_pair(0, 5));
}

TEST_F(MultiFileSearchTest, TheOpenDocumentsScopeSearchesEveryDocumentsText) {
    openText("a.txt", "alpha beta\n");
    openText("b.txt", "gamma\n");
    TextDocument* untitled = controller->newUntitled("beta beta");
    MultiFileSearchRequest request = folderRequest("beta");
    // The folder path is left empty because this scope doesn't walk a folder.
    request.scope = {MultiFileSearchRequest::Scope::Kind::openDocuments, {}};
    run(request);
    // a.txt has one match, b.txt none and the untitled document two: 3 matches in 2 of the 3
    // texts.
    EXPECT_EQ(status(), "3 matches in 2 of 3 files.");
    EXPECT_TRUE(summary().endsWith("Searched 3 files in open documents.")) << summary().toStdString();
    ASSERT_EQ(results().size(), 2u);
    // An untitled document has no URL, so its id is the only way back to it.
    EXPECT_EQ(results()[1].documentID, untitled->id);
    EXPECT_FALSE(results()[1].url.isValid());
}

TEST_F(MultiFileSearchTest, TheConfirmationCountsFilesThatArentOpen) {
    struct Case {
        const char* name;
        int closedFiles;
        QString message, informative;
    };
    const Case cases[] = {
        {"all open", 0, "Replace 2 matches in 2 files?",
         "All of them are open documents: the changes can be undone there and aren't saved until you save."},
        {"one closed", 1, "Replace 3 matches in 3 files?",
         "1 file isn't open and will be changed on disk straight away — that can't be undone. Open documents are "
         "changed in the editor (undoable, not yet saved)."},
        {"two closed", 2, "Replace 4 matches in 4 files?",
         "2 files aren't open and will be changed on disk straight away — that can't be undone. Open documents are "
         "changed in the editor (undoable, not yet saved)."},
    };
    int round = 0;
    for (const Case& c : cases) {
        // Each case gets its own folder. In a shared one, the files of earlier cases would be
        // counted in the later questions.
        const QString folder = QString("case%1").arg(++round);
        QDir(dir.path()).mkdir(folder);
        openText(folder + "/open1.txt", "word\n");
        openText(folder + "/open2.txt", "word\n");
        for (int i = 0; i < c.closedFiles; ++i) writeFile(QString("%1/c%2.txt").arg(folder).arg(i), "word\n");
        prompter.alerts.clear();
        // Answers are positions in the button list, so 1 picks "Cancel" and 0 picks "Replace All".
        prompter.alertAnswers = {1};  // Cancel
        replace(folderRequest("word", dir.filePath(folder)), "WORD");
        ASSERT_EQ(prompter.alerts.size(), 1u) << c.name;
        EXPECT_EQ(prompter.alerts[0].message, c.message) << c.name;
        EXPECT_EQ(prompter.alerts[0].informativeText, c.informative) << c.name;
        EXPECT_EQ(prompter.alerts[0].buttons, QStringList({"Replace All", "Cancel"})) << c.name;
        // Cancelling also clears the counts that the search before the question had put on the
        // line.
        EXPECT_EQ(status(), "") << c.name;
    }
    // Cancelled: nothing changed anywhere.
    EXPECT_EQ(read(dir.filePath("case3/c1.txt")), "word\n");
    EXPECT_EQ(pageText(controller->current()), "word\n");
}

TEST_F(MultiFileSearchTest, ReplaceAllWithNoMatchSaysSo) {
    writeFile("a.txt", "nothing\n");
    replace(folderRequest("absent"), "x");
    EXPECT_EQ(status(), "No matches — nothing replaced.");
    // With nothing to replace, the user isn't asked to confirm.
    EXPECT_TRUE(prompter.alerts.empty());
}

TEST_F(MultiFileSearchTest, ReplacingKeepsEveryEncodingLineEndingAndPermissions) {
    // The accented letters show whether the bytes around a match survive, and the last line has no
    // line ending, so one added by the rewrite would be noticed.
    const std::u16string before = u"café needle\nsecond needle line ü\nlast";
    const std::u16string after = u"café pin\nsecond pin line ü\nlast";
    const std::u16string asciiBefore = u"cafe needle\nsecond needle line u\nlast";
    const std::u16string asciiAfter = u"cafe pin\nsecond pin line u\nlast";
    int n = 0;
    for (const TextEncoding& encoding : TextEncoding::choices()) {
        for (const LineEnding ending : LineEnding::allCases) {
            // ASCII can't hold the accented letters, so it gets a text without them.
            const bool ascii = encoding.encoding == Encodings::ascii;
            // Before and after are built by the same codec with the same line ending, so comparing
            // raw bytes also catches a lost byte order mark or a converted line ending.
            const std::string original = TextFileCodec::encode(ascii ? asciiBefore : before, encoding, ending);
            const std::string expected = TextFileCodec::encode(ascii ? asciiAfter : after, encoding, ending);
            const QString name = QString("f%1.txt").arg(++n);
            const QString path = writeFile(name, QByteArray::fromStdString(original));
            // 0640 differs from the 0644 that a new file gets under the usual umask, so a rewrite
            // that drops the old permissions shows up.
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
            const std::string label = encoding.title() + " " + std::string(ending.rawValue());

            MultiFileSearchRequest request = folderRequest("needle");
            // Files of earlier rounds stay in the folder. The filter keeps each round to its own
            // file.
            request.filter = name;
            replace(request, "pin");
            EXPECT_EQ(status(), "Replaced 2 matches.") << label;
            EXPECT_EQ(read(path).toStdString(), expected) << label;
            struct stat info {};
            ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0640u) << label;
        }
    }
}

TEST_F(MultiFileSearchTest, GrepReplacementsUseTheTemplateAndCountEmptyMatches) {
    const QString path = writeFile("a.txt", "key: value\nx\n");
    MultiFileSearchRequest request = folderRequest("(\\w+):");
    request.options.grep = true;
    replace(request, "[$1]");
    // The colon is part of the match but not of group 1, so it goes: "key:" becomes "[key]".
    EXPECT_EQ(read(path), "[key] value\nx\n");
    // "x*" matches the single x and also the empty places between other characters.
    request.options.pattern = u"x*";
    replace(request, "-");
    // Every replacement is counted, empty ones included.
    EXPECT_TRUE(status().startsWith("Replaced ")) << status().toStdString();
    // The text holds just one x, so "1 match" would mean that the empty matches were left out of
    // the count.
    EXPECT_NE(status(), "Replaced 1 match.");
}

TEST_F(MultiFileSearchTest, FilesThatCannotBeChangedAreNamedAndLeftAsTheyWere) {
    const QString fine = writeFile("fine.txt", "needle\n");
    const QString readOnly = writeFile("readonly.txt", "needle\n");
    // Read-only for everyone. The search can still read the file, so it is part of the count in
    // the question.
    ASSERT_EQ(::chmod(QFile::encodeName(readOnly).constData(), 0444), 0);
    // A lone 0xE9 byte followed by a space isn't valid UTF-8, so the file is taken as a one-byte
    // encoding, which can't hold the replacement.
    const QString latin = writeFile("latin.txt", QByteArray("caf\xE9 needle\n"));
    const QString vanishing = writeFile("vanishing.txt", "needle\n");
    const QString changed = writeFile("changed.txt", "needle needle\n");
    const QString fifo = writeFile("fifo.txt", "needle\n");
    TextDocument* locked = openText("locked.txt", "needle\n");
    // Locked only after its text is in place. A locked document is still searched, but not
    // changed.
    locked->isLocked = true;

    MultiFileSearchRequest request = folderRequest("needle");
    request.replacement = QStringLiteral("\u4E2D");  // not in any Latin code page
    // While the confirmation is up, one file loses its match and another
    // gains one.
    QString statusBehindTheQuestion;
    // Runs after the search has counted and before anything is written. The replacement therefore
    // has to check each file anew instead of relying on what the search found.
    prompter.onAlert = [&](const AlertRequest&) {
        statusBehindTheQuestion = status();
        writeFile("vanishing.txt", "no longer\n");
        writeFile("changed.txt", "needle needle needle\n");
        // Reading a FIFO would wait for a writer forever.
        QFile::remove(fifo);
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    };
    prompter.alertAnswers = {0};
    QCoro::waitFor(search().runMultiFileReplace(request));
    ASSERT_EQ(prompter.alerts.size(), 1u);
    // Counted before the files changed: two matches in changed.txt and one in each of the other
    // six make 8.
    EXPECT_EQ(prompter.alerts[0].message, "Replace 8 matches in 7 files?");

    // Not the last progress the timer happened to show.
    EXPECT_EQ(statusBehindTheQuestion, "8 matches in 7 of 7 files.");

    // The line gives the counts; the results window says which files and why.
    EXPECT_EQ(status(), "Replaced 4 matches. Couldn't change 5 files (see the results window).");
    ASSERT_TRUE(resultsShown());
    EXPECT_EQ(search().resultsWindow().window()->windowTitle(), QStringLiteral("Replace All: \u201Cneedle\u201D"));
    EXPECT_EQ(summary(), "Replaced 4 matches in 2 files. Couldn't change 5 files.");
    // After a run that wasn't stopped, only the failures are listed. The two changed files appear
    // just as a number in the summary.
    ASSERT_EQ(results().size(), 1u);
    EXPECT_EQ(results()[0].name, "Couldn't change");
    ASSERT_TRUE(results()[0].outcomes.has_value());
    const QString folder = tildePath(dir.path());
    QStringList rows;
    for (const FileOutcomeRow& row : *results()[0].outcomes) rows << SearchResultsModel::outcomeText(row);
    // Rows are in name order, not in the order in which the files were made, and each gives name,
    // folder and reason.
    EXPECT_EQ(rows, (QStringList{
                        "fifo.txt   " + folder + "   it can't be read, or isn't a regular file",
                        "latin.txt   " + folder + "   its encoding can't hold a character of the replacement",
                        "locked.txt   " + folder + "   the document is locked",
                        "readonly.txt   " + folder + "   it is read-only",
                        "vanishing.txt   " + folder + "   it no longer holds a match",
                    }));
    EXPECT_EQ(read(fine), "\xE4\xB8\xAD\n");
    // All three are replaced, although the question counted two: the match positions come from the
    // file as it is when it is changed.
    EXPECT_EQ(read(changed), "\xE4\xB8\xAD \xE4\xB8\xAD \xE4\xB8\xAD\n");
    EXPECT_EQ(read(readOnly), "needle\n");
    EXPECT_EQ(read(latin), QByteArray("caf\xE9 needle\n"));
    EXPECT_EQ(read(vanishing), "no longer\n");
    EXPECT_EQ(pageText(locked), "needle\n");
}

TEST_F(MultiFileSearchTest, OpenDocumentsChangeThroughThePageAsOneUndoableEdit) {
    const QString path = writeFile("open.txt", "one needle\ntwo needle\n");
    TextDocument* doc = openPath(path);
    prompter.alertAnswers = {0};
    replace(folderRequest("needle"), "pin");
    EXPECT_EQ(status(), "Replaced 2 matches.");
    EXPECT_EQ(pageText(doc), "one pin\ntwo pin\n");
    EXPECT_EQ(read(path), "one needle\ntwo needle\n");  // not saved
    // The document learns of the page's edit with a delay, so its dirty flag has to be waited for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return doc->textDirty; }, 5000));
    // A single undo must bring back both matches. If each were its own edit, the second line would
    // be restored without the first, or the other way round.
    page("command", {QStringLiteral("undo")});
    EXPECT_EQ(pageText(doc), "one needle\ntwo needle\n");
}

TEST_F(MultiFileSearchTest, StoppingASearchShowsWhatItFound) {
    for (int i = 0; i < 20; ++i) writeFile(QString("f%1.txt").arg(i), "needle\n");
    openText("f0.txt", "needle\n");
    // The coroutine has started but isn't awaited yet. It can't finish before the event loop runs,
    // so the window is sure to be busy in the checks below.
    auto running = search().runMultiFileSearch(folderRequest("needle"));
    EXPECT_TRUE(window().isRunning());
    EXPECT_FALSE(window().findButton()->isEnabled());
    search().stop();
    // Stopping only asks the search to end. Waiting lets it wind up and show what it has.
    QCoro::waitFor(std::move(running));
    EXPECT_FALSE(window().isRunning());
    // How many files were searched before the stop took effect can vary, so only the fixed part of
    // the text is checked.
    EXPECT_TRUE(status().startsWith("Stopped: ")) << status().toStdString();
    EXPECT_TRUE(summary().contains("Stopped after searching ")) << summary().toStdString();
}

// The write hook stops the replacement while its first file is written.
SearchCoordinator* stopping = nullptr;
// A plain function can't capture the test's coordinator, so it is reached through the pointer
// above. Returning 0 injects no error: the write in progress goes on and completes.
int stopAtWrite(FileIO::Step step, const std::filesystem::path&) {
    if (step == FileIO::Step::open && stopping) stopping->stop();
    return 0;
}

TEST_F(MultiFileSearchTest, AStoppedReplacementNamesExactlyTheFilesItChanged) {
    const QString a = writeFile("a.txt", "needle\n");
    const QString b = writeFile("b.txt", "needle\n");
    prompter.alertAnswers = {0};
    // The pointer is set before the hook is installed and cleared after the hook is removed. The
    // hook must not outlast this test, or writes in later tests would run through it.
    stopping = &search();
    FileIO::setFaultHook(&stopAtWrite);
    replace(folderRequest("needle"), "pin");
    FileIO::setFaultHook(nullptr);
    stopping = nullptr;
    // The stop arrives while a.txt is being opened for writing. That file is still finished and
    // counted, and b.txt isn't begun.
    EXPECT_EQ(status(), "Stopped. Replaced 1 match in 1 file.");
    EXPECT_EQ(read(a), "pin\n");
    EXPECT_EQ(read(b), "needle\n");
    // Which file changed is in the results window, not on the line.
    ASSERT_TRUE(resultsShown());
    EXPECT_EQ(summary(), "Stopped after 1 of 2 files. Replaced 1 match in 1 file.");
    ASSERT_EQ(results().size(), 1u);
    // A stopped run lists what was changed, since the files it hadn't reached are neither changed
    // nor failed.
    EXPECT_EQ(results()[0].name, "Changed");
    ASSERT_EQ(results()[0].outcomes->size(), 1u);
    EXPECT_EQ(SearchResultsModel::outcomeText(results()[0].outcomes->front()),
              "a.txt   " + tildePath(dir.path()) + "   1 match replaced");
}

// Eleven files of 10,001 matches each: past both limits.
class MatchLimitTest : public MultiFileSearchTest {
protected:
    void SetUp() override {
        // Comes first, because writing the files relies on what the base fixture prepares.
        MultiFileSearchTest::SetUp();
        // Two-digit names run from f00 to f10. Each file has one match more than the 10,000 kept
        // per file, and ten files at that cap reach the total of 100,000 exactly.
        for (int i = 0; i < 11; ++i) writeFile(QString("f%1.txt").arg(i, 2, 10, QChar(u'0')), QByteArray("e\n").repeated(10001));
    }
};

TEST_F(MatchLimitTest, ASearchStopsAtTheTotalLimitAndTheWindowSaysWhatWasCut) {
    run(folderRequest("E"));
    // The first ten files fill the total. The eleventh is read too, and its first match proves
    // that something was cut, so 11 files were searched but only 10 are listed.
    EXPECT_EQ(status(), "Stopped at the limit: 100000 matches in 10 of the first 11 files.");
    ASSERT_TRUE(resultsShown());
    EXPECT_EQ(search().resultsWindow().model()->matchCount(), MultiFileSearch::totalMatchLimit);
    ASSERT_EQ(results().size(), 10u);
    // The tenth file ends exactly at the total, but it is marked because of its own 10,001st
    // match.
    EXPECT_TRUE(results()[9].more);
    EXPECT_EQ(search().resultsWindow().model()->rowText(search().resultsWindow().model()->groupIndex(0)),
              "f00.txt  (10000+)   " + tildePath(dir.path()));
    EXPECT_EQ(summary(), "100000 matches in 10 files.  Stopped at the limit after searching 11 files in " +
                             tildePath(dir.path()) + ".");
    EXPECT_EQ(search().resultsWindow().noticeText(),
              QStringLiteral("Showing the first 100,000 matches.\n10 files have more than 10,000 matches; their "
                             "counts end in \u201C+\u201D."));

    // A search within the limits replaces the list and its notices.
    run(folderRequest("absent"));
    // Without a match the old rows and notices have to go, or they would seem to belong to the new
    // search.
    EXPECT_EQ(search().resultsWindow().model()->rowCount(), 0);
    EXPECT_EQ(search().resultsWindow().noticeText(), "");
}

TEST_F(MatchLimitTest, ReplaceAllChangesEveryFilePastTheLimits) {
    prompter.alertAnswers = {0};
    replace(folderRequest("e"), "o");
    ASSERT_EQ(prompter.alerts.size(), 1u);
    // The search before the question caps each file: 11 x 10,000 = 110,000. More matches are known
    // to exist, hence "more than".
    EXPECT_EQ(prompter.alerts[0].message, "Replace more than 110000 matches in 11 files?");
    // The replacement itself isn't capped, so the final number is exact: 11 x 10,001 = 110,011.
    EXPECT_EQ(status(), "Replaced 110011 matches.");
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(read(dir.filePath(QString("f%1.txt").arg(i, 2, 10, QChar(u'0')))), QByteArray("o\n").repeated(10001)) << i;
}

TEST_F(MatchLimitTest, FindAllSaysTheDocumentHasMoreThanItShows) {
    TextDocument* doc = openPath(dir.filePath("f03.txt"));
    setSearch(doc, "e");
    findAll();
    ASSERT_EQ(results().size(), 1u);
    // Find All on a single document obeys the same per-file limit as a folder search and gives the
    // same notice.
    EXPECT_EQ(results()[0].matches.size(), size_t(MultiFileSearch::matchLimit));
    EXPECT_TRUE(results()[0].more);
    EXPECT_EQ(search().resultsWindow().noticeText(), "File f03.txt has more than 10,000 matches.");
    // Exactly 10,000 is no cut.
    setText(doc, QString("e\n").repeated(10000));
    findAll();
    // The document now has as many matches as the limit allows. The mark needs one more, and the
    // earlier notice must be gone.
    EXPECT_FALSE(results()[0].more);
    EXPECT_EQ(search().resultsWindow().noticeText(), "");
}

}  // namespace
}  // namespace qwed::test
