/*
 * Checks the conversions between plain text and HTML: textToHTML, htmlToText and removeMarkup. The
 * first two run from tables in which each row is a test of its own, while removeMarkup and the raw
 * values of the line break modes have plain tests. Expected strings are exact, so white space and
 * final newlines are part of the contract.
 */
#include "common/Unicode.h"
#include "html/HTMLTools.h"

#include <gtest/gtest.h>

#include "support/CaseNames.h"

using namespace qwed;
using namespace qwed::HTMLTools;
using LineBreaks = TextToHTMLOptions::LineBreaks;

namespace {

struct ToHTMLCase {
    std::u16string input;
    bool entities;
    LineBreaks lineBreaks;
    std::u16string expected;
};

class TextToHTMLCases : public ::testing::TestWithParam<ToHTMLCase> {};

TEST_P(TextToHTMLCases, Converts) {
    const auto& c = GetParam();
    EXPECT_EQ(textToHTML(c.input, TextToHTMLOptions{c.entities, c.lineBreaks}), c.expected)
        << utf16ToUtf8(c.input);
}

// Without entities only the markup characters and the double quote are escaped. With them, other
// non-ASCII characters become a named reference where there is one and a decimal one otherwise,
// and a lone surrogate becomes &#65533;. In br mode each newline gets a tag except one that ends
// the text: "a\n\n" gives "a<br>\n\n". In paragraphs mode lines of white space separate, however
// many there are, single newlines stay inside the paragraph, and a final newline is kept.
INSTANTIATE_TEST_SUITE_P(
    HTMLTools, TextToHTMLCases,
    ::testing::Values(
        ToHTMLCase{u"Tom & Jerry <b>", false, LineBreaks::keep, u"Tom &amp; Jerry &lt;b&gt;"},
        ToHTMLCase{u"say \"it's\"\t\x01", false, LineBreaks::keep, u"say &quot;it's&quot;\t\x01"},
        ToHTMLCase{u"caf\u00E9 \u20AC5 \u0101", true, LineBreaks::keep, u"caf&eacute; &euro;5 &#257;"},
        ToHTMLCase{u"caf\u00E9 \u20AC5 \u0101 <", false, LineBreaks::keep, u"caf\u00E9 \u20AC5 \u0101 &lt;"},
        ToHTMLCase{u"\U0001F600 e\u0301 \u00A0", true, LineBreaks::keep, u"&#128512; e&#769; &nbsp;"},
        ToHTMLCase{u"\u0178\u0153'", true, LineBreaks::keep, u"&Yuml;&oelig;'"},
        ToHTMLCase{u"a\xD800" u"b", true, LineBreaks::keep, u"a&#65533;b"},
        ToHTMLCase{u"a\xD800" u"b", false, LineBreaks::keep, u"a\xD800" u"b"},
        ToHTMLCase{u"", false, LineBreaks::br, u""},
        ToHTMLCase{u"a", false, LineBreaks::br, u"a"},
        ToHTMLCase{u"a\nb", false, LineBreaks::br, u"a<br>\nb"},
        ToHTMLCase{u"a\nb\n", false, LineBreaks::br, u"a<br>\nb\n"},
        ToHTMLCase{u"a\n\nb", false, LineBreaks::br, u"a<br>\n<br>\nb"},
        ToHTMLCase{u"\n", false, LineBreaks::br, u"\n"},
        ToHTMLCase{u"a\n\n", false, LineBreaks::br, u"a<br>\n\n"},
        ToHTMLCase{u"one\ntwo\n\n\nthree", false, LineBreaks::paragraphs, u"<p>one\ntwo</p>\n\n<p>three</p>"},
        ToHTMLCase{u"a\n \t\u3000\nb", false, LineBreaks::paragraphs, u"<p>a</p>\n\n<p>b</p>"},
        ToHTMLCase{u"  a \nb", false, LineBreaks::paragraphs, u"<p>  a \nb</p>"},
        ToHTMLCase{u"x\n", false, LineBreaks::paragraphs, u"<p>x</p>\n"},
        ToHTMLCase{u"\n\n", false, LineBreaks::paragraphs, u"\n"},
        ToHTMLCase{u"", false, LineBreaks::paragraphs, u""},
        ToHTMLCase{u"a<b\n\nc", true, LineBreaks::paragraphs, u"<p>a&lt;b</p>\n\n<p>c</p>"}), QWED_CASE_NAMES(input));

TEST(HTMLTools, LineBreaksRawValues) {
    for (auto value : {LineBreaks::keep, LineBreaks::br, LineBreaks::paragraphs})
        EXPECT_EQ(lineBreaksFromRawValue(rawValue(value)), value);
    EXPECT_EQ(rawValue(LineBreaks::paragraphs), "paragraphs");
    // The lookup is exact: a different case or an empty string yields no value rather than a
    // default.
    EXPECT_FALSE(lineBreaksFromRawValue("Keep").has_value());
    EXPECT_FALSE(lineBreaksFromRawValue("").has_value());
}

struct Case {
    std::u16string input;
    std::u16string expected;
};

class HTMLToTextCases : public ::testing::TestWithParam<Case> {};

TEST_P(HTMLToTextCases, Converts) {
    EXPECT_EQ(htmlToText(GetParam().input), GetParam().expected) << utf16ToUtf8(GetParam().input);
}

// Script and style contents are dropped, to the end of the input if the element is never closed.
// Both <br> and </br> break the line, but the self-closing <br/> does not. A paragraph is set off
// by a blank line, a div by a single newline, and output that is not empty ends in exactly one
// newline. References are decoded once, so &amp;lt; ends as &lt;.
INSTANTIATE_TEST_SUITE_P(
    HTMLTools, HTMLToTextCases,
    ::testing::Values(
        Case{u"<p>Hello&nbsp;<b>world</b></p><ul><li>one</li><li>two</li></ul>",
             u"Hello world\n\n\u2022 one\n\u2022 two\n"},
        Case{u"<script>var a;</script>x", u"x\n"},
        Case{u"<style>p{}</style><p>x</p>", u"x\n"},
        Case{u"<script>var a;", u""},
        Case{u"a<br>b", u"a\nb\n"},
        Case{u"a</br>b", u"a\nb\n"},
        Case{u"a<br/>b", u"ab\n"},
        Case{u"a<hr />b", u"ab\n"},
        Case{u"<table><tr><td>1</td><td>2</td></tr></table>", u"1\t\t2\n"},
        Case{u"<div> <span> </span>\n</div>", u""},
        Case{u"", u""},
        Case{u"a \n\t b", u"a b\n"},
        Case{u"a&nbsp; &nbsp;b", u"a   b\n"},
        Case{u"a <b> b </b> c", u"a  b  c\n"},  // runs merge only inside one text token
        Case{u"&amp;lt; &#65;", u"&lt; A\n"},
        Case{u"<h1>T</h1><p>a</p><p>b</p><div>c</div>d", u"T\n\na\n\nb\n\nc\nd\n"},
        Case{u"<p><p><p>a", u"a\n"},
        Case{u"<html><head><title>T</title></head><body>x</body></html>", u"T\n\nx\n"},
        Case{u"a<!-- hidden -->b<?pi?>c<!DOCTYPE x>d", u"abcd\n"},
        Case{u"x <y", u"x\n"},
        Case{u"<dl><dt>k<dd>v</dl>", u"k\nv\n"}), QWED_CASE_NAMES(input));

TEST(HTMLTools, RemoveMarkup) {
    EXPECT_EQ(removeMarkup(u"<p>a &amp; b</p><!-- c -->"), u"a &amp; b");
    // An unfinished tag is dropped, but the space before it stays; htmlToText trims that space and
    // adds a newline.
    EXPECT_EQ(removeMarkup(u"x <y"), u"x ");
    // Unlike htmlToText, this keeps the script's content, and it leaves references such as &amp;
    // undecoded.
    EXPECT_EQ(removeMarkup(u"<script>if (a<b) f();</script>\n<b>t</b>"), u"if (a<b) f();\nt");
    EXPECT_EQ(removeMarkup(u""), u"");
    EXPECT_EQ(removeMarkup(u"<br><!-- x -->"), u"");
    EXPECT_EQ(removeMarkup(u"1 < 2 \xD800"), u"1 < 2 \xD800");
}

}  // namespace
