#include "common/Unicode.h"
#include "syntax/SyntaxCheck.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>

using namespace qwed;

namespace {

struct Case {
    std::u16string input;
    std::int64_t line;  // 0: well-formed
    std::int64_t column;
    const char* messageStart;
};

class CheckXMLCases : public ::testing::TestWithParam<Case> {};

TEST_P(CheckXMLCases, Result) {
    const auto& c = GetParam();
    const auto issues = SyntaxCheck::checkXML(c.input);
    if (c.line == 0) {
        EXPECT_TRUE(issues.empty()) << utf16ToUtf8(c.input) << ": " << utf16ToUtf8(issues.empty() ? u"" : issues[0].message);
        return;
    }
    ASSERT_EQ(issues.size(), 1u) << utf16ToUtf8(c.input);
    EXPECT_EQ(issues[0].line, c.line) << utf16ToUtf8(issues[0].message);
    EXPECT_EQ(issues[0].column, c.column) << utf16ToUtf8(issues[0].message);
    EXPECT_EQ(issues[0].severity, CheckIssue::Severity::error);
    EXPECT_TRUE(utf16ToUtf8(issues[0].message).starts_with(c.messageStart)) << utf16ToUtf8(issues[0].message);
    EXPECT_NE(issues[0].message.back(), u'\n');
}

INSTANTIATE_TEST_SUITE_P(
    SyntaxCheck, CheckXMLCases,
    ::testing::Values(
        Case{u"<a><b/></a>", 0, 0, ""},
        Case{u"<?xml version=\"1.0\"?>\n<r a='1'>\u00E9\U0001F600<![CDATA[<x>]]><!-- c --></r>\n", 0, 0, ""},
        // The declared encoding does not matter: the text is already decoded.
        Case{u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><r>\u00E9</r>", 0, 0, ""},
        Case{u"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\u20AC</r>", 0, 0, ""},
        Case{u"<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>", 0, 0, ""},
        Case{u"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
             u"\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\"><html/>",
             0, 0, ""},
        Case{u"<p:a xmlns:q='u'><p:b/></p:a>", 0, 0, ""},  // namespaces are not well-formedness
        Case{u"<a><b></a>", 1, 11, "Opening and ending tag mismatch"},
        Case{u"<r>\n  <x>\n</r>", 3, 5, "Opening and ending tag mismatch"},
        Case{u"", 1, 1, "Document is empty"},
        Case{u"<a>&undefined;</a>", 1, 15, "Entity 'undefined' not defined"},
        Case{u"<a b='1' b='2'/>", 1, 15, "Attribute b redefined"},
        Case{u"<a>\n<b>", 2, 4, "Premature end of data"},
        Case{u"<r/><r/>", 1, 5, "Extra content at the end of the document"}));

TEST(SyntaxCheck, CheckXMLDoesNotLoadExternalEntities) {
    // A file that would make the document ill-formed if it were read in.
    const auto path = std::filesystem::temp_directory_path() / "qwed-xml-external-entity.txt";
    {
        std::ofstream(path) << "<unclosed>";
    }
    const std::string url = "file://" + path.string();
    const std::u16string doc = utf8ToUtf16("<!DOCTYPE r [<!ENTITY ext SYSTEM \"" + url + "\">]><r>&ext;</r>");
    EXPECT_TRUE(SyntaxCheck::checkXML(doc).empty());

    const std::u16string dtd = utf8ToUtf16("<!DOCTYPE r SYSTEM \"" + url + "\"><r/>");
    EXPECT_TRUE(SyntaxCheck::checkXML(dtd).empty());

    const std::u16string parameter =
        utf8ToUtf16("<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + url + "\"> %p;]><r/>");
    EXPECT_TRUE(SyntaxCheck::checkXML(parameter).empty());
    std::filesystem::remove(path);
}

TEST(SyntaxCheck, CheckXMLSurvivesEntityBombsAndDeepNesting) {
    std::u16string bomb = u"<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n<!ENTITY lol \"lol\">\n";
    for (int k = 1; k <= 9; ++k) {
        const std::u16string previous = k == 1 ? u"lol" : u"lol" + utf8ToUtf16(std::to_string(k - 1));
        bomb += u"<!ENTITY lol" + utf8ToUtf16(std::to_string(k)) + u" \"";
        for (int r = 0; r < 10; ++r) bomb += u"&" + previous + u";";
        bomb += u"\">\n";
    }
    bomb += u"]>\n<lolz>&lol9;</lolz>";
    EXPECT_LE(SyntaxCheck::checkXML(bomb).size(), 1u);

    std::u16string deep;
    for (int k = 0; k < 100000; ++k) deep += u"<a>";
    for (int k = 0; k < 100000; ++k) deep += u"</a>";
    const auto issues = SyntaxCheck::checkXML(deep);
    ASSERT_EQ(issues.size(), 1u);  // the parser's nesting limit is reported, not a crash
    EXPECT_TRUE(issues[0].message.starts_with(u"Excessive depth in document: 256")) << utf16ToUtf8(issues[0].message);
    EXPECT_EQ(issues[0].message.find(u"XML_PARSE"), std::u16string::npos);

    const std::u16string attribute = u"<a t=\"" + std::u16string(50'000'000, u'x') + u"\"/>";
    EXPECT_LE(SyntaxCheck::checkXML(attribute).size(), 1u);

    EXPECT_EQ(SyntaxCheck::checkXML(u"<a>\xD800</a\xDC00>").size(), 1u);
}

TEST(SyntaxCheck, CheckXMLRunsOnManyThreads) {
    std::vector<std::future<size_t>> runs;
    for (int k = 0; k < 8; ++k)
        runs.push_back(std::async(std::launch::async, [k] {
            size_t found = 0;
            for (int r = 0; r < 50; ++r) found += SyntaxCheck::checkXML((r + k) % 2 ? u"<a></b>" : u"<a/>").size();
            return found;
        }));
    for (auto& run : runs) EXPECT_EQ(run.get(), 25u);
}

}  // namespace
