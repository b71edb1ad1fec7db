/*
 * Runs text commands on documents held in a page and checks the resulting text, the dirty flag,
 * the undo step and the selection. Tables of cases open a document, select ranges where needed,
 * run one command and compare, then close the document so the next case starts afresh. Commands
 * work asynchronously: runCommand is used where the finished result is wanted, while the tests of
 * overlapping work start textCommands().run() themselves, act while the task is pending and then
 * wait for it. What must hold throughout is that a result lands only in the unchanged document it
 * was made from.
 */
#include "TextCommandsTestSupport.h"

#include "html/HTMLTools.h"

namespace qwed::test {
namespace {

using SimpleCommands = TextCommandsTest;

// One row of the tables. The selection holds pairs of character offsets with the end left out, so
// {4, 7} in "one two" is "two". A pair may run backwards, as {3, 0} does for a selection made
// upwards.
struct Case {
    const char* name;
    const char* command;
    QString text;
    Selection selection;  // empty: nothing selected
    QString expected;
};

// Each command on no selection, a part of a line, several selections, and
// where its pieces widen to whole lines.
TEST_F(SimpleCommands, ChangeTheirPiecesAsOneUndoableEdit) {
    const std::vector<Case> cases = {
        {"upper case, no selection: the whole text", "makeUppercase", "abc def\nghi", {}, "ABC DEF\nGHI"},
        {"upper case, part of a line: only that part", "makeUppercase", "one two\nthree", {{4, 7}}, "one TWO\nthree"},
        {"lower case", "makeLowercase", "ONE Two", {}, "one two"},
        {"capitalize words", "capitalizeWords", "the quick fox", {}, "The Quick Fox"},
        {"capitalize sentences, each selection on its own", "capitalizeSentences",
         "alpha beta. gamma\ndelta epsilon", {{0, 5}, {18, 23}}, "Alpha beta. gamma\nDelta epsilon"},
        {"upper case, several selections", "makeUppercase", "ab cd ef", {{0, 2}, {6, 8}}, "AB cd EF"},
        {"straighten quotes", "straightenQuotes", QStringLiteral("\u201Chi\u201D it\u2019s"), {}, "\"hi\" it's"},
        {"increase quote level widens to whole lines", "increaseQuoteLevel", "one two\nthree", {{4, 7}},
         "> one two\nthree"},
        {"increase quote level, no selection", "increaseQuoteLevel", "a\nb", {}, "> a\n> b"},
        {"decrease quote level", "decreaseQuoteLevel", ">> x\n> y\nz", {}, "> x\ny\nz"},
        {"strip quotes, widened, several selections", "stripQuotes", "> a\nb\n> > c\n> d", {{1, 2}, {8, 9}},
         "a\nb\nc\n> d"},
        {"strip trailing white space widens to whole lines", "stripTrailingWhitespace", "a  \nb \nc ", {{0, 1}},
         "a\nb \nc "},
        {"remove blank lines", "removeBlankLines", "a\n\n  \nb\n", {}, "a\nb\n"},
        {"remove blank lines across two selected lines", "removeBlankLines", "x\n\ny\n\nz", {{0, 4}},
         "x\ny\n\nz"},
        {"remove line breaks", "removeLineBreaks", "one\ntwo", {}, "one two"},
        {"translate HTML to text", "translateHTMLToText", "<p>Fish &amp; chips</p>", {}, "Fish & chips\n"},
        {"remove markup", "removeMarkup", "<b>bold</b> and <i>it</i>", {}, "bold and it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextDocument* doc = openText(c.text);
        ASSERT_NE(doc, nullptr);
        // Without a selection the command takes the whole text, so for those rows nothing is
        // selected at all.
        if (!c.selection.empty()) select(doc, c.selection);
        runCommand(c.command);
        EXPECT_EQ(pageText(doc), c.expected);
        EXPECT_TRUE(doc->textDirty);
        undo();
        // One undo must be enough even where several selections changed, so the pieces have to go
        // in as a single edit.
        EXPECT_EQ(pageText(doc), c.text) << "one undo restores";
        controller->remove(doc, false);
    }
}

// A selection widened to whole lines takes its last line with the line
// feed after it: selections starting or ending on blank lines, as Shift+Down
// makes them, for every command that widens.
TEST_F(SimpleCommands, WholeLinesAreTakenWithTheirLineFeeds) {
    // The lines start at offsets 0, 2, 3, 4, 6 and 7, and the text is 8 characters long. The
    // ranges in the table are read against these.
    const QString blanks = "a\n\n\nb\n\nc";  // blank lines 2, 3 and 5
    const std::vector<Case> cases = {
        {"two blank lines, Shift+Down from the first", "removeBlankLines", blanks, {{2, 4}}, "a\nb\n\nc"},
        {"a text line and the blank line after it", "removeBlankLines", blanks, {{4, 7}}, "a\n\n\nb\nc"},
        {"from a blank line into a text line", "removeBlankLines", blanks, {{3, 5}}, "a\n\nb\n\nc"},
        {"one blank line, to the next line's start", "removeBlankLines", blanks, {{2, 3}}, "a\n\nb\n\nc"},
        {"a blank line and the last line, which has no line feed", "removeBlankLines", blanks, {{6, 8}},
         "a\n\n\nb\nc"},
        {"selected upwards onto a blank line", "removeBlankLines", blanks, {{3, 0}}, "a\n\nb\n\nc"},
        {"two selections of blank lines", "removeBlankLines", blanks, {{2, 3}, {6, 7}}, "a\n\nb\nc"},
        {"quote a line and the blank line after it", "increaseQuoteLevel", blanks, {{0, 3}},
         "> a\n> \n\nb\n\nc"},
        {"quote two blank lines", "increaseQuoteLevel", blanks, {{2, 4}}, "a\n> \n> \nb\n\nc"},
        {"unquote into a blank line", "decreaseQuoteLevel", "> a\n>\n\n> b", {{4, 7}}, "> a\n\n\n> b"},
        {"strip quotes from a blank line on", "stripQuotes", "x\n\n> y\n> z", {{2, 6}}, "x\n\ny\n> z"},
        {"strip trailing white space of blank lines", "stripTrailingWhitespace", "a \n  \n\nb ", {{3, 7}},
         "a \n\n\nb "},
        {"remove line breaks up to a blank line", "removeLineBreaks", "one\ntwo\n\nthree", {{0, 8}},
         "one two\n\nthree"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextDocument* doc = openText(c.text);
        ASSERT_NE(doc, nullptr);
        // No test for an empty selection is needed here, as the rows all have one.
        select(doc, c.selection);
        runCommand(c.command);
        EXPECT_EQ(pageText(doc), c.expected);
        undo();
        EXPECT_EQ(pageText(doc), c.text) << "one undo restores";
        controller->remove(doc, false);
    }
}

TEST_F(SimpleCommands, SelectionAfterwardsCoversWhatWasPutIn) {
    TextDocument* doc = openText("one two\nthree");
    // Selects only "two", which the command widens to the first line.
    select(doc, {{4, 7}});
    runCommand("increaseQuoteLevel");
    // The whole line with its line feed, as it was taken: the same command
    // again takes the same line.
    EXPECT_EQ(selectedRanges(doc), (Selection{{0, 10}}));
    runCommand("increaseQuoteLevel");
    EXPECT_EQ(pageText(doc), ">> one two\nthree");
    // Nothing selected: the cursor stays where the page keeps it, not a selection of everything.
    TextDocument* other = openText("abc");
    runCommand("makeUppercase");
    EXPECT_EQ(pageText(other), "ABC");
    // The command took the whole text, but that must not turn into a selection, or the next key
    // typed would replace everything.
    EXPECT_TRUE(selectedRanges(other).empty());
}

TEST_F(SimpleCommands, AnUnchangedResultLeavesNoUndoStepAndNoDirtyFlag) {
    // Lower case, with no trailing white space, no empty line and no tags, so the four commands
    // below give back the same text. The line feed at the end does not count as a blank line.
    const QString text = "already clean\nlines\n";
    for (const char* command : {"stripTrailingWhitespace", "makeLowercase", "removeBlankLines", "removeMarkup"}) {
        SCOPED_TRACE(command);
        TextDocument* doc = openText(text);
        runCommand(command);
        undo();  // would take back the command's step, had there been one
        EXPECT_EQ(pageText(doc), text);
        // The flag must stay off, or the user would be asked to save a document that no command
        // has altered.
        EXPECT_FALSE(doc->textDirty);
        controller->remove(doc, false);
    }
}

TEST_F(SimpleCommands, ACanonicallyEquivalentResultCountsAsUnchanged) {
    // The composed é stays é under lower case, while an uppercase that only
    // changes the normalisation would be no change either.
    TextDocument* doc = openText(QStringLiteral("caf\u00E9"));
    runCommand("makeLowercase");
    EXPECT_FALSE(doc->textDirty);
    // Composed é and e followed by U+0301 are the same text under Unicode canonical equivalence.
    // The next check sets the limit: plain e and é differ, so a change of accent still counts as
    // an edit.
    EXPECT_TRUE(TextRoundTrip::equivalent(QStringLiteral("caf\u00E9"), QStringLiteral("cafe\u0301")));
    EXPECT_FALSE(TextRoundTrip::equivalent(QStringLiteral("cafe"), QStringLiteral("caf\u00E9")));
}

TEST_F(SimpleCommands, ALockedDocumentIsNotChanged) {
    TextDocument* doc = openText("abc");
    doc->isLocked = true;
    // One document is used for the whole list, and the text is compared after each command, so the
    // trace names the one that got through the lock. Upper case, for one, would change "abc"
    // visibly.
    for (const auto& command : simpleCommandNames()) {
        SCOPED_TRACE(command.toStdString());
        runCommand(command);
        EXPECT_EQ(pageText(doc), "abc");
    }
    // Checked once at the end, since the loop does nothing that would reset a flag set along the
    // way.
    EXPECT_FALSE(doc->textDirty);
}

TEST_F(SimpleCommands, MenuItemsAreEnabledWithADocumentAndDoNothingWithout) {
    openText("text");
    for (const auto& command : allCommandNames()) EXPECT_TRUE(validated(command)) << command.toStdString();
    while (!controller->documents().isEmpty()) controller->remove(controller->documents().first(), false);
    // The second half makes sense only with no current document, so the test stops here if closing
    // them left one.
    ASSERT_EQ(controller->current(), nullptr);
    for (const auto& command : allCommandNames()) {
        EXPECT_FALSE(validated(command)) << command.toStdString();
        runCommand(command);  // nothing to do, nothing asked
    }
    // Running a command with no document must be silent: it may neither open its sheet nor report
    // that nothing was found.
    EXPECT_TRUE(prompter.optionSheets.empty());
    EXPECT_TRUE(prompter.alerts.empty());
}

TEST_F(SimpleCommands, TheMenuItemRunsTheCommand) {
    TextDocument* doc = openText("from the menu");
    QAction* action = router->action(QStringLiteral("makeUppercase"));
    ASSERT_NE(action, nullptr);
    // Triggering the action only starts the command, and nothing here can be awaited. The check
    // therefore polls the page text while events are processed, for up to ten seconds.
    action->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return pageText(doc) == "FROM THE MENU"; }, 10000)) << pageText(doc).toStdString();
}

// The result must never land in another document, nor in this one once its
// text has moved on: it is dropped.
TEST_F(SimpleCommands, AResultIsDroppedWhenItsDocumentChangesWhileInFlight) {
    struct Change {
        const char* name;
        std::function<void(MainWindowController&, TextDocument* doc, TextDocument* other)> change;
        // False where the change closes the document. The test then must not touch the doc pointer
        // again, neither to read its text nor to remove it.
        bool docOpen;
    };
    const std::vector<Change> changes = {
        {"another document selected", [](MainWindowController& w, TextDocument*, TextDocument* other) { w.select(other); }, true},
        {"the document closed", [](MainWindowController& w, TextDocument* doc, TextDocument*) { w.remove(doc, false); }, false},
        {"the document edited", [](MainWindowController& w, TextDocument* doc, TextDocument*) {
             // A range from 0 to 0 replaces nothing, so this inserts "typed " at the front. The
             // pending result was made from the old text and would wipe out the insertion if it
             // were still applied.
             w.bridge()->perform("replaceRanges", {doc->id, QJsonArray{QJsonObject{{"from", 0}, {"to", 0}, {"text", "typed "}}}, false});
         }, true},
        {"the document locked", [](MainWindowController&, TextDocument* doc, TextDocument*) { doc->isLocked = true; }, true},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        TextDocument* other = openText("other text");
        TextDocument* doc = openText("my text");
        // QPointer becomes null when the object is destroyed, so it can tell whether the document
        // is still there where a plain pointer could not.
        QPointer<TextDocument> watched = doc;
        // Keeps the task instead of waiting for it, which leaves room to change things before the
        // command finishes.
        auto task = controller->textCommands().run(QStringLiteral("makeUppercase"));
        // The command now waits for the page's pieces; change things under it.
        change.change(*controller, doc, other);
        // Runs the event loop until the command is done, whether it applied its result or dropped
        // it. Reading the texts earlier would prove nothing.
        QCoro::waitFor(std::move(task));
        // Matters most when the other document has just been selected: a command that wrote to the
        // current document, not its own, would change this text.
        EXPECT_EQ(pageText(other), "other text");
        if (change.docOpen) {
            ASSERT_TRUE(watched);
            EXPECT_FALSE(pageText(doc).contains("MY TEXT")) << pageText(doc).toStdString();
            controller->remove(doc, false);
        }
        controller->remove(other, false);
    }
}

TEST_F(SimpleCommands, HTMLCommandsOnASmallPage) {
    const QString page = QStringLiteral(
        "<html><head><title>Menu</title></head>\n<body>\n<h1>Today</h1>\n"
        "<p>Fish &amp; chips, caf&eacute;</p>\n<ul><li>one</li><li>two</li></ul>\n</body></html>\n");
    for (const char* command : {"translateHTMLToText", "removeMarkup"}) {
        SCOPED_TRACE(command);
        TextDocument* doc = openText(page);
        runCommand(command);
        // The expected text comes from the same HTMLTools functions, so this checks the way
        // through the page and back. The string_view is needed because == on two char pointers
        // compares addresses, not letters.
        const QString expected = fromU16(std::string_view(command) == "removeMarkup"
                                             ? HTMLTools::removeMarkup(u16view(page))
                                             : HTMLTools::htmlToText(u16view(page)));
        EXPECT_EQ(pageText(doc), expected);
        EXPECT_FALSE(pageText(doc).contains(u'<'));
        undo();
        EXPECT_EQ(pageText(doc), page);
        controller->remove(doc, false);
    }
    // And back: two paragraphs become two <p> elements.
    TextDocument* doc = openText(QStringLiteral("Fish & chips\n\nCaf\u00E9 next door"));
    runCommand("translateTextToHTML");
    // The blank line separates two paragraphs, hence exactly two. The entities expected below fit
    // the sheet's first-use choice, which turns é into one.
    EXPECT_EQ(pageText(doc).count(QStringLiteral("<p>")), 2) << pageText(doc).toStdString();
    EXPECT_TRUE(pageText(doc).contains(QStringLiteral("&amp;")));
    EXPECT_TRUE(pageText(doc).contains(QStringLiteral("Caf&eacute;")));
}

// Two commands started together each take their own pieces; the second may
// find the text changed under it and be dropped, but nothing is mixed up.
TEST_F(SimpleCommands, TwoCommandsInQuickSuccessionNeverMixTheirResults) {
    TextDocument* doc = openText("ab  \ncd  ");
    // Both commands are started before either is waited for, so their work can overlap.
    auto first = controller->textCommands().run(QStringLiteral("makeUppercase"));
    auto second = controller->textCommands().run(QStringLiteral("stripTrailingWhitespace"));
    QCoro::waitFor(std::move(first));
    QCoro::waitFor(std::move(second));
    const QString text = pageText(doc);
    // Three outcomes are allowed: only the upper case went in, only the stripping did, or both did
    // one after the other. A half-applied text such as "AB" on one line and "cd" with its spaces
    // on the next matches none of them.
    EXPECT_TRUE(text == "AB  \nCD  " || text == "ab\ncd" || text == "AB\nCD") << text.toStdString();
}

}  // namespace
}  // namespace qwed::test
