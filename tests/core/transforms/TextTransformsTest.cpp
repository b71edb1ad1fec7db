/*
 * Pins down the text transforms on UTF-16 input, mostly with tables of input, options and expected
 * output that one loop per table runs through. Many rows hold combining marks, lone surrogates or
 * NUL, because the transforms must work on whole characters and let malformed text through. A
 * separate test compares the Graphemes helpers with ICU's break iterator, and the last one runs
 * the transforms on hostile and very large texts.
 */
#include "transforms/TextTransforms.h"

#include <gtest/gtest.h>

#include <unicode/brkiter.h>

#include "common/Unicode.h"
#include "transforms/Graphemes.h"

namespace qwed {
namespace {

using namespace TextTransforms;

// A row for functions that take nothing but the text; tables with options declare their own
// struct.
struct Case1 {
  std::u16string input, expected;
};

std::string show(const std::u16string& s) { return utf16ToUtf8(s); }

TEST(TextTransforms, ChangeCase) {
  // Sentence case lowers the rest of the text as well, so "NASA" ends as "nasa". A single newline
  // starts no sentence but an empty line does, and a leading digit uses up the sentence start:
  // "2nd try" keeps its small t.
  const struct {
    Case to;
    std::u16string input, expected;
  } cases[] = {
      {Case::upper, u"stra\u00DFe", u"STRASSE"},
      {Case::lower, u"\u0130STANBUL", u"i\u0307stanbul"},  // root locale, full mapping
      {Case::words, u"hello WORLD", u"Hello World"},
      {Case::words, u"don't", u"Don't"},
      {Case::words, u"o\u2019neil-smith", u"O\u2019neil-Smith"},
      {Case::words, u"3RD", u"3rd"},
      {Case::words, u"e\u0301cole \u00E9COLE", u"E\u0301cole \u00C9cole"},
      {Case::sentences, u"hello. world", u"Hello. World"},
      {Case::sentences, u"one\ntwo", u"One\ntwo"},
      {Case::sentences, u"one\n\ntwo", u"One\n\nTwo"},
      {Case::sentences, u"2nd try. ok", u"2nd try. Ok"},
      {Case::sentences, u"I like NASA.", u"I like nasa."},
      {Case::sentences, u"", u""},
      {Case::upper, std::u16string{u'a', 0xD800, u'\0', u'b'}, std::u16string{u'A', 0xD800, u'\0', u'B'}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(changeCase(c.input, c.to), c.expected) << toString(c.to) << " " << show(c.input);
  // Names are matched exactly, including case; an unknown one gives nullopt instead of a default.
  EXPECT_EQ(caseFromString("words"), Case::words);
  EXPECT_EQ(caseFromString("Words"), std::nullopt);
}

TEST(TextTransforms, StraightenQuotes) {
  // Double guillemets become double quotes, while single guillemets and the prime become
  // apostrophes.
  EXPECT_EQ(straightenQuotes(u"\u00ABx\u00BB \u2018a\u2019 \u201Cb\u201D \u2032 \u2039\u203A"),
            u"\"x\" 'a' \"b\" ' ''");
  EXPECT_EQ(straightenQuotes(u""), u"");
}

TEST(TextTransforms, QuoteLevels) {
  const struct {
    // The functions share one signature, so a single table serves them and the name tells which
    // one failed. Increasing puts "> " before a plain line but only ">" before one already quoted,
    // so ">b" becomes ">>b". Decreasing takes one level and leaves an indented "  > x" alone,
    // whereas stripping takes all levels and the indent before them. At most one space after the
    // last mark goes with it: ">  two" leaves " two".
    std::u16string (*fn)(std::u16string_view);
    const char* name;
    std::u16string input, expected;
  } cases[] = {
      {increaseQuoteLevel, "inc", u"", u"> "},
      {increaseQuoteLevel, "inc", u"\n", u"> \n"},
      {increaseQuoteLevel, "inc", u"a\n", u"> a\n"},
      {increaseQuoteLevel, "inc", u">b\n> b\n\nc", u">>b\n>> b\n> \n> c"},
      {increaseQuoteLevel, "inc", u">\u0338x", u"> >\u0338x"},  // > with a mark is another character
      {decreaseQuoteLevel, "dec", u"> \n>\n>> x\n  > x\nplain", u"\n\n> x\n  > x\nplain"},
      {decreaseQuoteLevel, "dec", u"", u""},
      {stripQuotes, "strip", u"> > hello", u"hello"},
      {stripQuotes, "strip", u"  > quoted", u"quoted"},
      {stripQuotes, "strip", u">  two", u" two"},
      {stripQuotes, "strip", u">\tx", u"\tx"},
      {stripQuotes, "strip", u"  plain\n", u"  plain\n"},
      {stripTrailingWhitespace, "trail", u"a \t \nb\u00A0\n   \n", u"a\nb\u00A0\n\n"},
      {stripTrailingWhitespace, "trail", u"a \u0301", u"a \u0301"},  // a space carrying a mark stays
      {removeBlankLines, "blank", u"a\n\n  \nb\n", u"a\nb\n"},
      {removeBlankLines, "blank", u"a", u"a"},
      {removeBlankLines, "blank", u"a\n", u"a\n"},
      {removeBlankLines, "blank", u" \n\t\n", u""},
      {removeBlankLines, "blank", u"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.fn(c.input), c.expected) << c.name << " " << show(c.input);
}

TEST(TextTransforms, LinesAndBlank) {
  // The split is at LF only and keeps the piece after the last one, so n newlines give n + 1
  // pieces, even for empty text. A CR stays at the end of its line.
  EXPECT_EQ(lines(u""), std::vector<std::u16string>{u""});
  EXPECT_EQ(lines(u"a\n"), (std::vector<std::u16string>{u"a", u""}));
  EXPECT_EQ(lines(u"\n\n"), (std::vector<std::u16string>{u"", u"", u""}));
  EXPECT_EQ(lines(u"a\r\nb"), (std::vector<std::u16string>{u"a\r", u"b"}));
  // Only spaces and tabs make a line blank here; a no-break space counts as content.
  EXPECT_TRUE(isBlank(u""));
  EXPECT_TRUE(isBlank(u" \t "));
  EXPECT_FALSE(isBlank(u" \u00A0"));
}

TEST(TextTransforms, LineNumbers) {
  const struct {
    std::u16string input;
    // In order: first number, step, right-align, and a space after the number. Alignment pads to
    // the widest number, sign included: 5, 0, -5 need width 2, giving " 5", " 0", "-5". The piece
    // after a final newline gets no number, but empty text does. Two lines from INT64_MAX - 1 just
    // fit; a third line would overflow.
    LineNumberOptions options;
    std::u16string expected;
  } cases[] = {
      {u"a\nb\n", {1, 1, false, true}, u"1 a\n2 b\n"},
      {u"a\nb\n", {1, 1, false, false}, u"1a\n2b\n"},
      {u"a\nb", {9, 1, true, true}, u" 9 a\n10 b"},
      {u"", {1, 1, false, true}, u"1 "},
      {u"a\nb\nc", {5, -5, true, false}, u" 5a\n 0b\n-5c"},
      {u"a\nb", {7, 0, false, true}, u"7 a\n7 b"},
      {u"a\nb", {INT64_MAX - 1, 1, false, true},
       u"9223372036854775806 a\n9223372036854775807 b"},
      // Would pass the 64-bit limit: the text comes back unchanged.
      {u"a\nb\nc", {INT64_MAX - 1, 1, false, true}, u"a\nb\nc"},
      {u"a\nb\nc", {INT64_MIN, -1, false, true}, u"a\nb\nc"},
      {u"a\nb\nc", {0, INT64_MAX, false, true}, u"a\nb\nc"},
  };
  for (const auto& c : cases) EXPECT_EQ(addLineNumbers(c.input, c.options), c.expected) << show(c.input);

  // Leading spaces, ASCII digits and at most one space or tab after them are taken, so "12  x"
  // keeps one space. A minus sign or a leading tab stops the match, and lines without a number
  // stay as they are. A number that belongs to the text goes too, as in "2020 was a year".
  const Case1 removals[] = {
      {u" 9 a", u"a"},        {u"12\tx", u"x"},         {u"12  x", u" x"},
      {u"2020 was a year", u"was a year"}, {u"12x", u"x"}, {u"-5 a", u"-5 a"},
      {u"\t3 a", u"\t3 a"},   {u"1 a\nb\n", u"a\nb\n"}, {u"\u0661 a", u"\u0661 a"},
      {u"12\u20E3 a", u"2\u20E3 a"},  // the keycap 2 is no digit: only 1 is taken
  };
  for (const auto& c : removals) EXPECT_EQ(removeLineNumbers(c.input), c.expected) << show(c.input);
  // The second line starts with a number of its own. Numbered from 8 it reads " 9  1 y", and
  // removal must take only the first number to give " 1 y" back. The four lines run from 8 to 11,
  // so the padding is undone as well.
  const std::u16string text = u"x\n 1 y\n\nz\n";
  EXPECT_EQ(removeLineNumbers(addLineNumbers(text, {8, 1, true, true})), text);
}

TEST(TextTransforms, DuplicateLines) {
  using R = DuplicateResult;
  const struct {
    std::u16string input;
    // In order: keep the first of each group, match case, and ignore surrounding whitespace.
    // Without the first flag, every member of a repeated group leaves the text.
    DuplicateOptions options;
    // The remaining text, the lines taken out, and the lines that occur once. For "b A b a c"
    // without case, keeping the first leaves b, A, c; the second b and the a are taken out, and
    // only c is unique. Lines keep their own spelling even when they match under looser rules.
    R expected;
  } cases[] = {
      {u"b\nA\nb\na\nc\n", {true, false, false}, R{u"b\nA\nc\n", {u"b", u"a"}, {u"c"}}},
      {u"b\nA\nb\na\nc\n", {false, false, false}, R{u"c\n", {u"b", u"A", u"b", u"a"}, {u"c"}}},
      {u"b\nA\nb\na\nc\n", {true, true, false}, R{u"b\nA\na\nc\n", {u"b"}, {u"A", u"a", u"c"}}},
      {u"a\n\nb\n\nc", {true, true, false}, R{u"a\n\nb\nc", {u""}, {u"a", u"b", u"c"}}},
      {u"a\n\nb\n\nc", {false, true, false}, R{u"a\nb\nc", {u"", u""}, {u"a", u"b", u"c"}}},
      {u"", {true, true, false}, R{u"", {}, {u""}}},
      {u"x\ny\n", {true, true, false}, R{u"x\ny\n", {}, {u"x", u"y"}}},
      {u"  x\nx", {true, true, true}, R{u"  x", {u"x"}, {}}},
      {u"x\nx\n", {false, true, false}, R{u"", {u"x", u"x"}, {}}},
      // Canonically equivalent lines are the same line.
      {u"caf\u00E9\ncafe\u0301", {true, true, false}, R{u"caf\u00E9", {u"cafe\u0301"}, {}}},
      {u"STRASSE\nstrasse", {true, false, false}, R{u"STRASSE", {u"strasse"}, {}}},
      {u"  caf\u00E9\ncaf\u00E9\nCAF\u00C9", {true, true, true}, R{u"  caf\u00E9\nCAF\u00C9", {u"caf\u00E9"}, {u"CAF\u00C9"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(processDuplicateLines(c.input, c.options), c.expected) << show(c.input);
}

TEST(TextTransforms, HardWrap) {
  const struct {
    std::u16string input;
    // In order: the width, and whether the lines of a paragraph are joined before wrapping. The
    // indent is repeated on new lines and counts towards the width: "  three four" is 12
    // characters, so it breaks at 10. A word longer than the width stays whole. Width 0 is not
    // taken literally, since "aaaa bbbb" still shares a line.
    HardWrapOptions options;
    std::u16string expected;
  } cases[] = {
      {u"  aaa bbb ccc ddd\nshort", {10, false}, u"  aaa bbb\n  ccc ddd\nshort"},
      {u"one two\nthree four five\n\nsix", {10, true}, u"one two\nthree four\nfive\n\nsix"},
      {u"abcdefghijklmno", {10, false}, u"abcdefghijklmno"},
      {u"aaaa bbbb cccc", {0, false}, u"aaaa bbbb\ncccc"},
      {u"aaaa bbbb cccc", {9, false}, u"aaaa bbbb\ncccc"},
      {u"0123456789", {10, false}, u"0123456789"},
      {u"           ", {10, false}, u"           "},
      {u"a  \t b   c  d e f g h i j", {10, false}, u"a b c d e\nf g h i j"},
      {u"a\nb", {10, true}, u"a b"},
      {u"a\nb\n", {10, true}, u"a b\n"},
      {u"", {10, true}, u""},
      {u"", {10, false}, u""},
      // Width counts characters: an accent written with a mark counts once.
      {u"e\u0301e\u0301e\u0301e\u0301e\u0301 e\u0301e\u0301e\u0301e\u0301", {10, false},
       u"e\u0301e\u0301e\u0301e\u0301e\u0301 e\u0301e\u0301e\u0301e\u0301"},
      {u"  one\n    two three four five", {10, true}, u"  one two\n  three\n  four\n  five"},
  };
  for (const auto& c : cases) EXPECT_EQ(hardWrap(c.input, c.options), c.expected) << show(c.input);

  // Lines of plain spaces separate paragraphs and are kept. A line of no-break spaces is not
  // blank, so it is joined and its spaces trimmed away.
  const Case1 joins[] = {
      {u"  first line\n  second\n\nthird\n", u"  first line second\n\nthird\n"},
      {u"a\n   \nb", u"a\n   \nb"},
      {u"a\n\u00A0\u00A0\nb\u2003", u"a b"},
      {u"", u""},
  };
  for (const auto& c : joins) EXPECT_EQ(removeLineBreaks(c.input), c.expected) << show(c.input);
}

TEST(TextTransforms, ZapGremlins) {
  using A = GremlinOptions::Action;
  // NUL is appended as a single char16_t because a string literal converted to std::u16string
  // would end at it.
  const std::u16string controls = std::u16string(u"a\t\n\r") + u'\0' + u"\x01\x7F";
  const struct {
    std::u16string input;
    // The first three flags choose what to look for: non-ASCII, control characters other than tab,
    // LF and CR, and NUL, which the control flag does not cover. The fifth flag tries a plain
    // ASCII form before the code, so an em dash becomes "--" while an emoji still becomes its
    // code; with replaceWithCharacter it changes nothing. Codes have two hex digits up to 0xFF and
    // braces above that.
    GremlinOptions options;
    ZapResult expected;
  } cases[] = {
      {controls, {false, false, true, A::replaceWithCode, false, u""}, {u"a\t\n\r\\0x00\x01\x7F", 1}},
      {controls, {false, true, false, A::replaceWithCode, false, u""},
       {std::u16string(u"a\t\n\r") + u'\0' + u"\\0x01\\0x7F", 2}},
      {u"caf\u00E9", {true, false, false, A::delete_, false, u""}, {u"caf", 1}},
      {u"cafe\u0301", {true, false, false, A::delete_, false, u""}, {u"cafe", 1}},
      {u"\u201Cq\u201D\u2014\u00A0\u00E9", {true, false, false, A::replaceWithCode, true, u""},
       {u"\"q\"-- e", 5}},
      {u"\u2019\U0001F600\u00E9\u0080\uFEFF", {true, false, false, A::replaceWithCode, false, u""},
       {u"\\0x{2019}\\0x{1F600}\\0xE9\\0x80\\0x{FEFF}", 5}},
      {u"\U0001F600x", {true, false, false, A::replaceWithCode, true, u""}, {u"\\0x{1F600}x", 1}},
      {u"a\u00E9b\u00E8", {true, false, false, A::replaceWithCharacter, true, u""}, {u"ab", 2}},
      {u"a\u00E9b", {true, false, false, A::replaceWithCharacter, false, u"<?>"}, {u"a<?>b", 1}},
      {u"plain", {true, true, true, A::delete_, false, u""}, {u"plain", 0}},
      {u"", {true, true, true, A::delete_, false, u""}, {u"", 0}},
      {std::u16string{u'a', 0xDC00}, {true, false, false, A::replaceWithCode, true, u""},
       {u"a\\0x{DC00}", 1}},
  };
  for (const auto& c : cases) {
    const auto r = zapGremlins(c.input, c.options);
    EXPECT_EQ(r.text, c.expected.text) << show(c.input);
    EXPECT_EQ(r.count, c.expected.count) << show(c.input);
  }
  // The enumerator ends in an underscore because delete is a keyword; its string form does not.
  EXPECT_EQ(gremlinActionFromString("delete"), A::delete_);
  EXPECT_EQ(gremlinActionFromString("remove"), std::nullopt);
  EXPECT_EQ(toString(A::replaceWithCode), "replaceWithCode");
}

// The quick per-unit character test agrees with ICU's break iterator.
TEST(Graphemes, StandsAloneAgreesWithTheBreakIterator) {
  // Each sample puts ASCII next to something that may join it, such as a mark after a space or a
  // prepended sign before one.
  const std::u16string samples[] = {
      u"a >b", u"> \u0301x", u"\u0600 x", u"x\u200D y", u"\u0915\u093F a", u"\r\n .", u"e\u0301 '",
      u"\U0001F468\u200D\U0001F469 !", u"\u0903 \u0903",
  };
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  ASSERT_TRUE(U_SUCCESS(status));
  for (const auto& s : samples) {
    // This constructor aliases the buffer instead of copying it, and false says that it is not
    // NUL-terminated. Both s and text must outlive the iterator's use of them.
    icu::UnicodeString text(false, reinterpret_cast<const UChar*>(s.data()), static_cast<int32_t>(s.size()));
    it->setText(text);
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] >= 0x80 || s[i] == u'\r' || s[i] == u'\n') continue;
      const bool alone = it->isBoundary(static_cast<int32_t>(i)) && it->isBoundary(static_cast<int32_t>(i + 1));
      EXPECT_EQ(Graphemes::standsAlone(s, i), alone) << show(s) << " at " << i;
    }
    std::int64_t expected = 0;
    // Each successful next() ends one character, so the steps are the count; b only holds the
    // result of first().
    for (int32_t b = it->first(); it->next() != icu::BreakIterator::DONE;) ++expected, (void)b;
    EXPECT_EQ(Graphemes::count(s), expected) << show(s);
  }
}

TEST(TextTransforms, TakeAnyText) {
  std::u16string hostileText = u"a\u0301 > \t";
  hostileText += std::u16string{0xD800, u'\0', 0xDFFF, 0xDC00, 0xD800};
  const std::u16string& hostile = hostileText;
  const std::u16string longLine(50'000'000 / 2, u'x');
  const std::u16string emptyLines(1'000'000, u'\n');
  // The results are dropped: what is tested here is that each call returns on such input.
  for (const std::u16string* text : {&hostile, &longLine, &emptyLines}) {
    for (Case c : {Case::upper, Case::lower, Case::words, Case::sentences}) (void)changeCase(*text, c);
    (void)straightenQuotes(*text);
    (void)increaseQuoteLevel(*text);
    (void)decreaseQuoteLevel(*text);
    (void)stripQuotes(*text);
    (void)stripTrailingWhitespace(*text);
    (void)removeBlankLines(*text);
    (void)addLineNumbers(*text, {1, 1, true, true});
    (void)removeLineNumbers(*text);
    (void)processDuplicateLines(*text, {true, false, true});
    (void)hardWrap(*text, {10, true});
    (void)hardWrap(*text, {10, false});
    (void)removeLineBreaks(*text);
    (void)zapGremlins(*text, {true, true, true, GremlinOptions::Action::replaceWithCode, true, u""});
  }
  // A million empty lines form one group, and keeping its first leaves a single newline.
  EXPECT_EQ(processDuplicateLines(emptyLines, {true, true, false}).remaining, u"\n");
  // One word of 25 million characters must come back unbroken.
  EXPECT_EQ(hardWrap(longLine, {10, false}), longLine);
}

}  // namespace
}  // namespace qwed
