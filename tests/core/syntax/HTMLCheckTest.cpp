/*
 * Checks the HTML checker by flattening its list of issues into one string, so that the order,
 * position, severity and wording of the issues are compared in a single step. A table of short
 * inputs covers omitted end tags, void elements, duplicate ids, missing alt text and unfinished
 * markup. Further tests feed it very large and ill-formed texts, then pin the element tables and
 * the severity names it relies on. The tests share no state, so they can run in any order.
 */
#include "common/Unicode.h"
#include "syntax/SyntaxCheck.h"

#include <gtest/gtest.h>

#include "support/CaseNames.h"

using namespace qwed;

namespace {

// "line:column severity message" per issue, joined with " | ".
std::string describe(const std::vector<CheckIssue>& issues) {
    std::string out;
    for (const auto& issue : issues) {
        // The separator goes in only before a second or later issue, so an empty list yields "",
        // which is what the table expects for accepted input.
        if (!out.empty()) out += " | ";
        out += std::to_string(issue.line) + ":" + std::to_string(issue.column) + " " +
               std::string(rawValue(issue.severity)) + " " + utf16ToUtf8(issue.message);
    }
    return out;
}

struct Case {
    std::u16string input;
    const char* expected;
};

class CheckHTMLCases : public ::testing::TestWithParam<Case> {};

TEST_P(CheckHTMLCases, Issues) {
    EXPECT_EQ(describe(SyntaxCheck::checkHTML(GetParam().input)), GetParam().expected)
        << utf16ToUtf8(GetParam().input);
}

// Lines and columns start at 1, and columns count UTF-16 units: the emoji fills columns 1 and 2,
// so the </b> after it is reported at 1:3. An end tag that closes several open elements reports
// the innermost first, all at the position of that end tag, while elements still open at the end
// of the text are reported at their own start tags. An id without a value counts as an empty one,
// so it clashes with id="".
INSTANTIATE_TEST_SUITE_P(
    SyntaxCheck, CheckHTMLCases,
    ::testing::Values(
        Case{u"", ""},
        Case{u"just text, 1 < 2", ""},
        Case{u"<p>a<p>b", ""},
        Case{u"<ul><li>a<li>b</ul>", ""},
        Case{u"<table><tr><td>1<td>2<tr><th>3</table>", ""},
        Case{u"<dl><dt>a<dd>b<dt>c</dl>", ""},
        Case{u"<select><optgroup><option>a<option>b<optgroup><option>c</select>", ""},
        Case{u"<div><span>x</div>", "1:13 error </div> closes <span> (line 1) that was never closed"},
        Case{u"<div><b>\n<i>x</div>",
             "2:5 error </div> closes <i> (line 2) that was never closed | "
             "2:5 error </div> closes <b> (line 1) that was never closed"},
        Case{u"</p>", "1:1 error Unexpected </p> \u2014 no open <p>"},
        Case{u"<br></br><img alt=x></img>", ""},
        Case{u"<div>\n<b>x", "1:1 error <div> is never closed | 2:1 error <b> is never closed"},
        Case{u"<html><body></body></html>", "1:1 warning No <!DOCTYPE html> declaration"},
        Case{u"<!DOCTYPE html><html><body></body></html>", ""},
        Case{u"<html></html><!doctype x>", ""},
        Case{u"<body></body>", ""},
        Case{u"<img src=a.png>", "1:1 warning <img> has no alt text"},
        Case{u"<img alt src=a.png>", ""},
        Case{u"<img alt=\"\">", ""},
        Case{u"<img\nALT='x'/>", ""},
        Case{u"<IMG SRC=x>", "1:1 warning <img> has no alt text"},
        Case{u"<img data-alt=x alt-text=y/>", "1:1 warning <img> has no alt text"},
        Case{u"<a id=x></a><b ID='x'></b>\n<i id=\"x\"></i>",
             "1:13 warning Duplicate id \"x\" (first used on line 1) | "
             "2:1 warning Duplicate id \"x\" (first used on line 1)"},
        Case{u"<a id></a><b id=\"\"></b>", "1:11 warning Duplicate id \"\" (first used on line 1)"},
        Case{u"<a data-id=x></a><b idx=1 id=y></b><i id = y />",
             "1:36 warning Duplicate id \"y\" (first used on line 1)"},
        Case{u"<a id=a id=b></a><i id=b></i>", ""},  // only the first id counts
        Case{u"<div", "1:1 error Tag is never closed (missing >)"},
        Case{u"<p>x<!-- y", "1:5 error Comment is never closed (missing -->)"},
        Case{u"<div>x<!-- y", "1:1 error <div> is never closed | 1:7 error Comment is never closed (missing -->)"},
        Case{u"<p>a<div>b</div></p>", "1:17 error Unexpected </p> \u2014 no open <p>"},
        Case{u"\U0001F600</b>", "1:3 error Unexpected </b> \u2014 no open <b>"},
        Case{u"<script>if (a<b) { </div> }</script>", ""},
        Case{u"<DIV></div>", ""},
        Case{u"<p><span></p>", "1:10 error </p> closes <span> (line 1) that was never closed"}), QWED_CASE_NAMES(input));

// No clock is read: walking the whole stack for each stray tag would take about 100,000 x 100,000
// steps, and would show as a test that hardly ends.
TEST(SyntaxCheck, CheckHTMLStaysLinearOnDeepAndStrayTags) {
    // 100,000 nested elements followed by as many stray end tags: each stray
    // tag must be rejected without walking the whole stack.
    std::u16string text;
    for (int k = 0; k < 100000; ++k) text += u"<div>";
    for (int k = 0; k < 100000; ++k) text += u"</x>";
    const auto issues = SyntaxCheck::checkHTML(text);
    // One issue per unclosed <div> plus one per stray </x>. The assertion must stop the test here,
    // as front() and back() need a list that is not empty.
    ASSERT_EQ(issues.size(), 200000u);
    // An unclosed element is known only at the end of the text, yet it comes first here: issues
    // are ordered by position, not by when they were found.
    EXPECT_EQ(issues.front().message, u"<div> is never closed");
    EXPECT_EQ(issues.back().message, u"Unexpected </x> \u2014 no open <x>");

    // One end tag closing all of them reports each unclosed element once.
    std::u16string nested = u"<section>";
    for (int k = 0; k < 100000; ++k) nested += u"<span>";
    nested += u"</section>";
    // The <section> itself is properly closed, so only the 100,000 spans count.
    EXPECT_EQ(SyntaxCheck::checkHTML(nested).size(), 100000u);
}

TEST(SyntaxCheck, CheckHTMLHandlesHugeAttributesAndBrokenText) {
    // The attribute between the two ids is 50 million units long; the id before it must still be
    // remembered when the <i> is reached.
    const std::u16string huge = u"<img id=a title=\"" + std::u16string(50'000'000, u'x') + u"\"><i id=a></i>";
    const auto issues = SyntaxCheck::checkHTML(huge);
    ASSERT_EQ(issues.size(), 2u);
    EXPECT_EQ(issues[0].message, u"<img> has no alt text");
    EXPECT_EQ(issues[1].message, u"Duplicate id \"a\" (first used on line 1)");

    const std::u16string surrogates = u"<a id=\xD800></a><b id=\xD800></b>\xDC00</c\xDFFF>";
    EXPECT_EQ(SyntaxCheck::checkHTML(surrogates).size(), 2u);
}

TEST(SyntaxCheck, ElementTables) {
    EXPECT_EQ(SyntaxCheck::voidElements().size(), 14u);
    EXPECT_EQ(SyntaxCheck::optionalEnd().size(), 20u);
    EXPECT_EQ(SyntaxCheck::closesParagraph().size(), 28u);
    EXPECT_EQ(SyntaxCheck::siblingCloses().size(), 10u);
    // The extra parentheses keep the commas in the braces from splitting the macro's arguments.
    // at() throws if "tr" has no entry, which fails the test too.
    EXPECT_EQ(SyntaxCheck::siblingCloses().at(u"tr"), (std::unordered_set<std::u16string>{u"tr", u"td", u"th"}));
}

TEST(SyntaxCheck, SeverityRawValues) {
    EXPECT_EQ(rawValue(CheckIssue::Severity::error), "error");
    EXPECT_EQ(rawValue(CheckIssue::Severity::warning), "warning");
    EXPECT_EQ(severityFromRawValue("warning"), CheckIssue::Severity::warning);
    // Names match exactly, case included, and an unknown one gives no value rather than a default
    // severity.
    EXPECT_FALSE(severityFromRawValue("Error").has_value());
    EXPECT_FALSE(severityFromRawValue("info").has_value());
}

}  // namespace
