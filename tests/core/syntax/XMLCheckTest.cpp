#include "common/Unicode.h"
#include "syntax/SyntaxCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <vector>

using namespace qwed;

namespace {

struct Case {
    std::u16string input;
    std::int64_t line;  // 0: well-formed
    std::int64_t column;
    const char* messageStart;
};

std::u16string repeated(std::u16string_view piece, size_t count) {
    std::u16string text;
    text.reserve(piece.size() * count);
    for (size_t k = 0; k < count; ++k) text += piece;
    return text;
}

// Some inputs run to megabytes: a failure shows their start.
std::string shown(std::u16string_view input) {
    return utf16ToUtf8(input.substr(0, 80)) + (input.size() > 80 ? "..." : "");
}

class CheckXMLCases : public ::testing::TestWithParam<Case> {};

TEST_P(CheckXMLCases, Result) {
    const auto& c = GetParam();
    const auto issues = SyntaxCheck::checkXML(c.input);
    if (c.line == 0) {
        EXPECT_TRUE(issues.empty()) << shown(c.input) << ": " << utf16ToUtf8(issues.empty() ? u"" : issues[0].message);
        return;
    }
    ASSERT_EQ(issues.size(), 1u) << shown(c.input);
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
        // Large documents pass however far past the parser's default limits
        // they go: nesting depth, one text node, one attribute value.
        Case{repeated(u"<a>", 100'000) + repeated(u"</a>", 100'000), 0, 0, ""},
        Case{u"<a>" + std::u16string(12'000'000, u'x') + u"</a>", 0, 0, ""},
        Case{u"<a t=\"" + std::u16string(12'000'000, u'x') + u"\"/>", 0, 0, ""},
        // ...and a fault past them is still found where it is.
        Case{u"<r>\n" + repeated(u"<a>", 100'000) + u"</b>", 2, 300'005, "Opening and ending tag mismatch"},
        Case{u"<a><b></a>", 1, 11, "Opening and ending tag mismatch"},
        Case{u"<r>\n  <x>\n</r>", 3, 5, "Opening and ending tag mismatch"},
        Case{u"", 1, 1, "Document is empty"},
        Case{u"<a>&undefined;</a>", 1, 15, "Entity 'undefined' not defined"},
        Case{u"<a b='1' b='2'/>", 1, 15, "Attribute b redefined"},
        Case{u"<a>\n<b>", 2, 4, "Premature end of data"},
        Case{u"<r/><r/>", 1, 5, "Extra content at the end of the document"},
        // A complaint the parser goes on from is not where the document is
        // broken: the fatal error is reported, not the first one.
        Case{u"<a xml:id=\"23\">\n<b>\n</a>", 3, 5, "Opening and ending tag mismatch"},
        Case{u"<!DOCTYPE r SYSTEM \"r.dtd\">\n<r>&e;\n<a>\n</b></r>", 4, 5, "Opening and ending tag mismatch"},
        // ...and alone it passes, as the unread DTD may declare the entity.
        Case{u"<!DOCTYPE r SYSTEM \"r.dtd\">\n<r>&e;</r>", 0, 0, ""},
        Case{u"<a xml:id=\"23\"/>", 0, 0, ""}));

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

// Entity declarations where each entity refers ten times to the one before:
// e<count> stands for 10^count copies of e0. `kind` is "" for general
// entities and "% " for parameter entities; `backwards` declares them from
// e<count> down to e0, each before the one it refers to.
std::u16string laughs(std::u16string_view kind, int count, bool backwards = false) {
    const std::u16string reference = kind.empty() ? u"&" : u"&#x25;";
    std::vector<std::u16string> declarations{u"<!ENTITY " + std::u16string(kind) + u"e0 \"<!-- lol -->\">\n"};
    for (int k = 1; k <= count; ++k)
        declarations.push_back(u"<!ENTITY " + std::u16string(kind) + u"e" + utf8ToUtf16(std::to_string(k)) + u" \"" +
                               repeated(reference + u"e" + utf8ToUtf16(std::to_string(k - 1)) + u";", 10) +
                               u"\">\n");
    if (backwards) std::reverse(declarations.begin(), declarations.end());
    std::u16string text;
    for (const auto& declaration : declarations) text += declaration;
    return text;
}

TEST(SyntaxCheck, CheckXMLRefusesEntityExpansionBombs) {
    const std::u16string big = u"<!DOCTYPE r [<!ENTITY a \"" + std::u16string(100'000, u'x') + u"\">]>";
    struct Hostile {
        const char* what;
        std::u16string input;
    };
    const Hostile cases[] = {
        {"billion laughs in content", u"<!DOCTYPE r [" + laughs(u"", 9) + u"]><r>&e9;</r>"},
        {"billion laughs in an attribute", u"<!DOCTYPE r [" + laughs(u"", 9) + u"]><r a='&e9;'/>"},
        {"billion laughs in an attribute default",
         u"<!DOCTYPE r [" + laughs(u"", 9) + u"<!ATTLIST r a CDATA '&e9;'>]><r/>"},
        {"billion laughs through parameter entities", u"<!DOCTYPE r [" + laughs(u"% ", 9) + u"%e9;]><r/>"},
        {"billion laughs declared backwards, in content",
         u"<!DOCTYPE r [" + laughs(u"", 9, true) + u"]><r>&e9;</r>"},
        {"billion laughs declared backwards, in an attribute",
         u"<!DOCTYPE r [" + laughs(u"", 9, true) + u"]><r a='&e9;'/>"},
        {"quadratic blowup in content", big + u"<r>" + repeated(u"&a;", 100'000) + u"</r>"},
        {"quadratic blowup in an attribute", big + u"<r t='" + repeated(u"&a;", 100'000) + u"'/>"},
    };
    for (const Hostile& c : cases) {
        const auto issues = SyntaxCheck::checkXML(c.input);
        ASSERT_EQ(issues.size(), 1u) << c.what;
        EXPECT_EQ(issues[0].severity, CheckIssue::Severity::error) << c.what;
        const std::string message = utf16ToUtf8(issues[0].message);
        EXPECT_TRUE(message.starts_with("Entity '") &&
                    message.ends_with("' expands to far more text than the document holds"))
            << c.what << ": " << message;
    }

    // Entities used as intended, even many times over, are fine.
    const std::u16string shared = u"<!DOCTYPE r [<!ENTITY a \"" + std::u16string(1000, u'x') + u"\">" +
                                  laughs(u"", 3) + u"]>";
    EXPECT_TRUE(SyntaxCheck::checkXML(shared + u"<r>" + repeated(u"<p t='&a;'>&a;&e3;</p>", 1000) + u"</r>").empty());

    const auto loop = SyntaxCheck::checkXML(u"<!DOCTYPE r [<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">]><r>&a;</r>");
    ASSERT_EQ(loop.size(), 1u);
    EXPECT_EQ(loop[0].message, u"Detected an entity reference loop");
}

TEST(SyntaxCheck, CheckXMLReportsUnpairedSurrogates) {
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
