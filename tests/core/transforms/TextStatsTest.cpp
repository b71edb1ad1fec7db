/*
 * Checks the character, word and line counts a TextStats object holds once it is built from a
 * UTF-16 text: first short inputs where the three counts part ways, then very large ones.
 */
#include "transforms/TextStats.h"

#include <gtest/gtest.h>

#include <string>

namespace qwed {
namespace {

TEST(TextStats, CountsCharactersWordsAndLines) {
  const struct {
    std::u16string text;
    // A newline ends its line and opens no further one, so "a\n" has 1 line and "a\n\n" has 2.
    std::int64_t characters, words, lines;
  } cases[] = {
      {u"", 0, 0, 0},
      {u"\n\n\n", 3, 0, 3},
      {u"     ", 5, 0, 1},
      {u"a", 1, 1, 1},
      {u"a\n", 2, 1, 1},
      {u"a\nb", 3, 2, 2},
      {u"a\n\n", 3, 1, 2},
      {u"Hello, world!", 13, 2, 1},
      {u"don't stop", 10, 2, 1},
      {u"3.14 is pi", 10, 3, 1},
      {u"e\u0301te\u0301", 3, 1, 1},                    // marks join their letter
      {u"\U0001F468\u200D\U0001F469\u200D\U0001F467", 1, 0, 1},  // one joined emoji
      {u"a\r\nb", 3, 2, 2},                               // CR LF is one character
      {u"\u65E5\u672C\u8A9E", 3, 1, 1},                     // dictionary segmentation
      {std::u16string{u'x', 0xD800, u'\0', u'y'}, 4, 2, 1},
  };
  for (const auto& c : cases) {
    const TextStats stats(c.text);
    // The message gives UTF-16 units, not characters: the joined emoji shows 8 for an expected
    // count of 1.
    EXPECT_EQ(stats.characters, c.characters) << c.text.size();
    EXPECT_EQ(stats.words, c.words) << c.text.size();
    EXPECT_EQ(stats.lines, c.lines) << c.text.size();
  }
}

TEST(TextStats, LargeTexts) {
  const TextStats longLine(std::u16string(50'000'000 / 2, u'x'));
  EXPECT_EQ(longLine.characters, 25'000'000);
  EXPECT_EQ(longLine.words, 1);
  // With nothing but newlines, lines must equal characters.
  const TextStats emptyLines(std::u16string(1'000'000, u'\n'));
  EXPECT_EQ(emptyLines.characters, 1'000'000);
  EXPECT_EQ(emptyLines.lines, 1'000'000);
  EXPECT_EQ(emptyLines.words, 0);
}

}  // namespace
}  // namespace qwed
