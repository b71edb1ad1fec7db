/*
 * Checks the conversions between UTF-8 and UTF-16 in both directions, including malformed input,
 * and the surrogate pairing test.
 */
#include "common/Unicode.h"

#include <gtest/gtest.h>

namespace qwed {
namespace {

TEST(Unicode, RoundTripsAcrossPlanes) {
    // One character each of one, two, three and four bytes; the last becomes a surrogate pair, so
    // four characters give five units.
    const std::string utf8 = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a é € 😀
    const std::u16string utf16 = utf8ToUtf16(utf8);
    EXPECT_EQ(utf16, (std::u16string{u'a', 0x00E9, 0x20AC, 0xD83D, 0xDE00}));
    EXPECT_EQ(utf16ToUtf8(utf16), utf8);
}

TEST(Unicode, MalformedInputBecomesReplacementCharacters) {
    // The literal is split because a hex escape would otherwise take the "b" as another digit.
    EXPECT_EQ(utf8ToUtf16("a\xFF" "b"), (std::u16string{u'a', 0xFFFD, u'b'}));
    EXPECT_EQ(utf16ToUtf8(std::u16string{u'x', 0xD800}), "x\xEF\xBF\xBD");
}

TEST(Unicode, WellFormedUtf16) {
    EXPECT_TRUE(isWellFormedUtf16(u""));
    EXPECT_TRUE(isWellFormedUtf16(std::u16string{0xD83D, 0xDE00}));
    EXPECT_FALSE(isWellFormedUtf16(std::u16string{0xD83D}));
    EXPECT_FALSE(isWellFormedUtf16(std::u16string{0xDE00, 0xD83D}));
}

}  // namespace
}  // namespace qwed
