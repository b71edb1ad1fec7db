/*
 * Checks tokenize() by turning its token list into one line of text and comparing that with a
 * table, so a failure shows the whole list at a glance. Two plain tests add what the table does
 * not cover: payloads compared with the source text, and odd or very large input. Offsets count
 * UTF-16 units from the start of the input, not bytes or characters.
 */
#include "common/Unicode.h"
#include "html/HTMLTools.h"

#include <gtest/gtest.h>

#include "support/CaseNames.h"

using namespace qwed;
using namespace qwed::HTMLTools;

namespace {

// A compact, readable picture of a token list: kind(payload)@offset, one space apart.
std::string describe(const std::vector<Token>& tokens) {
    std::string out;
    for (const Token& t : tokens) {
        if (!out.empty()) out += ' ';
        switch (t.kind) {
        case Token::Kind::text: out += "text(" + utf16ToUtf8(t.text) + ")"; break;
        case Token::Kind::open: out += "open(" + utf16ToUtf8(t.name) + "|" + utf16ToUtf8(t.attributes) + ")"; break;
        case Token::Kind::close: out += "close(" + utf16ToUtf8(t.name) + ")"; break;
        case Token::Kind::selfClosing:
            out += "self(" + utf16ToUtf8(t.name) + "|" + utf16ToUtf8(t.attributes) + ")";
            break;
        // For this kind the text is not source text but says what was left open, "tag" or
        // "comment".
        case Token::Kind::unterminated: out += "unterminated(" + utf16ToUtf8(t.text) + ")"; break;
        case Token::Kind::comment: out += "comment"; break;
        case Token::Kind::doctype: out += "doctype"; break;
        case Token::Kind::processing: out += "processing"; break;
        }
        out += "@" + std::to_string(t.offset);
    }
    return out;
}

// Other test files have a Case with different fields; the unnamed namespace keeps them from
// clashing.
struct Case {
    const char* input;
    const char* expected;
};

class TokenizeCases : public ::testing::TestWithParam<Case> {};

TEST_P(TokenizeCases, Tokens) {
    EXPECT_EQ(describe(tokenize(utf8ToUtf16(GetParam().input))), GetParam().expected) << GetParam().input;
}

// Quotes do not protect a ">", so a tag ends at the first one, even inside an attribute value. A
// slash ends the name of an opening tag and goes into the attributes, but stays in a closing tag's
// name. After <script> or <style> everything is text up to the matching "</" and name, for which a
// prefix is enough: "</scripts>" ends a script too. The first letter of a name must be ASCII, yet
// lowercasing also covers letters such as É. The shortest whole comment is "<!---->".
INSTANTIATE_TEST_SUITE_P(
    HTMLTools, TokenizeCases,
    ::testing::Values(
        Case{"", ""},
        Case{"a < b", "text(a < b)@0"},
        Case{"x <", "text(x <)@0"},
        Case{"1<2 a<=b <3", "text(1<2 a<=b <3)@0"},
        Case{"<p>x", "open(p|)@0 text(x)@3"},
        Case{"<br/>", "self(br|/)@0"},
        Case{"<IMG SRC=x />", "self(img| SRC=x /)@0"},
        Case{"<img src=a.png />", "self(img| src=a.png /)@0"},
        Case{"</DIV >", "close(div)@0"},
        Case{"</br/>", "close(br/)@0"},
        Case{"<a\nhref=x>", "open(a|\nhref=x)@0"},
        Case{"<a\xC2\xA0x>", "open(a|\xC2\xA0x)@0"},  // no-break space is white space
        Case{"<a title='x>y'>", "open(a| title='x)@0 text(y'>)@12"},
        Case{"x <b", "text(x )@0 unterminated(tag)@2"},
        Case{"<p>a</p>x <b c<d>", "open(p|)@0 text(a)@3 close(p)@4 text(x )@8 open(b| c<d)@10"},
        Case{"<!-- note", "unterminated(comment)@0"},
        Case{"<!-- a --> b", "comment@0 text( b)@10"},
        Case{"<!---->x", "comment@0 text(x)@7"},
        Case{"<!-->", "unterminated(comment)@0"},
        Case{"<!DOCTYPE html>", "doctype@0"},
        Case{"<![CDATA[a]]>", "doctype@0"},
        Case{"<![CDATA[a>b]]>", "doctype@0 text(b]]>)@11"},
        Case{"<?xml version='1.0'?>", "processing@0"},
        Case{"<?x>y", "processing@0"},
        Case{"<!DOCTYPE", "doctype@0"},
        Case{"<!DOCTYPE html>x<b", "doctype@0 text(x)@15 unterminated(tag)@16"},
        Case{"<script>if (a<b) x();</script>", "open(script|)@0 text(if (a<b) x();)@8 close(script)@21"},
        Case{"<style></style>", "open(style|)@0 text()@7 close(style)@7"},
        Case{"<script>x", "open(script|)@0 text(x)@8"},
        Case{"<script>", "open(script|)@0"},
        Case{"<SCRIPT type=x>a<b></ScRiPt>", "open(script| type=x)@0 text(a<b>)@15 close(script)@19"},
        Case{"<script>a</scripts>b", "open(script|)@0 text(a)@8 close(scripts)@9 text(b)@19"},
        Case{"<script>a<!-- b</script>", "open(script|)@0 text(a<!-- b)@8 close(script)@15"},
        Case{"<script/>x", "self(script|/)@0 text(x)@9"},
        Case{"<style>a</style", "open(style|)@0 text(a)@7 unterminated(tag)@8"},
        Case{"\xC3\xA9<b>", "text(\xC3\xA9)@0 open(b|)@1"},
        Case{"\xF0\x9F\x98\x80<b>", "text(\xF0\x9F\x98\x80)@0 open(b|)@2"},
        Case{"<\xC3\x89x>", "text(<\xC3\x89x>)@0"},  // only ASCII letters start a tag
        Case{"<DIV\xC3\x89>", "open(div\xC3\xA9|)@0"}), QWED_CASE_NAMES(input));

TEST(HTMLTools, TokenizeKeepsPayloadsVerbatimAndOffsetsIncreasing) {
    const std::u16string text = u"<p class=\"a\">T&amp;x</p>\n<!-- c --><br>\r\n<?pi?>tail";
    const auto tokens = tokenize(text);
    std::u16string rebuilt;
    for (size_t k = 0; k < tokens.size(); ++k) {
        if (k > 0) {
            // Strictly increasing holds for this input, but not in general: an empty style element
            // gives an empty text token at the same offset as its closing tag.
            EXPECT_LT(tokens[k - 1].offset, tokens[k].offset);
        }
        if (tokens[k].kind == Token::Kind::text) {
            // The payload is an exact slice of the input, so "&amp;" is still undecoded here.
            EXPECT_EQ(text.substr(static_cast<size_t>(tokens[k].offset), tokens[k].text.size()), tokens[k].text);
        }
    }
    EXPECT_EQ(tokens.back().text, u"tail");
}

TEST(HTMLTools, TokenizeSurvivesHostileInput) {
    // Lone surrogates and deep nesting go through like anything else.
    std::u16string odd = u"<a\xD800 x=\xDC00>\xD83D</a\xDFFF>";
    const auto tokens = tokenize(odd);
    // The opening tag, the lone surrogate as text, and the closing tag.
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(tokens[0].name, std::u16string(u"a\xD800"));

    std::u16string deep;
    for (int k = 0; k < 100000; ++k) deep += u"<div>";
    // One token for each tag; closing tags are not needed, since the tokenizer does not match them
    // up.
    EXPECT_EQ(tokenize(deep).size(), 100000u);

    std::u16string attribute = u"<a title=\"" + std::u16string(5'000'000, u'x') + u"\">";
    const auto big = tokenize(attribute);
    ASSERT_EQ(big.size(), 1u);
    // The nine extra units are the space, "title", the equals sign and the two quotes, all of
    // which belong to the attributes.
    EXPECT_EQ(big[0].attributes.size(), 5'000'000u + 9);
}

}  // namespace
