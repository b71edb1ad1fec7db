// Find All in the current document and opening its results, on the real page.
#include "SearchTestSupport.h"
#include "search/Relocate.h"

#include "sidebar/SidebarView.h"

#include <QListWidget>
#include <QApplication>
#include <QFile>
#include <QWebEngineView>

namespace qwed::test {
namespace {

using FindAllTest = SearchTest;

TEST_F(FindAllTest, ListsTheMatchesOfThePagesSearchInTheResultsWindow) {
    TextDocument* doc = openText("notes.txt", "alpha\nbeta Alpha\n\talpha beta\n");
    setSearch(doc, "alpha");
    findAll();
    ASSERT_TRUE(resultsShown());
    EXPECT_EQ(search().resultsWindow().window()->windowTitle(), QStringLiteral("Find All: \u201Calpha\u201D"));
    EXPECT_EQ(summary(), "3 matches in 1 file.");
    ASSERT_EQ(results().size(), 1u);
    const FileMatches& group = results()[0];
    EXPECT_EQ(group.documentID, doc->id);
    EXPECT_EQ(group.url, doc->url);
    EXPECT_EQ(group.name, "notes.txt");
    ASSERT_EQ(group.matches.size(), 3u);
    EXPECT_EQ(group.matches[1].line, 2);
    EXPECT_EQ(group.matches[1].column, 6);
    EXPECT_EQ(group.matches[2].range, (TextRange{18, 5}));
    EXPECT_FALSE(group.issues.has_value());

    // The page's switches are the search's: case, entire word, grep.
    setSearch(doc, "Alpha", true);
    findAll();
    EXPECT_EQ(summary(), "1 match in 1 file.");
    // beta matches on the second and third lines. The alp branch finds just the beginnings of
    // longer words, which entire word rejects, so 2 remain.
    setSearch(doc, "b.ta|alp", false, true, true);
    findAll();
    EXPECT_EQ(summary(), "2 matches in 1 file.");
}

TEST_F(FindAllTest, NoMatchShowsAnEmptyListAndAnEmptySearchShowsNoWindow) {
    TextDocument* doc = openText("a.txt", "nothing to see\n");
    // The empty search has to come first, since the next one opens the window and nothing here
    // closes it.
    findAll();
    EXPECT_FALSE(resultsShown());
    setSearch(doc, "zebra");
    findAll();
    ASSERT_TRUE(resultsShown());
    EXPECT_EQ(summary(), "No matches found.");
    EXPECT_TRUE(results().empty());
}

TEST_F(FindAllTest, AnInvalidGrepPatternSaysSoAndLeavesTheEarlierList) {
    TextDocument* doc = openText("a.txt", "one (two)\n");
    setSearch(doc, "two");
    findAll();
    ASSERT_EQ(summary(), "1 match in 1 file.");
    // The parenthesis is never closed, so the pattern can't compile. The summary and title checked
    // below still belong to the search for "two".
    setSearch(doc, "(", false, false, true);
    findAll();
    ASSERT_EQ(prompter.alerts.size(), 1u);
    EXPECT_EQ(prompter.alerts[0].message, "That grep pattern isn't valid.");
    EXPECT_EQ(summary(), "1 match in 1 file.");
    EXPECT_EQ(search().resultsWindow().window()->windowTitle(), QStringLiteral("Find All: \u201Ctwo\u201D"));
}

TEST_F(FindAllTest, ListsAtMostTenThousandMatches) {
    // Each repeat is 3 units long. Of the 25000 matches the first 10000 are kept, so the last has
    // index 9999 and starts at 29997.
    TextDocument* doc = openText("many.txt", QString("ab ").repeated(25000));
    setSearch(doc, "ab");
    findAll();
    EXPECT_EQ(summary(), "10000 matches in 1 file.");
    EXPECT_EQ(results()[0].matches.back().range.location, 3 * 9999);
}

TEST_F(FindAllTest, ALongDocumentReadInSlicesGivesTheSameMatchesAsTheWholeText) {
    // Over 4 M units, so a literal search reads the page's text in several
    // slices; matches before, across and after the slices' borders.
    QString text;
    for (int i = 0; i < 100000; ++i) {
        // Each line is 60 units, so 100000 of them make 6,000,000 before the insertions, well over
        // 4,194,304.
        QString line = QString("line %1 of filler text with nothing to find here at all\n").arg(i, 6, 10, QChar('0'));
        // "Needle" goes into 11 lines (i is 5, 9978 and so on to 99735) and "needles" into 13.
        // Ignoring case therefore finds 24, matching case 11, and entire word 11, because the s of
        // "needles" carries the word on.
        if (i % 9973 == 5) line.insert(0, "Needle ");
        if (i % 7919 == 3) line.insert(20, "\tneedles\t");
        text += line;
    }
    ASSERT_GT(text.size(), 4 * 1024 * 1024 + 1000);
    TextDocument* doc = controller->newUntitled(text);
    const std::u16string whole = text.toStdU16String();
    struct Case {
        const char* pattern;
        bool caseSensitive, wholeWord;
    };
    for (const Case& c : {Case{"needle", false, false}, Case{"Needle", true, false}, Case{"needle", false, true}}) {
        setSearch(doc, c.pattern, c.caseSensitive, c.wholeWord);
        findAll();
        // The same search over the whole string in one go is the measure. Its limit of 10000
        // equals the list's own, so both would stop at the same match.
        const auto expected = TextSearch::find(SearchOptions{QString(c.pattern).toStdU16String(), c.caseSensitive,
                                                             c.wholeWord, false},
                                               whole, 10000);
        ASSERT_GT(expected.size(), 10u) << c.pattern;
        ASSERT_EQ(results().size(), 1u) << c.pattern;
        EXPECT_TRUE(results()[0].matches == expected) << c.pattern;
    }
}

TEST_F(FindAllTest, OpeningAResultSelectsItsMatch) {
    TextDocument* doc = openText("a.txt", "first line\nsecond target line\n");
    TextDocument* other = openText("b.txt", "other\n");
    setSearch(doc, "target");
    controller->select(doc);
    findAll();
    // Another document is now in front, so opening the result has to switch back.
    controller->select(other);
    const FileMatches group = results()[0];
    search().resultsWindow().openSelected({});
    // The selection can arrive after the call returns, hence the wait. The match runs from 18 to
    // 24: 11 units for the first line, then 7 before "target".
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->current() == doc && selection(doc).second == 24; }, 5000));
    EXPECT_EQ(selection(doc), std::make_pair(18, 24));
}

TEST_F(FindAllTest, OpeningAResultBringsTheMainWindowForwardWithTheKeyboardInTheText) {
    controller->bringForward();
    TextDocument* doc = openText("a.txt", "first line\nsecond target line\n");
    setSearch(doc, "target");
    // The keyboard was last in the document list, not in the text.
    QWidget* list = controller->sidebar()->list();
    list->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->hasFocus(); }, 5000));
    findAll();
    QWidget* results = search().resultsWindow().window();
    // The key below is meant for the results window, so the test waits until that window is
    // active.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == results; }, 5000));
    QTest::keyClick(search().resultsWindow().outline(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return selection(doc) == std::make_pair(18, 24); }, 5000));
    // The window system activates windows in its own time, so the selection may be right before
    // the main window is in front.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == controller->window(); }, 5000));
    EXPECT_TRUE(controller->bridge()->webView()->hasFocus());
    // The results window stays open behind it, to go on from.
    EXPECT_TRUE(results->isVisible());
}

TEST_F(FindAllTest, AResultStillLeadsToItsTextAfterEdits) {
    TextDocument* doc = openText("a.txt", "one\ntwo target here\nthree\n");
    setSearch(doc, "target");
    findAll();
    // A copy keeps the old positions, which the edits below make out of date.
    const FileMatches group = results()[0];
    const SearchMatch match = group.matches[0];

    typeInto(doc, 0, "inserted\nlines\n");  // moves the match by 15
    ASSERT_TRUE(reveal(group, match));
    EXPECT_EQ(selection(doc), std::make_pair(8 + 15, 14 + 15));

    // The line's text changed but the match is still on it.
    setText(doc, "one\ntwo more target here\nthree\n");
    ASSERT_TRUE(reveal(group, match));
    EXPECT_EQ(selection(doc), std::make_pair(13, 19));

    // The text is gone: the caret lands on the same line number.
    setText(doc, "x\ny\n");
    ASSERT_TRUE(reveal(group, match));
    EXPECT_EQ(selection(doc), std::make_pair(3, 3));
}

TEST_F(FindAllTest, OpeningAResultInALongEditedTextLandsWhereTheWholeTextSays) {
    // The page looks for the result's line near its old place a widening
    // window at a time; the selection must be what relocating in the whole
    // text gives: occurrences far off, at the windows' borders, or gone.
    auto filler = [](int lines) {
        QString out;
        for (int i = 0; i < lines; ++i) out += QString("filler line %1 of the long text\n").arg(i, 5, 10, QChar('0'));
        return out;
    };
    const QString line = "two target here";
    const qint64 expected = filler(2000).size();  // where the line started
    // The text before the line is 2000 lines of 35 units, or 70000. It has to exceed 65536 so that
    // the cases behind, which take away 65535 and 65536, still have a count above zero.
    ASSERT_GT(expected, 65536);
    // The match starts 4 units into its line, so it is at 70004 in the document, at column 5
    // counted from 1, and at 4 within the line's own text.
    const SearchMatch match{{expected + 4, 6}, 2001, 5, line.toStdU16String(), {4, 6}};
    // Lines of dots, `count` units in all: the line number of the result
    // then holds no "target" to fall back on.
    auto dots = [](qint64 count) {
        QString out(qsizetype(count), QChar('.'));
        // Every hundredth unit is a line break. A count such as 135535 therefore ends in 35 dots,
        // and the result's text follows them on the same line.
        for (qsizetype i = 99; i < out.size(); i += 100) out[i] = QChar('\n');
        return out;
    };
    struct Case {
        const char* name;
        QString text;
    };
    const Case cases[] = {
        {"unchanged", filler(2000) + line + "\n" + filler(2000)},
        {"moved far down", filler(9000) + line + "\n" + filler(10)},
        {"moved far up", line + "\n" + filler(9000)},
        {"two copies far off on either side", filler(100) + line + "\n" + filler(5500) + line + "\n"},
        {"last start of the first window ahead", dots(expected + 65535) + line + "\n" + filler(3000)},
        {"first start of the second window ahead", dots(expected + 65536) + line + "\n" + filler(3000)},
        {"last start of the first window behind", dots(expected - 65535) + line + dots(200000)},
        {"first start of the second window behind", dots(expected - 65536) + line + dots(200000)},
        {"gone: its line number", filler(6000)},
        {"gone: the last line of fewer", filler(10)},
        {"at the start of a shorter text", line},
        {"empty", ""},
    };
    TextDocument* doc = openText("long.txt", "x\n");
    const FileMatches group{QUrl(), doc->id, "long.txt", {match}, std::nullopt};
    for (const Case& c : cases) {
        setText(doc, c.text);
        // Checked first, since a page that had not taken the text would make the comparison below
        // meaningless.
        ASSERT_EQ(pageText(doc), c.text) << c.name;
        ASSERT_TRUE(reveal(group, match)) << c.name;
        // relocate sees the whole text at once, so its range is what the page's windowed search
        // has to arrive at.
        const TextRange want = relocate(c.text.toStdU16String(), match);
        EXPECT_EQ(selection(doc), std::make_pair(int(want.location), int(want.location + want.length))) << c.name;
    }
}

TEST_F(FindAllTest, AResultOfAClosedFileReopensItAndOneOfAClosedUntitledDocumentDoesNot) {
    const QString path = writeFile("closed.txt", "abc\nfind me\n");
    TextDocument* doc = openPath(path);
    setSearch(doc, "me");
    findAll();
    const FileMatches group = results()[0];
    // Waiting for the close to finish means the id no longer leads to a document, which leaves the
    // URL as the way back.
    QCoro::waitFor(controller->closeDocument(doc));
    ASSERT_EQ(controller->documentWithId(group.documentID.value()), nullptr);
    ASSERT_TRUE(reveal(group, group.matches[0]));
    TextDocument* reopened = controller->current();
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->filePath(), path);
    EXPECT_EQ(selection(reopened), std::make_pair(9, 11));

    TextDocument* untitled = controller->newUntitled("find me");
    setSearch(untitled, "me");
    controller->select(untitled);
    findAll();
    const FileMatches lost = results()[0];
    // An untitled document has no URL, so once it is removed there is nothing to reopen and reveal
    // answers false.
    EXPECT_FALSE(lost.url.isValid());
    controller->remove(untitled, false);
    EXPECT_FALSE(reveal(lost, lost.matches[0]));
}

TEST_F(FindAllTest, AFileOpenedThroughALinkedFolderIsFoundByItsResolvedPath) {
    QDir(dir.path()).mkdir("real");
    const QString path = writeFile("real/x.txt", "see the word\n");
    ASSERT_TRUE(QFile::link(dir.filePath("real"), dir.filePath("link")));
    // The document is opened through the link, while the result below names the real folder and
    // carries no document id. Finding it rests on the path, and the current document must be this
    // one and not a second copy.
    TextDocument* doc = openPath(dir.filePath("link/x.txt"));
    ASSERT_NE(doc, nullptr);
    const FileMatches group{QUrl::fromLocalFile(path), std::nullopt, "x.txt",
                            {SearchMatch{{8, 4}, 1, 9, u"see the word", {8, 4}}}, std::nullopt};
    ASSERT_TRUE(reveal(group, group.matches[0]));
    EXPECT_EQ(controller->current(), doc);
    EXPECT_EQ(selection(doc), std::make_pair(8, 12));
}

}  // namespace
}  // namespace qwed::test
