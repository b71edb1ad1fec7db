/*
 * Checks the entity tables against each other and decodeEntities against a table of single
 * references, then against one very long input. The common rule is that a reference which cannot
 * be decoded stays in the text exactly as written, and that decoding goes on after it.
 */
#include "common/Unicode.h"
#include "html/HTMLTools.h"

#include <gtest/gtest.h>

#include "support/CaseNames.h"

using namespace qwed;
using namespace qwed::HTMLTools;

namespace {

TEST(HTMLTools, EntityTables) {
    const auto& values = entityValues();
    const auto& names = entityNames();
    // The counts differ by one because "apos" can be decoded but has no entry in the reverse
    // table, so 39 is never turned into a name.
    EXPECT_EQ(values.size(), 140u);
    EXPECT_EQ(names.size(), 139u);
    EXPECT_EQ(values.at(u"nbsp"), 160u);
    EXPECT_EQ(values.at(u"yuml"), 255u);
    EXPECT_EQ(values.at(u"Yuml"), 376u);
    EXPECT_EQ(values.at(u"times"), 215u);
    EXPECT_EQ(values.at(u"szlig"), 223u);
    EXPECT_EQ(values.at(u"apos"), 39u);
    EXPECT_EQ(values.at(u"hearts"), 9829u);
    EXPECT_EQ(values.count(u"AMP"), 0u);
    EXPECT_EQ(names.count(39), 0u);
    // The two tables are exact inverses apart from "apos".
    for (const auto& [name, value] : values) {
        if (name == u"apos") continue;
        EXPECT_EQ(names.at(value), name);
    }
}

struct Case {
    std::u16string input;
    std::u16string expected;
};

class DecodeCases : public ::testing::TestWithParam<Case> {};

TEST_P(DecodeCases, Decodes) {
    EXPECT_EQ(decodeEntities(GetParam().input), GetParam().expected) << utf16ToUtf8(GetParam().input);
}

// Names are case-sensitive and need their semicolon. A number may have leading zeros up to a
// limit: nine decimal digits still decode, ten do not. A plus sign is accepted, and a minus only
// for zero. Surrogates and values above 0x10FFFF stay as text. After a failed "&" the scan resumes
// soon enough to find the next reference, so "&&amp;" gives "&&".
INSTANTIATE_TEST_SUITE_P(
    HTMLTools, DecodeCases,
    ::testing::Values(
        Case{u"", u""},
        Case{u"plain text", u"plain text"},
        Case{u"&amp;lt;", u"&lt;"},  // one pass only
        Case{u"&AMP;", u"&AMP;"},
        Case{u"&nbsp", u"&nbsp"},
        Case{u"a&nbsp;b", u"a\u00A0b"},
        Case{u"&apos;", u"'"},
        Case{u"&#65;&#x41;&#X41;", u"AAA"},
        Case{u"&#x1F600;", u"\U0001F600"},
        Case{u"&#xD800;", u"&#xD800;"},
        Case{u"&#xDFFF;", u"&#xDFFF;"},
        Case{u"&#1114112;", u"&#1114112;"},
        Case{u"&#x10FFFF;", u"\U0010FFFF"},
        Case{u"&#;", u"&#;"},
        Case{u"&#x;", u"&#x;"},
        Case{u"&#0;", std::u16string(1, u'\0')},
        Case{u"&#000000065;", u"A"},
        Case{u"&#0000000065;", u"&#0000000065;"},
        Case{u"&#4294967295;", u"&#4294967295;"},  // fits in 32 bits, not a character
        Case{u"&#4294967296;", u"&#4294967296;"},  // does not fit
        Case{u"&#+65;", u"A"},
        Case{u"&#-0;", std::u16string(1, u'\0')},
        Case{u"&#-65;", u"&#-65;"},
        Case{u"&#x+41;", u"A"},
        Case{u"&#x4G;", u"&#x4G;"},
        Case{u"&#6 5;", u"&#6 5;"},
        Case{u"AT&T; x", u"AT&T; x"},
        Case{u"&&amp;", u"&&"},
        Case{u"&&amp;;", u"&&;"},
        Case{u"&bogus;&lt;", u"&bogus;<"},
        Case{u"&lt", u"&lt"},
        Case{u"x&", u"x&"},
        Case{u"&\u00E9;&lt;", u"&\u00E9;<"},
        // The reference must stand as characters of their own: a combining mark
        // on the ";" or a prepended mark before the "&" keeps it as text.
        Case{u"&lt;\u0301", u"&lt;\u0301"},
        Case{u"\u0600&lt;", u"\u0600&lt;"},
        Case{u"&\u0301lt;", u"&\u0301lt;"},
        Case{u"\u00E9&lt;\u00E9", u"\u00E9<\u00E9"},
        // Unpaired surrogates around references are copied through.
        Case{u"\xD800&amp;\xDC00", u"\xD800&\xDC00"}), QWED_CASE_NAMES(input));

TEST(HTMLTools, DecodeEntitiesHandlesLongInputs) {
    std::u16string many;
    // Each round ends in a bare "&" that runs into the next round's reference. The input comes to
    // 1,200,000 units, so work that grew with the square of the length would show as a very slow
    // run.
    for (int k = 0; k < 100000; ++k) many += u"&amp;&#x41;&";
    std::u16string expected;
    for (int k = 0; k < 100000; ++k) expected += u"&A&";
    EXPECT_EQ(decodeEntities(many), expected);
}

}  // namespace
