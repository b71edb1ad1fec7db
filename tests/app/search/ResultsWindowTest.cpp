// The results window on its own: summaries, rows, selection and opening.
#include "QtPrinters.h"
#include "documents/TextDocument.h"
#include "search/ElidingLabel.h"
#include "search/SearchResultsDelegate.h"
#include "search/SearchResultsModel.h"
#include "search/SearchResultsWindowController.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTreeView>
#include <gtest/gtest.h>

namespace qwed {
namespace {


// The nouns are given in both forms because the summary chooses between them by the count: 1 gives
// "1 match", while 3 gives "3 matches".
const ResultNoun matches{QStringLiteral("match"), QStringLiteral("matches")};
const ResultNoun problems{QStringLiteral("problem"), QStringLiteral("problems")};

// The first and the last range get the same offsets, so the first does not grow with the line
// number. Offsets count from 0 and the value after the line from 1: a match from offset 3 gets 4
// there.
SearchMatch matchAt(std::int64_t line, std::u16string lineText, std::int64_t from, std::int64_t length) {
    return SearchMatch{{from, length}, line, from + 1, std::move(lineText), {from, length}};
}

FileMatches group(const QString& name, int count, const QUrl& url = {}) {
    FileMatches g{url, std::nullopt, name, {}, std::nullopt};
    for (int i = 0; i < count; ++i) g.matches.push_back(matchAt(i + 1, u"a match here", 2, 5));
    return g;
}

TEST(ResultsSummary, Texts) {
    struct Case {
        const char* name;
        qint64 matches, groups;
        ResultNoun noun;
        QString note, expected;
    };
    const Case cases[] = {
        {"nothing, matches", 0, 0, matches, "", "No matches found."},
        {"nothing, problems", 0, 0, problems, "", "No problems found."},
        {"three in one file", 3, 1, matches, "", "3 matches in 1 file."},
        {"two in two files", 2, 2, matches, "", "2 matches in 2 files."},
        {"one in one file", 1, 1, matches, "", "1 match in 1 file."},
        {"one problem", 1, 1, problems, "", "1 problem in 1 file."},
        {"note after two spaces", 2, 1, matches, "Searched 4 files in ~/x.", "2 matches in 1 file.  Searched 4 files in ~/x."},
        {"note without matches", 0, 0, matches, "Checked.", "No matches found.  Checked."},
        {"no digit grouping", 12000, 3, matches, "", "12000 matches in 3 files."},
    };
    // Each count picks its own singular or plural, as in "3 matches in 1 file.", and a zero count
    // replaces the whole sentence with "No matches found." The note follows either form after two
    // spaces; with an empty note nothing is added, not even the spaces.
    for (const Case& c : cases)
        EXPECT_EQ(SearchResultsWindowController::summary(c.matches, c.groups, c.noun, c.note), c.expected) << c.name;
}

// GoogleTest builds the fixture anew for each test, so the window starts without results and the
// record of opened matches starts empty.
class ResultsWindowTest : public ::testing::Test {
protected:
    SearchResultsWindowController window;
    std::vector<std::pair<QString, std::int64_t>> opened;  // group name, match line

    void SetUp() override {
        // Stands in for the code that would reveal a match. It notes the group's name and the
        // line, in the order of the calls, so tests can check both what was opened and how often.
        window.onOpen = [this](const FileMatches& g, const SearchMatch& m) { opened.emplace_back(g.name, m.line); };
    }
    // A negative match asks for the group's own row: row(0) is the first group, row(0, 2) its
    // third match. The index belongs to the results shown at that moment, so it has to be fetched
    // again after another show.
    QModelIndex row(int groupIndex, int match = -1) {
        const QModelIndex g = window.model()->groupIndex(groupIndex);
        return match < 0 ? g : window.model()->index(match, 0, g);
    }
    // The key goes straight to the outline, whichever widget has the focus.
    void press(int key) { QTest::keyClick(window.outline(), Qt::Key(key)); }
};

TEST_F(ResultsWindowTest, OneGroupSelectsItsFirstMatchAndReturnOpensIt) {
    window.show({group("a.txt", 3)}, "Find All: \u201Cmatch\u201D", "", matches);
    EXPECT_TRUE(window.window()->isVisible());
    EXPECT_EQ(window.window()->windowTitle(), QStringLiteral("Find All: \u201Cmatch\u201D"));
    EXPECT_EQ(window.summaryText(), "3 matches in 1 file.");
    EXPECT_TRUE(window.outline()->isExpanded(row(0)));
    EXPECT_EQ(window.outline()->currentIndex(), row(0, 0));
    // The test's window may not be the active one, and then the application reports no focus on
    // the outline. The widget that would get the focus once the window is active counts as well.
    EXPECT_TRUE(window.outline()->hasFocus() || QApplication::focusWidget() == window.outline() ||
                window.window()->focusWidget() == window.outline());
    press(Qt::Key_Return);
    press(Qt::Key_Down);
    press(Qt::Key_Enter);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], std::make_pair(QStringLiteral("a.txt"), std::int64_t(1)));
    EXPECT_EQ(opened[1], std::make_pair(QStringLiteral("a.txt"), std::int64_t(2)));
}

TEST_F(ResultsWindowTest, SeveralGroupsSelectNothingAndEveryGroupIsExpanded) {
    window.show({group("a.txt", 1), group("b.txt", 1)}, "t", "", matches);
    EXPECT_EQ(window.summaryText(), "2 matches in 2 files.");
    // With two groups no row is current after show, so the Return below has nothing to act on and
    // the record stays empty.
    EXPECT_FALSE(window.outline()->currentIndex().isValid());
    EXPECT_TRUE(window.outline()->isExpanded(row(0)));
    EXPECT_TRUE(window.outline()->isExpanded(row(1)));
    press(Qt::Key_Return);
    EXPECT_TRUE(opened.empty());
}

TEST_F(ResultsWindowTest, AGroupRowOpensItsFirstMatchAndAnEmptyGroupNothing) {
    window.show({group("a.txt", 2), group("empty", 0)}, "t", "", matches);
    window.outline()->setCurrentIndex(row(0));
    press(Qt::Key_Return);
    window.outline()->setCurrentIndex(row(1));
    press(Qt::Key_Return);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].second, 1);
}

TEST_F(ResultsWindowTest, DoubleClickOpensTheClickedRowNotTheSelectedOne) {
    window.show({group("a.txt", 3)}, "t", "", matches);
    // The rows need room and a finished layout before their position is asked for; visualRect
    // gives an invalid rectangle for a row that is not laid out. It answers in the viewport's
    // coordinates, so the clicks go to the viewport and not to the outline itself.
    window.window()->resize(700, 400);
    QApplication::processEvents();
    const QRect third = window.outline()->visualRect(row(0, 2));
    ASSERT_TRUE(third.isValid());
    // A double click is a click followed by the double-click event.
    QTest::mouseClick(window.outline()->viewport(), Qt::LeftButton, {}, third.center());
    QTest::mouseDClick(window.outline()->viewport(), Qt::LeftButton, {}, third.center());
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(opened.back().second, 3);
}

TEST_F(ResultsWindowTest, EachShowReplacesTheList) {
    window.show({group("a.txt", 3)}, "one", "", matches);
    // An empty list is a valid result: the window takes the new title and the summary for no
    // matches, and no row of the first list remains.
    window.show({}, "two", "", matches);
    EXPECT_EQ(window.model()->rowCount(), 0);
    EXPECT_EQ(window.summaryText(), "No matches found.");
    EXPECT_EQ(window.window()->windowTitle(), "two");
}

TEST_F(ResultsWindowTest, ClosingHidesAndTheNextShowKeepsTheFrame) {
    window.show({group("a.txt", 1)}, "t", "", matches);
    window.window()->setGeometry(100, 120, 640, 380);
    QApplication::processEvents();
    // Read back after the events have run, because the window system may not grant exactly the
    // geometry that was asked for.
    const QRect before = window.window()->geometry();
    window.closeDocument();
    EXPECT_FALSE(window.window()->isVisible());
    window.show({group("b.txt", 1)}, "t", "", matches);
    EXPECT_TRUE(window.window()->isVisible());
    EXPECT_EQ(window.window()->geometry(), before);
    // A new window of a later run comes back where this one was left.
    SearchResultsWindowController later;
    later.show({}, "t", "", matches);
    // Only the size is compared for the second controller, not the position. The first controller
    // still exists here, so the frame must have been stored before its destruction.
    EXPECT_EQ(later.window()->size(), before.size());
}

TEST_F(ResultsWindowTest, EscapeClosesTheWindowAndClosingLetsGoOfTheResults) {
    window.show({group("a.txt", 3), group("b.txt", 2)}, "t", "", matches, {"Showing the first 100,000 matches."});
    ASSERT_TRUE(window.window()->isVisible());
    press(Qt::Key_Escape);
    EXPECT_FALSE(window.window()->isVisible());
    // Closing empties the model, the summary and the notice, so a hidden window does not hold on
    // to a long list of results.
    EXPECT_EQ(window.model()->rowCount(), 0);
    EXPECT_EQ(window.summaryText(), "");
    EXPECT_EQ(window.noticeText(), "");
    // Replaced results are let go of as well; the next show starts afresh.
    window.show({group("c.txt", 1)}, "t", "", matches);
    EXPECT_TRUE(window.window()->isVisible());
    EXPECT_EQ(window.model()->rowCount(), 1);
    // isHidden asks whether the label itself was hidden, apart from whether its window is on
    // screen.
    EXPECT_TRUE(window.noticeLabel()->isHidden());
    // Escape in the notice's text closes it too.
    window.show({group("c.txt", 1)}, "t", "", matches, {"Showing the first 100,000 matches."});
    // The key is sent to the label and not to the outline, so this covers closing from a second
    // place that can have the focus.
    QTest::keyClick(window.noticeLabel(), Qt::Key_Escape);
    EXPECT_FALSE(window.window()->isVisible());
}

TEST_F(ResultsWindowTest, NoticesShowUnderTheSummaryOnlyWhenALimitCutTheResults) {
    FileMatches cut = group("vk.h", 4, QUrl::fromLocalFile("/tmp/vk.h"));
    // A group marked this way has more matches than it lists, and its row shows the count with a
    // plus: four listed matches give "(4+)".
    cut.more = true;
    window.show({cut}, "t", "", matches, {"Showing the first 100,000 matches.", "File vk.h has more than 10,000 matches."});
    EXPECT_FALSE(window.noticeLabel()->isHidden());
    // Notices can contain file names, and plain text keeps characters such as "<" in a name from
    // being read as markup.
    EXPECT_EQ(window.noticeLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(window.noticeText(), "Showing the first 100,000 matches.\nFile vk.h has more than 10,000 matches.");
    EXPECT_EQ(window.model()->rowText(row(0)), "vk.h  (4+)   /tmp");
    window.show({group("a.txt", 1)}, "t", "", matches);
    EXPECT_TRUE(window.noticeLabel()->isHidden());
    EXPECT_EQ(window.noticeText(), "");
}

TEST_F(ResultsWindowTest, AReportListsEachFileWithItsFolderAndReasonAndOpensNothing) {
    FileMatches failed;
    failed.name = "Couldn't change";
    // Each outcome holds a URL, a name and a reason. The third has no URL, like a document that
    // was never saved, so its row goes from the name straight to the reason.
    failed.outcomes = std::vector<FileOutcomeRow>{
        {QUrl::fromLocalFile(QDir::homePath() + "/doc/a/copyright"), "copyright", "it is read-only"},
        {QUrl::fromLocalFile("/usr/share/doc/b/copyright"), "copyright", "it looks binary now"},
        {{}, "Untitled 3", "the document is locked"}};
    window.showReport({failed}, "Replace All: \u201Cx\u201D", "Replaced 3 matches in 2 files. Couldn't change 3 files.");
    EXPECT_EQ(window.summaryText(), "Replaced 3 matches in 2 files. Couldn't change 3 files.");
    // The group has no matches, so the 3 is the number of its outcomes.
    EXPECT_EQ(window.model()->rowText(row(0)), "Couldn't change  (3)");
    EXPECT_EQ(window.model()->rowText(row(0, 0)), "copyright   ~/doc/a   it is read-only");
    EXPECT_EQ(window.model()->rowText(row(0, 1)), "copyright   /usr/share/doc/b   it looks binary now");
    EXPECT_EQ(window.model()->rowText(row(0, 2)), "Untitled 3   the document is locked");
    EXPECT_EQ(window.model()->kind(row(0, 0)), SearchResultsModel::Kind::outcome);
    EXPECT_TRUE(window.outline()->isExpanded(row(0)));
    window.outline()->setCurrentIndex(row(0, 1));
    press(Qt::Key_Return);
    window.outline()->setCurrentIndex(row(0));
    press(Qt::Key_Return);
    // Neither an outcome nor the group above it calls onOpen, even though the chosen outcome has a
    // file URL.
    EXPECT_TRUE(opened.empty());
    // The delegate draws the same parts.
    SearchResultsDelegate delegate;
    QStringList parts;
    // Each later part brings its own three leading spaces, so the parts joined give exactly the
    // row text checked above.
    for (const auto& run : delegate.runs(row(0, 1), QPalette(), false)) parts << run.text;
    EXPECT_EQ(parts, (QStringList{"copyright", "   /usr/share/doc/b", "   it looks binary now"}));
}

TEST(ElidingLabelText, ShortensTheFolderInItsMiddleBeforeAnyNumber) {
    const QFontMetrics metrics(QApplication::font());
    const QString folder = "~/src/some/rather/deep/tree/of/folders/big";
    const QString text = "Searching " + folder + "… 10827 files, 51 matches";
    const int whole = metrics.horizontalAdvance(text);
    // The width left when the whole folder has shrunk to one ellipsis; the second ellipsis belongs
    // to the text itself. All widths are measured in the current font, so the cases hold whatever
    // font the tests run with.
    const int rest = metrics.horizontalAdvance("Searching …… 10827 files, 51 matches");
    struct Case {
        const char* name;
        QString part;
        int width;
        bool numbersWhole;
    };
    // The middle width, halfway between both measures, can only be met by dropping part of the
    // folder. Without a part to shorten, the same width costs the end of the text, and half of the
    // smallest width leaves no room for the numbers.
    const Case cases[] = {
        {"fits", folder, whole, true},
        {"folder shortened", folder, (whole + rest) / 2, true},
        {"folder all gone", folder, rest, true},
        {"no part: the tail goes", QString(), (whole + rest) / 2, false},
        {"too narrow for the numbers", folder, rest / 2, false},
    };
    for (const Case& c : cases) {
        const QString shown = ElidingLabel::shown(metrics, text, c.part, c.width);
        EXPECT_LE(metrics.horizontalAdvance(shown), c.width) << c.name;
        if (c.width == whole) EXPECT_EQ(shown, text) << c.name;
        else EXPECT_LT(shown.size(), text.size()) << c.name;
        EXPECT_EQ(shown.endsWith("10827 files, 51 matches") && shown.startsWith("Searching "), c.numbersWhole)
            << c.name << ": " << shown.toStdString();
    }
}

TEST(ResultsRows, TextsOfGroupMatchAndIssueRows) {
    const QString folder = QDir::homePath() + "/notes";
    FileMatches file{QUrl::fromLocalFile(folder + "/a.txt"), std::nullopt, "a.txt", {}, std::nullopt};
    // Offset 3 is the "f" after two TABs and an "x", and 4 units cover "find".
    file.matches.push_back(matchAt(7, u"\tx\tfind\tme", 3, 4));
    FileMatches untitled{{}, 4, "untitled 2", {matchAt(12345, u"abc", 0, 1)}, std::nullopt};
    // The issues are present but empty here, unlike the nullopt of the other groups. They are
    // paired with the matches by position, so both lists must be filled in the same order.
    FileMatches checked{QUrl::fromLocalFile("/tmp/p.html"), 1, "p.html", {}, std::vector<CheckIssue>{}};
    checked.matches.push_back(matchAt(3, u"  \t<img src=x>\t ", 3, 0));
    checked.matches.push_back(matchAt(9, u" \t ", 0, 0));
    checked.issues->emplace_back(3, 4, CheckIssue::Severity::warning, u"Image without alt text");
    checked.issues->emplace_back(9, 12, CheckIssue::Severity::error, u"Unclosed <div>");

    SearchResultsModel model;
    model.setResults({file, untitled, checked});
    auto text = [&](int g, int m = -1) {
        const QModelIndex gi = model.groupIndex(g);
        return model.data(m < 0 ? gi : model.index(m, 0, gi), Qt::DisplayRole).toString();
    };
    // Returns the variant itself, so that a row without a tooltip can be told from one with an
    // empty text.
    auto tip = [&](int g, int m = -1) {
        const QModelIndex gi = model.groupIndex(g);
        return model.data(m < 0 ? gi : model.index(m, 0, gi), Qt::ToolTipRole);
    };
    EXPECT_EQ(text(0), "a.txt  (1)   ~/notes");
    EXPECT_EQ(QTextDocumentFragment::fromHtml(tip(0).toString()).toPlainText(), folder + "/a.txt");
    // The line number is padded to five places, and after the colon come one space and the line
    // with its TABs as spaces. The leading TAB therefore gives the second space before "x".
    EXPECT_EQ(text(0, 0), "    7:  x find me");
    EXPECT_FALSE(tip(0, 0).isValid());
    EXPECT_EQ(text(1), "untitled 2  (1)");
    EXPECT_FALSE(tip(1).isValid());
    EXPECT_EQ(text(1, 0), "12345: abc");
    // An issue row shows the issue's own column, padded to four places, then its message and the
    // trimmed line. The second issue sits on a blank line, so nothing follows its message; its
    // column 12 comes from the issue, as its match starts at offset 0.
    EXPECT_EQ(text(2, 0), QStringLiteral("    3:4   \u26A0\uFE0E Image without alt text    <img src=x>"));
    EXPECT_EQ(text(2, 1), QStringLiteral("    9:12  \u26D4\uFE0E Unclosed <div>"));
    // Shown as written, not read as markup.
    EXPECT_EQ(QTextDocumentFragment::fromHtml(tip(2, 1).toString()).toPlainText(), "Unclosed <div>");
    EXPECT_EQ(model.matchCount(), 4);

    // The highlighted stretch covers exactly the match, TABs shown as spaces.
    SearchResultsDelegate delegate;
    const auto runs = delegate.runs(model.index(0, 0, model.groupIndex(0)), QPalette(), false);
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[1].text, " x ");
    EXPECT_EQ(runs[2].text, "find");
    EXPECT_TRUE(runs[2].background.isValid());
    EXPECT_EQ(runs[3].text, " me");
}

}  // namespace
}  // namespace qwed
