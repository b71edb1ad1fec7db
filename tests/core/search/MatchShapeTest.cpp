/*
 * Checks what matchShape claims about the matches of a search: whether the pattern is understood,
 * how few characters a match can have, which ASCII characters it may hold and whether it stays
 * within a line. One test compares the claims with values written out by hand. The other runs the
 * ICU regex built from the same options over generated text and looks for a match that breaks a
 * claim; there a claim may be looser than the truth, but not tighter.
 */
#include "search/RequiredLiterals.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "common/Unicode.h"

namespace qwed {
namespace {

// Case counts unless a test says otherwise. The last two flags turn whole-word matching off and
// regular expressions on.
SearchOptions grep(std::u16string pattern, bool caseSensitive = true) {
  return SearchOptions{std::move(pattern), caseSensitive, false, true};
}

TEST(MatchShape, ReadsWhatItCanBeSureOf) {
  const struct {
    const char* name;
    SearchOptions options;
    bool known;
    // Counted in characters, not UTF-16 units. The define pattern needs 11: one for #, six for
    // define, one space, one for the class and two for _H, while the parts under * add nothing.
    std::size_t minLength;
    // This covers what the pattern reads, not just what it consumes: the look-around case matches
    // only y, yet its look-ahead runs to a line feed, so the flag is false.
    bool lineConfined;
    const char* inside;   // ASCII characters the shape must hold
    const char* outside;  // and must not
  } cases[] = {
      {"classes and escapes", grep(u"^\\s*#\\s*define\\s+[A-Z_]+_H\\b"), true, 11, false, "\n #defin_AZH", "gx0("},
      {"ignoring case, literal head", grep(u"copyright \\(c\\) (19|20)\\d\\d", false), true, 8, true,
       "cCoOpP ()0129", "abxz_"},
      {"class without literal", grep(u"[0-9]{8,}"), true, 8, true, "0123456789", "a "},
      {"alternatives take the shorter", grep(u"foo\\d|zz"), true, 2, true, "foz09", "abx"},
      {"a dot is not a line feed", grep(u"a.b"), true, 3, true, "ab!~ \t", "\n\r"},
      {"look-around consumes nothing", grep(u"(?<=x)y(?=[^a]*\\n)"), true, 1, false, "y", "xa\n"},
      {"absolute anchors need the whole text", grep(u"\\Ax"), true, 1, false, "x", ""},
      {"three folded characters may be one", grep(u"ffi", false), true, 1, true, "fFiI", "s"},
      {"sharp s stands for ss", grep(u"stra\u00DFe", false), true, 2, true, "sStTaArReE", "b"},
      {"optional parts add no length", grep(u"a{2,5}b?(?:cd)*"), true, 2, true, "abcd", "e"},
      {"properties and POSIX sets", grep(u"\\p{Lu}[[:digit:]]"), true, 2, true, "AZ09", "az"},
      {"hex and unicode escapes", grep(u"\\x41\\u0042\\x{43}\\x4"), true, 4, true, "ABC\x04", "D"},
      {"named groups and comments", grep(u"(?<n>ab)(?#c)"), true, 2, true, "ab", "c"},
      {"line breaks", grep(u"\\R"), true, 1, false, "\n\r", "a"},
      {"whole word literal", SearchOptions{u"a.b", true, true, false}, true, 3, true, "a.b", "x"},
      {"inline flags", grep(u"(?i)x"), false, 0, false, "", ""},
      {"back reference", grep(u"(a)\\1"), false, 0, false, "", ""},
      {"quoting", grep(u"\\Qa.b\\E"), false, 0, false, "", ""},
      {"the previous match's end", grep(u"\\Gx"), false, 0, false, "", ""},
      {"an empty match", grep(u"x*"), true, 0, true, "x", ""},
  };
  for (const auto& c : cases) {
    const MatchShape shape = matchShape(c.options);
    EXPECT_EQ(shape.known, c.known) << c.name;
    // An unknown shape makes no claims, so the zero, false and empty strings in those rows are
    // fillers that are not compared.
    if (!c.known) continue;
    EXPECT_EQ(shape.minLength, c.minLength) << c.name;
    EXPECT_EQ(shape.lineConfined, c.lineConfined) << c.name;
    for (const char* p = c.inside; *p; ++p) EXPECT_TRUE(shape.ascii.test(static_cast<unsigned char>(*p))) << c.name << ": " << *p;
    for (const char* p = c.outside; *p; ++p) EXPECT_FALSE(shape.ascii.test(static_cast<unsigned char>(*p))) << c.name << ": " << *p;
  }
}

// Against ICU itself: every match the engine finds in generated text is
// made of the shape's characters (outside ASCII anything goes), is at least
// its shortest length, and stays on one line when the shape says so.
TEST(MatchShape, HoldsEveryMatchTheEngineFinds) {
  // A fixed seed and a plain modulo give the same text on each run and with each standard library,
  // which the distributions in <random> do not promise.
  std::mt19937 random(5);
  const char* const pieces[] = {"foo", "zz", "#define", "X_H", " ", "\t", "\n", "\n\n", "(c)", "2024", "12345678",
                                "copyright", "COPYRIGHT", "a", "b", "ab", "x", "y", "!", "_", "\xC3\x9F", "ss",
                                "\xEF\xAC\x83", "ffi", "\xE2\x84\xAA", "\xC4\xB0", "\xF0\x9F\x98\x80", "MAX",
                                "Copyright (C) 2024", "#  define A_H\n", "  #define B_H", "xy\n", "stra\xC3\x9F" "e",
                                "STRASSE", "In"};
  std::string utf8;
  for (int k = 0; k < 20000; ++k) utf8 += pieces[random() % std::size(pieces)];
  const std::u16string text = utf8ToUtf16(utf8);
  const SearchOptions patterns[] = {
      grep(u"^\\s*#\\s*define\\s+[A-Z_]+_H\\b"), grep(u"copyright \\(c\\) (19|20)\\d\\d", false),
      grep(u"[0-9]{8,}"), grep(u"foo\\d|zz"), grep(u"a.b"), grep(u"(?<=x)y(?=[^a]*\\n)"),
      grep(u"ffi", false), grep(u"stra\u00DFe", false), grep(u"\u00DF", false), grep(u"ss", false),
      grep(u"k", false), grep(u"\\w+_?MAX\\b"), grep(u"[^a-z]{3,}"), grep(u"\\s+\\S"), grep(u"\\p{L}{2}\\d"),
      grep(u"(?:ab|x){2,}"), grep(u"\\bi", false), grep(u"\\X\\X"), grep(u"\\R+"), grep(u"[\\p{Lu}&&[^X]]+"),
      SearchOptions{u"ab", false, true, false}, SearchOptions{u"FFI", false, false, false},
  };
  // Matchers refer to this string instead of copying it, so it has to outlive those made in the
  // loop.
  const icu::UnicodeString input(text.data(), static_cast<int32_t>(text.size()));
  for (const auto& options : patterns) {
    const MatchShape shape = matchShape(options);
    ASSERT_TRUE(shape.known) << utf16ToUtf8(options.pattern);
    const auto compiled = TextSearch::regex(options);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(input, status));
    int found = 0;
    while (matcher->find(status)) {
      const auto start = static_cast<std::size_t>(matcher->start(status));
      const auto end = static_cast<std::size_t>(matcher->end(status));
      const std::u16string_view match = std::u16string_view(text).substr(start, end - start);
      ++found;
      std::size_t characters = 0;
      for (std::size_t i = 0; i < match.size(); ++i) {
        // Counts code points: a trail unit adds nothing when a lead unit stands right before it,
        // so an emoji of two units counts 1, as does an unpaired surrogate. Counting units instead
        // would let too large a minLength pass.
        characters += !U16_IS_TRAIL(match[i]) || i == 0 || !U16_IS_LEAD(match[i - 1]);
        if (match[i] < 0x80) {
          EXPECT_TRUE(shape.ascii.test(match[i])) << utf16ToUtf8(options.pattern) << ": " << int(match[i]);
        }
      }
      EXPECT_GE(characters, shape.minLength) << utf16ToUtf8(options.pattern) << " at " << start;
      if (shape.lineConfined) {
        EXPECT_EQ(match.find(u'\n'), std::u16string_view::npos) << utf16ToUtf8(options.pattern);
      }
    }
    // find also returns false on an error, which would end the loop early and look like a text
    // without further matches.
    ASSERT_TRUE(U_SUCCESS(status));
    EXPECT_GT(found, 0) << utf16ToUtf8(options.pattern) << ": the text must put the pattern to work";
  }
}

}  // namespace
}  // namespace qwed
