// Finding a result again in a text edited since it was found.
#include "search/Relocate.h"

#include <gtest/gtest.h>

namespace qwed {
namespace {

TEST(Relocate, FollowsTheTextOrFallsBackToItsLine) {
    // The match "target" on line 2 of "one\ntwo target here\nthree\n".
    const SearchMatch match{{8, 6}, 2, 5, u"two target here", {4, 6}};
    struct Case {
        const char* name;
        std::u16string text;
        TextRange expected;
    };
    const Case cases[] = {
        {"unchanged", u"one\ntwo target here\nthree\n", {8, 6}},
        {"moved down by an insertion above", u"zero\none\ntwo target here\nthree\n", {13, 6}},
        {"moved up by a deletion above", u"two target here\nthree\n", {4, 6}},
        {"nearest of two copies", u"two target here\none\ntwo target here\n", {4, 6}},
        {"line edited, match still on it", u"one\ntwo more target here\n", {13, 6}},
        {"match gone: caret at the column", u"one\ntwo things\n", {8, 0}},
        {"short line: caret at its end", u"one\ntw\n", {6, 0}},
        {"fewer lines: the last one", u"only", {4, 0}},
        {"empty text", u"", {0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(relocate(c.text, match), c.expected) << c.name;
}

TEST(Relocate, AnIssueOnABlankLineGoesToItsLineAndColumn) {
    const SearchMatch issue{{5, 0}, 2, 2, u"", {0, 0}};
    EXPECT_EQ(relocate(u"abcd\n   \nx", issue), (TextRange{6, 0}));
}

}  // namespace
}  // namespace qwed
