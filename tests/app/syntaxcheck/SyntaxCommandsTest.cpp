// Check Syntax and Clear Syntax Marks on the real page: which checker each
// language gets, what the user is told, the marks in the page and the rows in
// the results window, and runs whose document moves on meanwhile.
#include "WindowTestSupport.h"
#include "search/SearchCoordinator.h"
#include "search/SearchResultsModel.h"
#include "search/SearchResultsWindowController.h"
#include "syntaxcheck/ExternalChecker.h"
#include "syntaxcheck/SyntaxCommands.h"

#include <QAction>
#include <QJsonDocument>
#include <QSettings>
#include <QTreeView>

// Stands outside the namespaces because GoogleTest finds PrintTo through the namespace of the
// argument's type, and QString lives in the global one.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace qwed::test {
namespace {

// One mark as the page holds it.
struct Mark {
    // Both count from 1, as the expected values below do.
    int line, column;
    QString severity;
    bool operator==(const Mark&) const = default;
};
// Sits in the same namespace as Mark so that GoogleTest finds it, also for the elements of a
// vector. The attribute keeps the compiler quiet if no assertion makes use of it.
[[maybe_unused]] void PrintTo(const Mark& m, std::ostream* out) {
    *out << m.line << ':' << m.column << ' ' << m.severity.toStdString();
}

class SyntaxCommandsTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // Settings outlive a test, so they are emptied to keep one test's values from steering the
        // next.
        QSettings().clear();
        ASSERT_TRUE(tools.isValid());
    }
    void TearDown() override {
        ExternalChecker::setToolFolders(std::nullopt);
        WindowTest::TearDown();
    }

    // Goes through a real file because the name decides the language: "a.py" is checked as Python,
    // "notes.txt" as plain text.
    TextDocument* openText(const QString& name, const QString& text) { return openPath(writeFile(name, text.toUtf8())); }
    // Returns when the whole coroutine is done, so marks, alerts and the results window can be
    // examined right afterwards without polling.
    void check() { QCoro::waitFor(controller->syntaxCommands().checkSyntax()); }

    // Asks the page itself, so the answer shows what arrived there and not what the C++ side
    // believes it sent. The marks keep the page's order, which the comparisons with expected lists
    // rely on.
    std::vector<Mark> marks(TextDocument* doc) {
        std::vector<Mark> result;
        const auto list = page(QStringLiteral("issues"), {doc->id});
        // No answer from the page and a page without marks both come out as an empty list.
        if (!list) return result;
        for (const QJsonValue& item : list->toArray()) {
            const QJsonObject o = item.toObject();
            result.push_back({o.value("line").toInt(), o.value("column").toInt(), o.value("severity").toString()});
        }
        return result;
    }

    SearchCoordinator& search() { return controller->search(); }
    // hasResultsWindow is asked first, and a false answer ends the expression, so the question
    // itself does not reach for a window that does not exist yet.
    bool resultsShown() { return search().hasResultsWindow() && search().resultsWindow().window()->isVisible(); }
    // The newest alert counts, since one test may cause several; without any the result is an
    // empty string.
    QString lastMessage() { return prompter.alerts.empty() ? QString() : prompter.alerts.back().message; }

    // A fake tool in the test's own folder, used instead of the real ones.
    void fakeTool(const QString& name, const QByteArray& script) {
        QFile file(tools.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(script);
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        // From here on lookups go to this folder alone, so a test that fakes node no longer finds
        // the real python3 or php either.
        ExternalChecker::setToolFolders(QStringList{tools.path()});
    }

    QTemporaryDir tools;
};

// Clean documents: no marks, no results window, and a sheet that names the
// document and what checked it.
TEST_F(SyntaxCommandsTest, CleanDocumentsAreReportedWithTheirChecker) {
    struct Case {
        const char* file;
        const char* text;
        QString message;
    };
    // Three kinds of answer: Text and Markdown have nothing to check and get a hint, even with an
    // unbalanced bracket in them; some languages go to a parser inside the application or to an
    // outside tool; the rest go to the parser of the editor page. The wording tells the user which
    // one it was.
    const Case cases[] = {
        {"notes.txt", "just words (\n",
         "Text has no syntax to check. Choose a language in the status bar to check \u201Cnotes.txt\u201D as code."},
        {"a.json", "{\"a\": [1, 2]}\n", "No problems found in \u201Ca.json\u201D.\n\nChecked as JSON using the JSON parser."},
        {"a.xml", "<a><b/></a>\n", "No problems found in \u201Ca.xml\u201D.\n\nChecked as XML using the XML parser."},
        {"index.html", "<!DOCTYPE html>\n<p>fine</p>\n",
         "No problems found in \u201Cindex.html\u201D.\n\nChecked as HTML using the built-in HTML checker."},
        {"a.py", "x = 1\nif x:\n    pass\n", "No problems found in \u201Ca.py\u201D.\n\nChecked as Python using python3."},
        {"a.js", "let a = 1;\n", "No problems found in \u201Ca.js\u201D.\n\nChecked as JavaScript using node --check."},
        {"a.php", "<?php\necho 1;\n", "No problems found in \u201Ca.php\u201D.\n\nChecked as PHP using php -l."},
        {"a.css", "p { color: red; }\n",
         "No problems found in \u201Ca.css\u201D.\n\nChecked as CSS using the editor's CSS parser."},
        {"A.java", "class A { int f() { return 1; } }\n",
         "No problems found in \u201CA.java\u201D.\n\nChecked as Java using the editor's Java parser."},
        {"a.ts", "let a: number = 1;\n",
         "No problems found in \u201Ca.ts\u201D.\n\nChecked as TypeScript using the editor's TypeScript parser."},
        {"a.sh", "echo hi\n",
         "No problems found in \u201Ca.sh\u201D.\n\nChecked as Shell Script using the editor's Shell Script parser."},
        {"notes.md", "# Title (\n",
         "Markdown has no syntax to check. Choose a language in the status bar to check \u201Cnotes.md\u201D as code."},
    };
    for (const Case& c : cases) {
        TextDocument* doc = openText(c.file, c.text);
        // Plants a mark from a supposed earlier check. The page being empty afterwards then shows
        // that the check removed it, which a document without marks could not show.
        page(QStringLiteral("setIssues"), {doc->id, QJsonArray{QJsonObject{{"line", 1}, {"column", 1}, {"severity", "error"}, {"message", "old"}}}});
        // Opens the results window with an earlier search for the same reason: a clean check has
        // to hide it.
        search().resultsWindow().show({}, "earlier", "", {"match", "matches"});
        check();
        EXPECT_EQ(lastMessage(), c.message) << c.file;
        EXPECT_TRUE(marks(doc).empty()) << c.file;
        EXPECT_FALSE(resultsShown()) << c.file;
    }
}

// One error each: its marks in the page and its rows in the results window.
TEST_F(SyntaxCommandsTest, ErrorsAreMarkedAndListed) {
    struct Case {
        const char* file;
        const char* text;
        std::vector<Mark> marks;
        QString note;
    };
    // Where the list of marks is empty, the test asks just for at least one mark, so the exact
    // position those parsers report is left open.
    const Case cases[] = {
        {"a.py", "x = 1\nif x\n    pass\n", {{2, 5, "error"}}, "Checked as Python using python3."},
        {"a.js", "let a = 1;\nlet b = ;\n", {{2, 9, "error"}}, "Checked as JavaScript using node --check."},
        // php reports the same error on its standard output and error: one mark.
        {"a.php", "<?php\n$a = 1;\necho $a\n$b = 2;\n", {{4, 1, "error"}}, "Checked as PHP using php -l."},
        {"a.json", "{\"a\": 1,\n \"b\": }\n", {}, "Checked as JSON using the JSON parser."},
        {"a.xml", "<a>\n<b></a>\n", {}, "Checked as XML using the XML parser."},
        {"a.css", "p { color: red; }\n}}} {{ ;\n", {}, "Checked as CSS using the editor's CSS parser."},
    };
    for (const Case& c : cases) {
        // Alerts pile up during a test, so the list is emptied to make the check below speak about
        // this document only.
        prompter.alerts.clear();
        TextDocument* doc = openText(c.file, c.text);
        check();
        EXPECT_TRUE(prompter.alerts.empty()) << c.file << ": " << lastMessage().toStdString();
        const std::vector<Mark> got = marks(doc);
        if (!c.marks.empty()) EXPECT_EQ(got, c.marks) << c.file;
        else EXPECT_FALSE(got.empty()) << c.file;
        ASSERT_TRUE(resultsShown()) << c.file;
        SearchResultsWindowController& results = search().resultsWindow();
        EXPECT_EQ(results.window()->windowTitle(), QStringLiteral("Check Syntax: ") + c.file);
        // With one mark for a.py the text reads "1 problem in 1 file.  Checked as Python using
        // python3." Two spaces part the count from the note.
        EXPECT_EQ(results.summaryText(), QStringLiteral("%1 %2 in 1 file.  ")
                                             .arg(got.size())
                                             .arg(got.size() == 1 ? "problem" : "problems") + c.note);
        // One group although several documents have been checked by now: each check replaces the
        // rows of the one before.
        ASSERT_EQ(results.model()->results().size(), 1u);
        const FileMatches& group = results.model()->results().front();
        EXPECT_EQ(group.documentID, doc->id);
        ASSERT_TRUE(group.issues);
        // Issues and matches describe the same rows, so both lists must be as long as the list of
        // marks in the page.
        EXPECT_EQ(group.issues->size(), got.size());
        EXPECT_EQ(group.matches.size(), got.size());
    }
}

// HTML columns count UTF-16 units; a mark and a row sit where the checker said,
// and opening a row selects that place.
TEST_F(SyntaxCommandsTest, HtmlProblemsSitOnTheirUtf16ColumnsAndRowsLeadThere) {
    // "<p>" takes three units, the two emoji four and the space one, so the img tag starts after
    // eight units, in column 9. Counting whole characters would give column 7.
    const QString text = QStringLiteral("<!DOCTYPE html>\n<p>\U0001F600\U0001F600 <img src=\"a.png\"></p>\n<div>\n");
    TextDocument* doc = openText("index.html", text);
    check();
    const std::vector<Mark> got = marks(doc);
    ASSERT_EQ(got.size(), 2u) << ::testing::PrintToString(got);
    EXPECT_EQ(got[0].line, 2);
    EXPECT_EQ(got[0].column, 9);  // after "<p>" and two emoji of two units each and a space
    EXPECT_EQ(got[1].line, 3);

    SearchResultsWindowController& results = search().resultsWindow();
    EXPECT_EQ(results.summaryText(), "2 problems in 1 file.  Checked as HTML using the built-in HTML checker.");
    // Brings another document to the front, so that opening the row has to switch back before it
    // can select anything.
    TextDocument* other = openText("other.txt", "elsewhere");
    ASSERT_EQ(controller->current(), other);
    const QModelIndex row = results.model()->index(0, 0, results.model()->groupIndex(0));
    results.openSelected(row);
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->current() == doc; }, 5000));
    const int lineStart = int(text.indexOf(u'\n')) + 1;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        // Asked again and again because the selection reaches the page some time after the
        // document has been switched.
        const auto state = page(QStringLiteral("sessionState"), {doc->id});
        const QJsonArray range = state->toObject().value("ranges").toArray().at(0).toArray();
        return range.at(0).toInt() == lineStart + 8 && range.at(1).toInt() == lineStart + 8;
    }, 5000));
}

TEST_F(SyntaxCommandsTest, MissingToolFallsBackToThePageParser) {
    ExternalChecker::setToolFolders(QStringList{tools.path()});  // holds nothing
    TextDocument* clean = openText("a.py", "x = 1\n");
    check();
    EXPECT_EQ(lastMessage(), "No problems found in \u201Ca.py\u201D.\n\nChecked as Python using the editor's Python parser.");
    // A second document with a real mistake shows that the fallback does find errors, and that its
    // marks do not land on the first one.
    TextDocument* broken = openText("b.py", "def f(:\n    pass\n");
    check();
    EXPECT_FALSE(marks(broken).empty());
    EXPECT_TRUE(marks(clean).empty());
    // Takes what follows the double space, so the test does not depend on how many problems the
    // page's parser counts.
    EXPECT_EQ(search().resultsWindow().summaryText().section("  ", 1),
              "Checked as Python using the editor's Python parser.");
}

TEST_F(SyntaxCommandsTest, AToolThatPrintsNothingUsableStillCountsAsRun) {
    // An output that names no problem is a clean result of the tool, not a failure.
    fakeTool("node", "#!/bin/sh\necho 'all good'\n");
    // The text is broken on purpose. Had the check turned to the page's parser after the useless
    // output, that parser would have reported the mistake; the clean message shows that the tool's
    // word was final.
    openText("a.js", "let a = ;\n");
    check();
    EXPECT_EQ(lastMessage(), "No problems found in \u201Ca.js\u201D.\n\nChecked as JavaScript using node --check.");
}

TEST(SyntaxCommandsParts, ThePageParsersAnswerBecomesErrors) {
    // Wraps the value in an object because QJsonDocument takes only an object or an array at the
    // top level, and one of the cases is a bare null.
    auto issues = [](const char* json) {
        return SyntaxCommands::fromPageParser(QJsonDocument::fromJson(QByteArray("{\"a\":") + json + "}")
                                                  .object()
                                                  .value("a"));
    };
    using S = CheckIssue::Severity;
    EXPECT_EQ(issues(R"([{"line": 3, "column": 7, "message": "Unexpected"}])"),
              (std::vector<CheckIssue>{{3, 7, S::error, u"Unexpected"}}));
    // A line given as a string and a fractional column both become 1, and a missing message
    // becomes "Syntax error", so a poorly formed entry still yields an issue that can be shown.
    EXPECT_EQ(issues(R"([{"line": "3", "column": 2.5}, {}])"),
              (std::vector<CheckIssue>{{1, 1, S::error, u"Syntax error"}, {1, 1, S::error, u"Syntax error"}}));
    // The severity in the answer is not looked at: a "warning" comes out as an error like the
    // rest.
    EXPECT_EQ(issues(R"([{"line": 2, "message": 5, "severity": "warning"}])"),
              (std::vector<CheckIssue>{{2, 1, S::error, u"Syntax error"}}));
    EXPECT_TRUE(issues(R"([{"line": 2}, 7])").empty());  // not a list of dictionaries
    EXPECT_TRUE(issues(R"({"line": 2})").empty());
    EXPECT_TRUE(issues("null").empty());
    // No answer at all counts as no problems.
    EXPECT_TRUE(SyntaxCommands::fromPageParser(std::nullopt).empty());
}

TEST(SyntaxCommandsParts, DuplicatesAreThoseWithTheSameLineAndMessage) {
    using S = CheckIssue::Severity;
    const std::vector<CheckIssue> issues{{3, 1, S::error, u"a"}, {3, 5, S::warning, u"a"}, {4, 1, S::error, u"a"},
                                         {3, 1, S::error, u"b"}, {4, 2, S::error, u"a"}};
    EXPECT_EQ(SyntaxCommands::withoutDuplicates(issues),
              (std::vector<CheckIssue>{{3, 1, S::error, u"a"}, {4, 1, S::error, u"a"}, {3, 1, S::error, u"b"}}));
}

// php prints a parse error twice when it both logs and displays errors.
TEST_F(SyntaxCommandsTest, PhpsDoubledReportGivesOneProblem) {
    // The loop leaves the last argument, the file to check, in f. The two reports differ in their
    // prefix and spacing, so they must be brought to one form before they can count as the same.
    fakeTool("php", "#!/bin/sh\nfor f; do :; done\n"
                    "echo \"PHP Parse error:  syntax error, unexpected end of file in $f on line 3\"\n"
                    "echo \"Parse error: syntax error, unexpected end of file in $f on line 3\"\n"
                    "echo \"Errors parsing $f\"\n");
    TextDocument* doc = openText("index.php", "<?php\nif (1) {\n\n");
    check();
    EXPECT_EQ(marks(doc), (std::vector<Mark>{{3, 1, "error"}}));
    const FileMatches& group = search().resultsWindow().model()->results().at(0);
    ASSERT_TRUE(group.issues && group.issues->size() == 1);
    EXPECT_EQ(group.issues->front().message, u"Parse error: syntax error, unexpected end of file");
}

// The tool reads UTF-8 whatever the file's encoding: here it echoes the
// bytes it got as the message.
TEST_F(SyntaxCommandsTest, AFileInAnotherEncodingReachesTheToolAsUtf8) {
    // Prints its answer as line, column and message with colons between them, the form in which
    // the Python checker reports.
    fakeTool("python3", "#!/bin/sh\nfor f; do :; done\necho \"1:1:$(od -An -tx1 -v \"$f\" | tr -d ' \\n')\"\n");
    const QString text = QStringLiteral("s = '\u00E9\u00FC\u20AC'\n");
    // The two bytes are the byte order mark for little-endian UTF-16, from which the encoding can
    // be recognised on opening.
    QByteArray utf16{"\xFF\xFE"};
    // Low byte first: the euro sign U+20AC is written as AC 20.
    for (QChar c : text) utf16.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    TextDocument* doc = openPath(writeFile("latin.py", utf16));
    ASSERT_NE(doc, nullptr);
    check();
    const FileMatches& group = search().resultsWindow().model()->results().at(0);
    ASSERT_TRUE(group.issues && group.issues->size() == 1);
    // The expected hex holds no byte order mark, so the mark of the file must not reach the tool;
    // the euro sign has to arrive as e282ac.
    EXPECT_EQ(fromU16(group.issues->front().message), QString::fromLatin1(text.toUtf8().toHex()));
}

// Marks stay with their document: switching away and back keeps them, and
// Clear Syntax Marks empties only the current document's and leaves the
// results window alone.
TEST_F(SyntaxCommandsTest, MarksStayWithTheirDocumentUntilCleared) {
    TextDocument* a = openText("a.json", "{\"a\": }\n");
    check();
    const std::vector<Mark> before = marks(a);
    ASSERT_EQ(before.size(), 1u);
    TextDocument* b = openText("b.json", "[1,]\n");
    check();
    ASSERT_EQ(marks(b).size(), 1u);
    controller->select(a);
    EXPECT_EQ(marks(a), before);
    // Makes b current again, because the clear command works on the current document and a's marks
    // must survive it.
    controller->select(b);
    ASSERT_TRUE(resultsShown());

    QAction* clear = router->action(QStringLiteral("clearIssues"));
    ASSERT_NE(clear, nullptr);
    EXPECT_TRUE(validated("clearIssues"));
    EXPECT_TRUE(validated("checkSyntax"));
    clear->trigger();
    // Triggering an action does not wait for the page, hence the polling. Comparing a's marks only
    // afterwards gives a clearing that went too far the chance to show.
    EXPECT_TRUE(QTest::qWaitFor([&] { return marks(b).empty(); }, 5000));
    EXPECT_EQ(marks(a), before);
    EXPECT_TRUE(resultsShown());
}

TEST_F(SyntaxCommandsTest, TheMenuItemRunsTheCheck) {
    TextDocument* doc = openText("a.json", "{,}");
    QAction* action = router->action(QStringLiteral("checkSyntax"));
    ASSERT_NE(action, nullptr);
    action->trigger();
    // The action only starts the check and returns, unlike check(), which waits for its end. Marks
    // and window are therefore awaited one after the other.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !marks(doc).empty(); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return resultsShown(); }, 5000));
}

// A slow python3 of the test's own lets the document move on while it runs.
class SlowCheckTest : public SyntaxCommandsTest {
protected:
    void SetUp() override {
        // The base class comes first, since the two paths below lie in its tools folder. The
        // variables must be set before a check begins, because the tool inherits the environment
        // at its start.
        SyntaxCommandsTest::SetUp();
        started = tools.filePath("started");
        release = tools.filePath("release");
        qputenv("QWED_TEST_STARTED", started.toUtf8());
        qputenv("QWED_TEST_RELEASE", release.toUtf8());
        // A handshake through two files: the tool creates "started" to say that it runs, then
        // looks every 50 milliseconds for "release" and reports one error at 1:1 once that exists.
        fakeTool("python3", "#!/bin/sh\ntouch \"$QWED_TEST_STARTED\"\n"
                            "while [ ! -e \"$QWED_TEST_RELEASE\" ]; do sleep 0.05; done\n"
                            "echo '1:1:SyntaxError: from the slow tool'\n");
    }
    // Starts the check and waits until the tool runs.
    QCoro::Task<void> startCheck() {
        // A QCoro task begins to run when it is called, not when it is awaited, so the check is
        // under way from here. The caller has to keep the task and hand it to finish.
        QCoro::Task<void> task = controller->syntaxCommands().checkSyntax();
        EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(started); }, 10000)) << "the tool did not start";
        return task;
    }
    void finish(QCoro::Task<void>& task) {
        // Opening for writing creates the file, and its existence alone lets the tool go on. This
        // must come before the wait, as the tool would otherwise keep looping.
        QFile(release).open(QIODevice::WriteOnly);
        QCoro::waitFor(task);
    }
    QString started, release;
};

TEST_F(SlowCheckTest, ADocumentClosedDuringTheCheckGetsNothingAndNothingIsShown) {
    // Stays open after the other one is closed, so that a result delivered to the wrong document
    // would have somewhere to show up.
    TextDocument* other = openText("other.py", "y = 2\n");
    TextDocument* doc = openText("a.py", "x = (\n");
    QCoro::Task<void> task = startCheck();
    // The pointer is not used after this point; the loop below asks the controller for the
    // documents that are still open.
    controller->remove(doc, true);
    finish(task);
    EXPECT_TRUE(prompter.alerts.empty());
    EXPECT_FALSE(resultsShown());
    for (TextDocument* open : controller->documents()) EXPECT_TRUE(marks(open).empty()) << open->displayName().toStdString();
    EXPECT_TRUE(marks(other).empty());
}

TEST_F(SlowCheckTest, ADocumentSwitchedAwayFromStillGetsItsOwnMarks) {
    TextDocument* doc = openText("a.py", "x = (\n");
    QCoro::Task<void> task = startCheck();
    // Opening a file makes it current, so the check ends while another document is in front. Marks
    // and window title must follow the document that was checked.
    TextDocument* other = openText("other.py", "y = 2\n");
    ASSERT_EQ(controller->current(), other);
    finish(task);
    EXPECT_EQ(marks(doc), (std::vector<Mark>{{1, 1, "error"}}));
    EXPECT_TRUE(marks(other).empty());
    ASSERT_TRUE(resultsShown());
    EXPECT_EQ(search().resultsWindow().window()->windowTitle(), "Check Syntax: a.py");
}

TEST_F(SlowCheckTest, ClearingDuringTheCheckDropsItsResult) {
    TextDocument* doc = openText("a.py", "x = (\n");
    QCoro::Task<void> task = startCheck();
    // There are no marks to remove yet. The call must also withdraw the running check, or its
    // error would appear after the user asked for a clean page.
    controller->syntaxCommands().clearIssues();
    finish(task);
    EXPECT_TRUE(marks(doc).empty());
    // Dropping the result is silent: neither a "no problems" sheet nor the results window may
    // appear.
    EXPECT_TRUE(prompter.alerts.empty());
    EXPECT_FALSE(resultsShown());
}

}  // namespace
}  // namespace qwed::test
