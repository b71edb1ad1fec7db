/*
 * Checks finding, replacing and line lookup in TextSearch, and the faster routes of PreparedSearch
 * and LiteralScanner. The first tests use small texts with results written out by hand, covering
 * offsets, excerpts, limits, templates and errors. The later ones compare a shortcut with a slower
 * reference: a regex from TextSearch::regex run over the whole text, ICU's own replaceAll, or a
 * naive loop. Such a test must build both sides from the same options and the same text, because
 * whole match records, offsets included, are compared for equality.
 */
#include "search/TextSearch.h"

#include <gtest/gtest.h>

#include <random>

#include "common/Unicode.h"
#include "search/LiteralScanner.h"

namespace qwed {
namespace {

// Case is ignored unless a test asks otherwise, in this helper and in the next one. The last flag
// decides whether the pattern is read as plain text or as a regular expression.
SearchOptions literal(std::u16string pattern, bool caseSensitive = false, bool wholeWord = false) {
  return SearchOptions{std::move(pattern), caseSensitive, wholeWord, false};
}
SearchOptions grep(std::u16string pattern, bool caseSensitive = false, bool wholeWord = false) {
  return SearchOptions{std::move(pattern), caseSensitive, wholeWord, true};
}

// Reduces matches to their start offsets, so that a table row can state its expected result as a
// short list of numbers.
std::vector<std::int64_t> locations(const std::vector<SearchMatch>& matches) {
  std::vector<std::int64_t> out;
  for (const auto& m : matches) out.push_back(m.range.location);
  return out;
}

struct FindCase {
  const char* name;
  SearchOptions options;
  std::u16string text;
  // Start offsets in UTF-16 units, in text order.
  std::vector<std::int64_t> expected;
};

TEST(TextSearch, FindsWhatTheOptionsSay) {
  // The alternation row shows that the word boundaries must enclose the whole pattern: if they
  // bound to the outer branches only, cat would match at the start of catalog, but just the dog at
  // 8 is expected. The surrogate row uses the list form of u16string because a conversion from a
  // plain literal would stop at the NUL.
  const FindCase cases[] = {
      {"literal dot is a dot", literal(u"a.b"), u"axb a.b", {4}},
      {"literal metacharacters", literal(u"(x)*[y]$\\"), u"(x)*[y]$\\", {0}},
      {"literal with backslash-E", literal(u"\\E\\Q"), u"a\\E\\Q", {1}},
      {"case ignored by default", literal(u"Foo"), u"foo FOO Foo", {0, 4, 8}},
      {"case sensitive", literal(u"Foo", true), u"foo FOO Foo", {8}},
      {"whole word, underscore is a word character", literal(u"cat", false, true),
       u"cat concat cat_x", {0}},
      {"whole word around alternation", grep(u"cat|dog", false, true), u"catalog dog", {8}},
      {"grep anchors match at every line", grep(u"^x"), u"x\nx\nax", {0, 2}},
      {"dot does not cross lines", grep(u"a.b"), u"a\nb", {}},
      {"empty matches are skipped", grep(u"^"), u"a\nb", {}},
      {"empty pattern", literal(u""), u"anything", {}},
      {"empty pattern even when invalid as grep", grep(u""), u"(", {}},
      {"NUL and unpaired surrogates are ordinary", literal(std::u16string{u'\0', 0xD800}),
       std::u16string{u'a', u'\0', 0xD800, u'b'}, {1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(locations(TextSearch::find(c.options, c.text, 10000)), c.expected) << c.name;
  }
}

TEST(TextSearch, MatchCarriesLineColumnAndExcerpt) {
  auto matches = TextSearch::find(literal(u"c"), u"a\nbcd", 10000);
  ASSERT_EQ(matches.size(), 1u);
  // The fields are the range in the text, line, column, excerpt and the range inside the excerpt.
  // Offsets count from 0, while line and column count from 1: c is unit 3 of the text and unit 1
  // of its line, hence column 2.
  EXPECT_EQ(matches[0], (SearchMatch{{3, 1}, 2, 2, u"bcd", {1, 1}}));

  // A match across a line break is shown only up to the end of its line.
  matches = TextSearch::find(grep(u"a\\nb"), u"a\nb", 10000);
  ASSERT_EQ(matches.size(), 1u);
  // The two ranges differ on purpose: the first keeps all three matched units, while the one
  // inside the excerpt is cut to the single unit that is shown.
  EXPECT_EQ(matches[0], (SearchMatch{{0, 3}, 1, 1, u"a", {0, 1}}));

  // Characters outside the BMP count two units.
  matches = TextSearch::find(literal(u"x"), u"\U0001F600x", 10000);
  ASSERT_EQ(matches.size(), 1u);
  // The emoji takes units 0 and 1, so x is at offset 2 and in column 3, not 2.
  EXPECT_EQ(matches[0].column, 3);
  EXPECT_EQ(matches[0].range.location, 2);
}

TEST(TextSearch, ExcerptOfALongLineIsBounded) {
  std::u16string line(1000, u'.');
  line[150] = u'X';
  auto matches = TextSearch::find(literal(u"X"), u"first\n" + line, 10000);
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0].column, 151);
  // The excerpt begins 60 units before the match, at 150 - 60 = 90, so the match sits at 60 within
  // it. The column still counts from the real start of the line.
  EXPECT_EQ(matches[0].rangeInLine, (TextRange{60, 1}));
  EXPECT_EQ(matches[0].lineText.size(), 200u);
  EXPECT_EQ(matches[0].lineText, line.substr(90, 200));

  // Near the start the excerpt starts at the line; it stops at the line end.
  line[150] = u'.';
  // At offset 120 the excerpt is no longer cut at the front. The match ends at 121, and with 80
  // units after it the excerpt reaches 201, one more than the 200 seen above.
  line[120] = u'X';
  matches = TextSearch::find(literal(u"X", true), line + u"\nnext", 10000);
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0].rangeInLine, (TextRange{120, 1}));
  EXPECT_EQ(matches[0].lineText.size(), 201u);  // match end + 80

  matches = TextSearch::find(literal(u"X", true), u"X\nnext", 10000);
  EXPECT_EQ(matches[0].lineText, u"X");
}

TEST(TextSearch, LimitStopsTheWalk) {
  std::u16string text;
  for (int i = 0; i < 20000; ++i) text += u"ab ";
  auto matches = TextSearch::find(literal(u"b"), text, 10000);
  ASSERT_EQ(matches.size(), 10000u);
  EXPECT_EQ(matches.front().range.location, 1);
  // Each repeat is three units long with b in the middle, so match k, counted from 0, starts at 3k
  // + 1. The last one kept has k = 9999 and starts at 29998.
  EXPECT_EQ(matches.back().range.location, 3 * 9999 + 1);
  // A limit of zero or less still yields one match.
  EXPECT_EQ(TextSearch::find(literal(u"b"), text, 0).size(), 1u);
  EXPECT_EQ(TextSearch::find(literal(u"b"), text, -5).size(), 1u);
}

TEST(TextSearch, ReplaceAll) {
  struct Case {
    const char* name;
    SearchOptions options;
    std::u16string replacement, text, expected;
    std::int64_t count;
  };
  // The row for ^ differs from find, which skips empty matches: here both line starts receive the
  // replacement and are counted. An empty pattern, however, replaces nothing. In a literal search
  // the replacement goes in as written, so $1 is not read as a group. The last row has an unpaired
  // lead surrogate next to the match, and it must come through unchanged.
  const Case cases[] = {
      {"grep template", grep(u"(\\w+):"), u"[$1]", u"key: value", u"[key] value", 1},
      {"literal replacement keeps $ and backslash", literal(u"x"), u"$1\\n", u"axb",
       u"a$1\\nb", 1},
      {"empty matches count, one per line", grep(u"^"), u"> ", u"a\nb", u"> a\n> b", 2},
      {"no match leaves text", literal(u"zz"), u"y", u"abc", u"abc", 0},
      {"empty pattern", literal(u""), u"y", u"abc", u"abc", 0},
      {"case-insensitive literal", literal(u"AB"), u"-", u"ab Ab aB", u"- - -", 3},
      {"astral and NUL survive", literal(u"b"), u"c", std::u16string{u'\0', 0xD83D, u'b'},
       std::u16string{u'\0', 0xD83D, u'c'}, 1},
  };
  for (const auto& c : cases) {
    auto result = TextSearch::replaceAll(c.options, c.replacement, c.text);
    EXPECT_EQ(result.text, c.expected) << c.name;
    EXPECT_EQ(result.count, c.count) << c.name;
  }
}

// Templates expand exactly as the engine's own replaceAll expands them.
TEST(TextSearch, TemplatesFollowTheEngine) {
  const std::u16string text = u"key: value, other: thing\nlast: \U0001F600";
  const std::u16string pattern = u"(?<name>\\w+)(:)( )?";
  // No expected output is listed, since the loop takes it from ICU, failures included. The pattern
  // has three groups, so $12 tests where a group number ends, and $9 and ${nope} name groups that
  // do not exist. Others end in the middle of an escape or a reference, or put surrogates next to
  // one.
  const std::u16string templates[] = {
      u"[$1]",   u"$0$0",   u"$2$1",   u"$12",     u"$3|",     u"\\$1",   u"\\\\",  u"${name}",
      u"\\u0041\\U0001F600", u"\\uZZ", u"tail\\", u"$",  u"$x",      u"${nope}", u"${name",
      u"$9",     u"$\u0663", u"\U0001F600$1", std::u16string{u'a', 0xD800, u'$', u'1'},
  };
  UParseError parseError;
  UErrorCode status = U_ZERO_ERROR;
  // The flags have to agree with what grep(pattern, true) stands for below: line anchors on and
  // case respected. Otherwise the two sides would run different searches.
  std::unique_ptr<icu::RegexPattern> reference(icu::RegexPattern::compile(
      icu::UnicodeString(pattern.data(), static_cast<int32_t>(pattern.size())), UREGEX_MULTILINE,
      parseError, status));
  ASSERT_TRUE(U_SUCCESS(status));
  const icu::UnicodeString input(text.data(), static_cast<int32_t>(text.size()));  // outlives matchers
  for (const auto& t : templates) {
    // ICU calls return at once when the status they are given already holds an error. Without this
    // reset, one bad template would make all later ones look bad too.
    status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(reference->matcher(input, status));
    const icu::UnicodeString expected =
        m->replaceAll(icu::UnicodeString(t.data(), static_cast<int32_t>(t.size())), status);
    const SearchOptions options = grep(pattern, true);
    // What the engine rejects must surface as a SearchError, not as unchanged or half-expanded
    // text.
    if (U_FAILURE(status)) {
      EXPECT_THROW(TextSearch::replaceAll(options, t, text), SearchError) << utf16ToUtf8(t);
      continue;
    }
    const auto result = TextSearch::replaceAll(options, t, text);
    // The length is passed along because getBuffer does not promise a terminating NUL and the text
    // may hold one itself.
    EXPECT_EQ(result.text, std::u16string(reinterpret_cast<const char16_t*>(expected.getBuffer()),
                                          static_cast<std::size_t>(expected.length())))
        << utf16ToUtf8(t);
    // The matches are the words before the colons: key, other and last.
    EXPECT_EQ(result.count, 3);
  }
  // A bad template with nothing to replace is no error, as in the engine.
  EXPECT_EQ(TextSearch::replaceAll(grep(u"zzz"), u"$9", u"abc").count, 0);
}

// A bad pattern fails when it is compiled, so regex, find and replaceAll all throw. A bad template
// fails only once a match has to be expanded: $7 throws below because a occurs in the text,
// whereas $9 in the test above goes unnoticed without a match.
TEST(TextSearch, InvalidPatternIsATypedError) {
  const auto bad = grep(u"(");
  EXPECT_THROW(TextSearch::regex(bad), SearchError);
  EXPECT_THROW(TextSearch::replaceAll(bad, u"x", u"abc"), SearchError);
  try {
    TextSearch::find(bad, u"abc", 10000);
    // FAIL returns from the test, so a missing exception is reported here and the checks in the
    // handler are not silently passed over.
    FAIL() << "no error";
  } catch (const SearchError& e) {
    EXPECT_EQ(e.kind(), SearchError::Kind::invalidPattern);
    EXPECT_EQ(e.icuCode(), U_REGEX_MISMATCHED_PAREN);
    EXPECT_NE(std::string(e.what()).find("U_REGEX_MISMATCHED_PAREN"), std::string::npos);
  }
  // A template naming a group that does not exist.
  EXPECT_THROW(TextSearch::replaceAll(grep(u"a"), u"$7", u"abc"), SearchError);
}

TEST(TextSearch, RunawayBacktrackingIsReportedNotHung) {
  // The nested + can split 40 letters in 2^39 ways, and the final ! makes each of them fail at $.
  // Trying them all would take far too long, so the search has to give up with an error.
  std::u16string text(40, u'a');
  text += u'!';
  try {
    TextSearch::find(grep(u"(a+)+$"), text, 10000);
    FAIL() << "no error";
  } catch (const SearchError& e) {
    EXPECT_EQ(e.kind(), SearchError::Kind::tooComplex);
  }
  EXPECT_THROW(TextSearch::replaceAll(grep(u"(a+)+$"), u"", text), SearchError);
}

TEST(TextSearch, LineOffsets) {
  // Even an empty text has one line. A final line feed opens one more, whose start equals the
  // length of the text, as the 5 below shows.
  EXPECT_EQ(TextSearch::lineStartOffsets(u""), (std::vector<std::int64_t>{0}));
  EXPECT_EQ(TextSearch::lineStartOffsets(u"a\nbc\n"), (std::vector<std::int64_t>{0, 2, 5}));
  const auto starts = TextSearch::lineStartOffsets(u"a\nbc\n\nd");  // 0 2 5 6
  const std::pair<std::int64_t, std::size_t> cases[] = {
      {-3, 0}, {0, 0}, {1, 0}, {2, 1}, {4, 1}, {5, 2}, {6, 3}, {100, 3}};
  for (auto [offset, index] : cases) EXPECT_EQ(TextSearch::lineIndex(offset, starts), index) << offset;
  EXPECT_EQ(TextSearch::lineIndex(7, std::vector<std::int64_t>{0}), 0u);
  // A table without entries gives index 0 instead of an error, so the caller must not use that
  // index on the empty table.
  EXPECT_EQ(TextSearch::lineIndex(7, std::vector<std::int64_t>{}), 0u);
}

// The shortcuts (direct literal scan, engine only on candidate lines) must
// give what the engine gives over the whole text.
TEST(TextSearch, PreparedSearchAgreesWithTheEngine) {
  // The NUL is added as a separate string, since a literal holding it would be cut short there.
  // The Kelvin sign, the st ligature and sharp s can match k, st and ss when case is ignored, so a
  // scan for ASCII letters alone would miss them.
  const std::u16string text =
      u"#define INT_MAX 0x7fff\n"
      u"x = SIZE_MAX; y = A_MAX_B + INT_MAX\r\n"
      u"\u212Aelvin kelvin KELVIN fa\uFB06 FAST stra\u00DFe strasse\n"
      u"\n"
      u"\U0001F600 emoji INT_MAX\U0001F600 \xD800 lone INT_MAX\n"
      u"word foo foobar barfoo foo_bar (foo)\n"
      + std::u16string(1, u'\0') + u" nul foo\n"
      u"last line without feed foo";
  // The needles holding a CR or a line feed and the grep with \n reach over line ends, where a
  // search that looks at one line at a time could go astray.
  const SearchOptions cases[] = {
      literal(u"INT_MAX", true),         literal(u"int_max"),
      literal(u"foo", true, true),       literal(u"foo", false, true),
      literal(u"kelvin"),                literal(u"FAST"),
      literal(u"strasse"),               literal(u"st"),
      literal(u"\U0001F600", true),      literal(u"\xD800 lone", true),
      literal(u"x\r", true),             literal(u"foo\nlast", true),
      grep(u"\\w+_MAX\\b", true),      grep(u"\\w+_max\\b"),
      grep(u"^\\w+ foo", true),          grep(u"foo$", true),
      grep(u"(?<=\\()foo", true),        grep(u"foo(?!bar)", true),
      grep(u"fo+|bar", true),            grep(u"[A-Z]+_MAX"),
      grep(u"ke[l]vin"),                 grep(u"\\bfoo\\b", true, true),
      grep(u"o$\\n^l", true),            grep(u"\\s+foo", true),
  };
  // The same text with everything outside ASCII and the CR taken out, for
  // the search over bytes.
  std::string ascii;
  // Surrogates go as well, being above 0x80, while the NUL stays. What is left has one byte per
  // UTF-16 unit, so offsets in both forms are equal.
  for (char16_t c : text)
    if (c < 0x80 && c != u'\r') ascii.push_back(static_cast<char>(c));
  const std::u16string asciiText(ascii.begin(), ascii.end());
  for (const auto& options : cases) {
    // The overload of find that takes this compiled regex is the reference; the one that takes
    // options is under test.
    const auto compiled = TextSearch::regex(options);
    const PreparedSearch prepared(options);
    // The small limit checks that a shortcut stops at the same match as the engine, not merely
    // that it finds the same set.
    for (std::int64_t limit : {10000, 2}) {
      EXPECT_EQ(TextSearch::find(options, text, limit), TextSearch::find(*compiled, text, limit))
          << utf16ToUtf8(options.pattern) << " limit " << limit;
      // The byte search may decline by returning nothing, which is accepted here. Only an answer
      // it does give is compared.
      if (auto fromBytes = prepared.findUtf8(ascii, true, limit)) {
        EXPECT_EQ(*fromBytes, TextSearch::find(*compiled, asciiText, limit))
            << "bytes: " << utf16ToUtf8(options.pattern) << " limit " << limit;
      }
    }
    // replaceAll against the engine's own replaceAll.
    const std::u16string replacement = options.grep ? u"[$0]" : u"[$0\\]";
    // A literal search inserts its replacement as written, but ICU always reads a template.
    // Escaping the $ and the backslash first makes the engine produce the same plain text.
    const std::u16string templ =
        options.grep ? replacement : TextSearch::escapedTemplate(replacement);
    const icu::UnicodeString input(text.data(), static_cast<int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(compiled->matcher(input, status));
    const icu::UnicodeString expected =
        m->replaceAll(icu::UnicodeString(templ.data(), static_cast<int32_t>(templ.size())), status);
    ASSERT_TRUE(U_SUCCESS(status));
    EXPECT_EQ(TextSearch::replaceAll(options, replacement, text).text,
              std::u16string(reinterpret_cast<const char16_t*>(expected.getBuffer()),
                             static_cast<std::size_t>(expected.length())))
        << "replace: " << utf16ToUtf8(options.pattern);
  }
}

// The scanner against the obvious search, on texts and needles chosen to
// trip up skipping scans: periodic needles in runs of the same letter, near
// misses, letter case, units outside ASCII that share a low byte with ASCII.
TEST(LiteralScanner, FindsWhatAPlainSearchFinds) {
  std::mt19937 random(7);
  const std::u16string alphabet = u"aAbB_ \n\u0161\u0141";  // U+0161 and U+0141 end in 0x61, 0x41
  // The reference tries each start in turn and folds only A to Z, by adding 32. Letters outside
  // ASCII therefore have to match exactly, even when case is ignored.
  auto naive = [](std::u16string_view text, std::u16string_view needle, std::size_t from, bool ignoreCase) {
    auto fold = [&](char16_t c) { return ignoreCase && c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
      std::size_t k = 0;
      while (k < needle.size() && fold(text[i + k]) == fold(needle[k])) ++k;
      if (k == needle.size()) return i;
    }
    return std::u16string_view::npos;
  };
  const std::u16string needles[] = {u"a", u"ab", u"aaaaaaab", u"abababab", u"baaaaaaa", u"aAbB_", u"b_a",
                                    u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab"};
  for (int round = 0; round < 300; ++round) {
    std::u16string text;
    const int kind = round % 4;
    // Some long enough for every scan to give up its first strategy; some
    // (kind 3) sparse in their first half and dense in their second.
    const std::size_t length = 1 + random() % (round % 10 == 0 ? 20000 : 3000);
    for (std::size_t i = 0; i < length; ++i) {
      // Kinds 1 and 2 are runs of a with a b in about one place of fifty. That gives long partial
      // matches for the needles made of many a's.
      const bool mixed = kind == 0 || (kind == 3 && i < length / 2);
      text.push_back(mixed ? alphabet[random() % alphabet.size()] : (random() % 50 ? u'a' : u'b'));
    }
    std::string bytes;
    // Units outside ASCII become an x instead of being dropped, so both texts have the same length
    // and one start offset serves both scanners.
    for (char16_t c : text) bytes.push_back(c < 0x80 ? static_cast<char>(c) : 'x');
    const std::u16string byteText(bytes.begin(), bytes.end());
    for (const auto& needle : needles) {
      for (bool ignoreCase : {false, true}) {
        const std::string asciiNeedle(needle.begin(), needle.end());
        const LiteralScanner<char16_t> units(needle, ignoreCase);
        const LiteralScanner<char> byteScanner(asciiNeedle, ignoreCase);
        // The end of the text is a valid start too and must give npos.
        for (std::size_t from = 0; from <= text.size(); from += 1 + random() % 500) {
          EXPECT_EQ(units.next(text, from), naive(text, needle, from, ignoreCase))
              << utf16ToUtf8(needle) << " from " << from << " round " << round;
          EXPECT_EQ(byteScanner.next(bytes, from), naive(byteText, needle, from, ignoreCase))
              << asciiNeedle << " bytes from " << from << " round " << round;
        }
        // A run of calls that carries what it learns from one to the next,
        // as a search for every occurrence makes them.
        LiteralScanner<char>::Pace pace;
        // The pace is new for each needle and case setting, so nothing learned from one search
        // reaches the next. The loop ends when next returns npos.
        for (std::size_t from = 0; from <= text.size();) {
          const std::size_t at = byteScanner.next(bytes, from, pace);
          // This has to stop the test on a mismatch, because the position found decides where the
          // next call starts.
          ASSERT_EQ(at, naive(byteText, needle, from, ignoreCase))
              << asciiNeedle << " paced bytes from " << from << " round " << round;
          if (at == std::string_view::npos) break;
          // Moves on by at least one unit and at most the needle's length, so overlapping
          // occurrences are tried as well. For ab found at 10 the next start is 11 or 12. It
          // cannot pass the end of the text, since the match itself fits inside.
          from = at + 1 + random() % needle.size();
        }
      }
    }
  }
}

// The shortcuts against the engine over the whole text, on generated text
// and the kinds of pattern that used to cost more than one pass: a rare or
// absent alternative beside a common one, anchored and space-heavy patterns,
// ignored case with a literal head, character classes without a literal,
// needles that repeat within runs of one letter.
TEST(TextSearch, ShortcutsAgreeWithTheEngineOnGeneratedText) {
  std::mt19937 random(11);
  // Pieces: ASCII words and punctuation, and letters outside ASCII that
  // fold to ASCII (SHARP S, the st and ffi ligatures, KELVIN SIGN, LATIN
  // CAPITAL I WITH DOT ABOVE, t with diaeresis), an accented letter and an
  // emoji (two units, four bytes), which long lines put near excerpt edges.
  const char* const pieces[] = {"foo", "foo1", "FOO", "zzz", "#define", "#  define", "FOO_H", "BAR_H ",
                                "copyright", "Copyright (C) 1999", "(c) 2024", "12345678", "x", " ", "\t",
                                "aaaaaaaaaaaaaaaa", "aaab", "int", "_MAX", "\xC3\x9F", "\xEF\xAC\x86",
                                "\xE2\x84\xAA", "\xC3\xA9", "\xF0\x9F\x98\x80", "\xEF\xAC\x83", "\xC4\xB0",
                                "\xE1\xBA\x97", "M\xC3\xBCller", "STRASSE", "stra\xC3\x9F" "e", "(", ")", "-", "\"",
                                "2024-05-01", "\n", "  "};
  std::string utf8;
  for (int line = 0; line < 3000; ++line) {
    // One line in fifty gets 60 to 119 pieces, enough to have its excerpt cut. The others get 0 to
    // 7, so empty lines occur as well.
    const int count = static_cast<int>(line % 50 == 0 ? 60 + random() % 60 : random() % 8);
    for (int k = 0; k < count; ++k) utf8 += pieces[random() % std::size(pieces)];
    utf8 += line % 97 == 0 ? "\r\n" : "\n";
  }
  const std::u16string text = utf8ToUtf16(utf8);
  // The same text with the CRs taken out, as UTF-8 for the byte search, and
  // with everything outside ASCII taken out too.
  std::string withoutCarriageReturns;
  // Dropping single bytes keeps the UTF-8 valid, because the bytes of a longer sequence are all
  // 0x80 or above and cannot equal a CR.
  for (char c : utf8)
    if (c != '\r') withoutCarriageReturns.push_back(c);
  // The reference text is decoded from the very bytes that are searched. Using the text with its
  // CRs would shift the offsets after the first one removed.
  const std::u16string utf8Text = utf8ToUtf16(withoutCarriageReturns);
  std::string ascii;
  for (char16_t c : text)
    if (c < 0x80 && c != u'\r') ascii.push_back(static_cast<char>(c));
  const std::u16string asciiText(ascii.begin(), ascii.end());

  // Alternatives appear in both orders because the leftmost match has to win, whichever branch is
  // rarer. Patterns with inline flags, a back reference or \G have no known shape, so they test
  // that the result stays right without one.
  const SearchOptions cases[] = {
      grep(u"foo\\d|zzz", true),
      grep(u"zzz|foo\\d", true),
      grep(u"FOO\\d|ZZZ"),
      grep(u"foo\\d|qqq|zzz", true),
      literal(u"zzz"),
      literal(u"aaaaaaaaab", true),
      literal(u"aaaaaaaaab"),
      grep(u"a{3}aaaaab", true),
      grep(u"^\\s*#\\s*define\\s+[A-Z_]+_H\\b", true),
      grep(u"^\\s*#\\s*define"),
      grep(u"_H\\s*$", true),
      grep(u"copyright \\(c\\) (19|20)\\d\\d"),
      grep(u"copyright \\(c\\)"),
      grep(u"[0-9]{8,}", true),
      grep(u"\\bint\\b", true),
      literal(u"int", false, true),
      grep(u"\\w+_MAX\\b"),
      grep(u"stra(ss|\u00DF)e"),
      literal(u"strasse"),
      literal(u"kelvin"),
      literal(u"\u00E9", true),
      literal(u"m\u00FCller"),
      literal(u"\U0001F600 x", true),
      literal(u"office"),
      literal(u"stra\u00DFe"),
      grep(u"(?<=\\()c(?=\\))"),
      grep(u"\\d{4}-\\d\\d-\\d\\d", true),
      grep(u"[A-Z]{3,}_[A-Z]", true),
      grep(u"\\bfoo\\b.*\\bzzz", true),
      grep(u"^x", true),
      grep(u"x$", true),
      grep(u"\\Afoo|zzz\\z", true),
      grep(u"\\Gfoo|zzz", true),
      grep(u"foo\\s+zzz", true),
      grep(u"\\(c\\)[^\\n]*\\d"),
      grep(u"[^a-z\\s]{4,}", true),
      grep(u"\\p{Lu}\\p{Ll}+ler"),
      grep(u"(?<name>FOO)_(?#comment)H", true),
      grep(u"a{2,}b|(?:x|zz)z", true),
      grep(u"\\x{1F600}\\s?[a-z]+", true),
      grep(u"\\w+\u00DF", false),
      grep(u"\\bi\\w*", false),
      grep(u"(?i)copyright", true),
      grep(u"(a)\\1+b", true),
      grep(u"\\p{Lu}\\p{Ll}+\u00FC", true),
      grep(u"M\u00FCller|\U0001F600\\s*\\w", true),
      grep(u"\u00DF", true),
  };
  for (const auto& options : cases) {
    const auto compiled = TextSearch::regex(options);
    const PreparedSearch prepared(options);
    for (std::int64_t limit : {10000, 3}) {
      EXPECT_EQ(prepared.find(text, limit), TextSearch::find(*compiled, text, limit))
          << utf16ToUtf8(options.pattern) << " limit " << limit;
      if (auto fromBytes = prepared.findUtf8(ascii, true, limit)) {
        EXPECT_EQ(*fromBytes, TextSearch::find(*compiled, asciiText, limit))
            << "ASCII bytes: " << utf16ToUtf8(options.pattern) << " limit " << limit;
      }
      // The flag now says that the bytes are not all ASCII. Results must still count UTF-16 units:
      // an emoji is four bytes but moves later offsets by two.
      if (auto fromBytes = prepared.findUtf8(withoutCarriageReturns, false, limit)) {
        EXPECT_EQ(*fromBytes, TextSearch::find(*compiled, utf8Text, limit))
            << "UTF-8 bytes: " << utf16ToUtf8(options.pattern) << " limit " << limit;
      }
    }
    // PreparedSearch::replaceAll is given the same template as the engine, even for a literal
    // search, so the $ is escaped here by hand. TextSearch::replaceAll above took the plain
    // replacement instead.
    const std::u16string templ = options.grep ? u"<$0>" : u"<\\$0>";
    const icu::UnicodeString input(text.data(), static_cast<int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(compiled->matcher(input, status));
    const icu::UnicodeString expected =
        m->replaceAll(icu::UnicodeString(templ.data(), static_cast<int32_t>(templ.size())), status);
    ASSERT_TRUE(U_SUCCESS(status));
    EXPECT_EQ(prepared.replaceAll(templ, text).text,
              std::u16string(reinterpret_cast<const char16_t*>(expected.getBuffer()),
                             static_cast<std::size_t>(expected.length())))
        << "replace: " << utf16ToUtf8(options.pattern);
  }
}

TEST(TextSearch, LargeInputs) {
  // 25 million units on a single line, without any match to stop the scan early.
  const std::u16string longLine(50'000'000 / 2, u'x');
  EXPECT_EQ(TextSearch::find(literal(u"y"), longLine, 10000).size(), 0u);
  const std::u16string emptyLines(1'000'000, u'\n');
  EXPECT_EQ(TextSearch::lineStartOffsets(emptyLines).size(), 1'000'001u);
  auto matches = TextSearch::find(grep(u"\\n"), emptyLines, 10000);
  ASSERT_EQ(matches.size(), 10000u);
  EXPECT_EQ(matches.back().line, 10000);
  EXPECT_EQ(matches.back().lineText, u"");
  // The match is the line feed itself, which is not part of the line. The line is empty, so the
  // excerpt is empty and the range inside it shrinks from one unit to none.
  EXPECT_EQ(matches.back().rangeInLine, (TextRange{0, 0}));
}

}  // namespace
}  // namespace qwed
