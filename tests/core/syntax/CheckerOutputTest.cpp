/*
 * Checks how the output of Python, PHP and Node syntax checks becomes a list of issues, and how
 * those issues are placed in a text. Each parser has a table that pairs raw output with the
 * expected issues, covering noise, missing parts and numbers out of range. The last test hands
 * issues with lines and columns beyond the text to SyntaxCheck::matches, which must move them to
 * positions that exist. The script test pins the text that prints the line format parsePython
 * reads.
 */
#include "common/Unicode.h"
#include "syntax/SyntaxCheck.h"

#include <gtest/gtest.h>

#include "support/CaseNames.h"

using namespace qwed;
using Severity = CheckIssue::Severity;

namespace {

TEST(SyntaxCheck, PythonScriptText) {
    const std::u16string_view script = SyntaxCheck::pythonScript;
    // Any edit to the script changes this size, so it has to be updated together with the script.
    EXPECT_EQ(script.size(), 219u);
    EXPECT_EQ(std::count(script.begin(), script.end(), u'\n'), 5);
    EXPECT_NE(script.back(), u'\n');
    // The "or 1" puts 1 in place of a missing or zero position, so both number fields stay
    // numeric. The parser needs that, as it drops lines without numbers.
    EXPECT_TRUE(script.ends_with(u"    print(f\"{e.lineno or 1}:{e.offset or 1}:{type(e).__name__}: {e.msg}\")"));
}

struct Case {
    std::u16string output;
    std::vector<CheckIssue> expected;
};

class ParsePythonCases : public ::testing::TestWithParam<Case> {};
TEST_P(ParsePythonCases, Issues) {
    EXPECT_EQ(SyntaxCheck::parsePython(GetParam().output), GetParam().expected) << utf16ToUtf8(GetParam().output);
}
INSTANTIATE_TEST_SUITE_P(
    SyntaxCheck, ParsePythonCases,
    ::testing::Values(
        Case{u"", {}},
        Case{u"3:5:SyntaxError: invalid syntax\n", {{3, 5, Severity::error, u"SyntaxError: invalid syntax"}}},
        Case{u"0:0:X: y", {{1, 1, Severity::error, u"X: y"}}},
        Case{u"-4:+2:E: a:b:c", {{1, 2, Severity::error, u"E: a:b:c"}}},
        Case{u"Traceback (most recent call last):\n\n2:1:IndentationError: unexpected indent\n1:x:y\n:1:z\n7:2",
             {{2, 1, Severity::error, u"IndentationError: unexpected indent"}}},
        Case{u"1:1:\n99999999999999999999:1:big", {{1, 1, Severity::error, u""}}}), QWED_CASE_NAMES(output));

class ParsePHPCases : public ::testing::TestWithParam<Case> {};
TEST_P(ParsePHPCases, Issues) {
    EXPECT_EQ(SyntaxCheck::parsePHP(GetParam().output), GetParam().expected) << utf16ToUtf8(GetParam().output);
}
INSTANTIATE_TEST_SUITE_P(
    SyntaxCheck, ParsePHPCases,
    ::testing::Values(
        Case{u"No syntax errors detected in /tmp/a.php\n", {}},
        Case{u"PHP Parse error:  syntax error, unexpected end of file in /tmp/a.php on line 7",
             {{7, 1, Severity::error, u"Parse error: syntax error, unexpected end of file"}}},
        Case{u"PHP Parse error:  syntax error, unexpected end of file in a.php on line 7\n"
             u"Parse error: syntax error, unexpected end of file in a.php on line 7\n"
             u"Errors parsing a.php\n",
             {{7, 1, Severity::error, u"Parse error: syntax error, unexpected end of file"},
              {7, 1, Severity::error, u"Parse error: syntax error, unexpected end of file"}}},
        Case{u"Fatal error: Cannot redeclare f() in x.php on line 12",
             {{12, 1, Severity::error, u"Fatal error: Cannot redeclare f()"}}},
        Case{u"Parse error: oops in x.php\n on line 3", {}},
        Case{u"Parse error: big in a in b.php on line 99999999999999999999",
             {{1, 1, Severity::error, u"Parse error: big"}}}), QWED_CASE_NAMES(output));

class ParseNodeCases : public ::testing::TestWithParam<Case> {};
TEST_P(ParseNodeCases, Issues) {
    EXPECT_EQ(SyntaxCheck::parseNode(GetParam().output), GetParam().expected) << utf16ToUtf8(GetParam().output);
}
// The column comes from the first caret: six spaces before it give column 7, and a tab counts as
// one. The line is the number after the last colon, so a.js:3:4 yields 4. Either one falls back to
// 1 when absent, but without an error line there is no issue.
INSTANTIATE_TEST_SUITE_P(
    SyntaxCheck, ParseNodeCases,
    ::testing::Values(
        Case{u"/tmp/a.js:3\n  foo(;\n      ^\nSyntaxError: Unexpected token ';'",
             {{3, 7, Severity::error, u"SyntaxError: Unexpected token ';'"}}},
        Case{u"", {}},
        Case{u"all good\n", {}},
        Case{u"a.js\n\t^^^\n  \tSyntaxError: x \t\n\nNode.js v20", {{1, 2, Severity::error, u"SyntaxError: x"}}},
        Case{u"a.js:\nTypeError: y", {{1, 1, Severity::error, u"TypeError: y"}}},
        Case{u"a.js:3:4\nReferenceError: z", {{4, 1, Severity::error, u"ReferenceError: z"}}}), QWED_CASE_NAMES(output));

TEST(SyntaxCheck, MatchesPlacesIssuesInsideTheText) {
    // The lines start at offsets 0, 5 and 9, which the expected ranges below build on.
    const std::u16string text = u"one\r\ntwo\n" + std::u16string(1000, u'x');
    const std::vector<CheckIssue> issues{
        {99, 1, Severity::error, u"a"},   // past the last line
        {1, 500, Severity::error, u"b"},  // past the line's end; "\r" is not part of the line
        {2, 2, Severity::warning, u"c"},
        {3, 700, Severity::error, u"d"},  // inside a long line, beyond the excerpt
        {0, -5, Severity::error, u"e"},
    };
    const auto rows = SyntaxCheck::matches(issues, text);
    ASSERT_EQ(rows.size(), 5u);

    EXPECT_EQ(rows[0].line, 3);
    EXPECT_EQ(rows[0].column, 1);
    // An issue past the last line goes to that line's start. All ranges have length 0: they mark a
    // position, not a stretch of text.
    EXPECT_EQ(rows[0].range, (TextRange{9, 0}));
    EXPECT_EQ(rows[0].lineText.size(), 300u);

    EXPECT_EQ(rows[1].line, 1);
    EXPECT_EQ(rows[1].column, 4);
    // Column 500 is pulled back to just behind "one", at offset 3 and thus column 4, before the
    // CR.
    EXPECT_EQ(rows[1].range, (TextRange{3, 0}));
    EXPECT_EQ(rows[1].lineText, u"one");
    EXPECT_EQ(rows[1].rangeInLine, (TextRange{3, 0}));

    EXPECT_EQ(rows[2].range, (TextRange{6, 0}));
    EXPECT_EQ(rows[2].lineText, u"two");
    EXPECT_EQ(rows[2].rangeInLine, (TextRange{1, 0}));

    EXPECT_EQ(rows[3].column, 700);
    EXPECT_EQ(rows[3].range, (TextRange{9 + 699, 0}));
    // Only the position inside the excerpt is limited to its 300 units; the range in the text
    // keeps the real offset, 9 + 699 = 708.
    EXPECT_EQ(rows[3].rangeInLine, (TextRange{300, 0}));

    EXPECT_EQ(rows[4].line, 1);
    EXPECT_EQ(rows[4].column, 1);
    EXPECT_EQ(rows[4].range, (TextRange{0, 0}));

    const auto short10 = SyntaxCheck::matches({{1, 500, Severity::error, u"x"}}, u"0123456789");
    // The position right behind the last of ten characters is allowed, hence 11.
    EXPECT_EQ(short10[0].column, 11);
    EXPECT_TRUE(SyntaxCheck::matches({}, u"abc").empty());
    EXPECT_EQ(SyntaxCheck::matches({{5, 5, Severity::error, u"x"}}, u"")[0].range, (TextRange{0, 0}));
}

}  // namespace
