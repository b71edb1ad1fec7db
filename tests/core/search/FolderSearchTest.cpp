/*
 * Checks that the shortcuts of a folder search never change its results. The first tests cover the
 * shortcuts alone: the literal runs a pattern requires, and the prefilter that uses raw bytes to
 * rule a file out before it is decoded. The fixture then builds a tree of awkward files, and
 * plainPath() decodes and searches each of them with the bare engine to give the reference that
 * FolderSearch must equal, whatever the thread count. Reference and search share testDecode, so a
 * difference comes from the search and not from decoding. The last tests cover the order of
 * results and the outcomes reported per file.
 */
#include "search/FolderSearch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <random>

#include "common/Unicode.h"
#include "search/FileWalker.h"
#include "search/RequiredLiterals.h"
#include "textfile/TextFileCodec.h"

#include <unicode/ucnv.h>

namespace fs = std::filesystem;

namespace qwed {
namespace {

using Runs = std::vector<std::vector<std::u16string>>;

// The outer list holds the alternatives of a pattern, the inner one the runs that a match of that
// alternative must contain. An empty outer list means nothing is certain, so no file can be ruled
// out. In "colou?r" the u may be missing, which leaves "colo" and "r"; in "ab+c" one b is certain
// but more may follow, so the run ends after "ab" and "c" starts another.
TEST(RequiredLiterals, ComeOnlyFromCertainParts) {
  const struct {
    SearchOptions options;
    Runs expected;
  } cases[] = {
      {{u"foo.*bar", true, false, true}, {{u"foo", u"bar"}}},
      {{u"colou?r", true, false, true}, {{u"colo", u"r"}}},
      {{u"ab+c", true, false, true}, {{u"ab", u"c"}}},
      {{u"xy{2}z", true, false, true}, {{u"x", u"z"}}},
      {{u"\\w+_MAX\\b", true, false, true}, {{u"_MAX"}}},
      {{u"foo|ba[rz]", true, false, true}, {{u"foo"}, {u"ba"}}},
      {{u"a\\.b\\(", true, false, true}, {{u"a.b("}}},
      {{u"(group)x", true, false, true}, {{u"x"}}},
      {{u"\\x41BC", true, false, true}, {}},       // escape arguments are skipped
      {{u"\\p{L}ab", true, false, true}, {{u"ab"}}},
      {{u"(?i)abc", true, false, true}, {}},      // flags may change everything
      {{u"\\Qa.b\\E", true, false, true}, {}},
      {{u"foo|[a-z]+", true, false, true}, {}},   // one alternative is unconstrained
      {{u"[]a]bc", true, false, true}, {}},
      {{u"a\\nb", true, false, true}, {{u"a", u"b"}}},
      {{u"caf\u00E9 au", true, false, false}, {{u"caf\u00E9 au"}}},   // matching case, any character
      {{u"caf\u00E9 au", false, false, false}, {{u"caf", u" au"}}},   // ignoring case, ASCII only
      {{u"\\p{Lu}\U0001F600+x?\u00FCy", true, false, true}, {{u"\U0001F600", u"\u00FCy"}}},
      {{u"a\xD800" u"b", true, false, false}, {{u"a", u"b"}}},        // an unpaired surrogate
      {{u"a\nb", true, false, false}, {{u"a", u"b"}}},  // decoding may turn CR into LF
      {{u"", true, false, false}, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(requiredLiteralRuns(c.options), c.expected) << utf16ToUtf8(c.options.pattern);
}

// The two answers differ in weight: false promises that the decoded text has no match, while true
// only means the file must be decoded and searched. A wrong false loses results, a needless true
// costs time.
TEST(RawPrefilter, RejectsOnlyWhatCannotMatch) {
  using namespace std::string_literals;
  const struct {
    const char* what;
    SearchOptions options;
    // A std::string, so that rows can hold zero bytes; those rows need the s suffix to keep them.
    std::string bytes;
    // The bytes "~{_max" after a Latin-1 é give true, because text that is not valid UTF-8 may be
    // read in an encoding where "~{" changes what follows. After the UTF-8 form of é the same
    // bytes give false: the file is valid UTF-8 and the needle is plainly absent.
    bool mayMatch;
  } cases[] = {
      {"needle present", {u"_MAX", true, false, false}, "int A_MAX = 1;", true},
      {"needle absent", {u"_MAX", true, false, false}, "int A_max = 1;", false},
      {"needle absent, Latin-1", {u"_MAX", true, false, false}, "caf\xE9 _max", false},
      {"Latin-1 with HZ's switch to Chinese", {u"_MAX", true, false, false}, "caf\xE9 ~{_max", true},
      {"Latin-1 with a mere tilde", {u"_MAX", true, false, false}, "caf\xE9 ~/_max", false},
      {"Latin-1 ending in a tilde", {u"_MAX", true, false, false}, "caf\xE9 _max~", false},
      {"UTF-8 with HZ's switch, needle absent", {u"_MAX", true, false, false}, "caf\xC3\xA9 ~{_max", false},
      {"UTF-8 with a zero byte, needle absent", {u"_MAX", true, false, false}, "caf\xC3\xA9\0_max"s, false},
      {"needle outside ASCII, Latin-1 with a zero byte", {u"caf\u00E9", true, false, false}, "caf\xE9\0"s, true},
      {"ignoring case, Latin-1, absent", {u"kelvin", false, false, false}, "caf\xE9 celsius", false},
      {"ignoring case, Latin-1 with HZ's switch", {u"kelvin", false, false, false}, "caf\xE9 ~{celsius", true},
      {"Latin-1 with ESC", {u"_MAX", true, false, false}, "caf\xE9 \x1B$B_max", true},
      {"Latin-1 with a zero byte", {u"_MAX", true, false, false}, "caf\xE9\0_max"s, true},
      {"UTF-16 byte order mark", {u"_MAX", true, false, false}, "\xFF\xFE_\0M\0"s, true},
      {"UTF-8 with ESC (ISO-2022-JP)", {u"_MAX", true, false, false}, "_\x1B(BMAX", true},
      {"needle outside ASCII, Latin-1", {u"caf\u00E9", true, false, false}, "caf\xE9", true},
      {"needle outside ASCII, UTF-8", {u"caf\u00E9", true, false, false}, "caf\xC3\xA9", true},
      {"needle outside ASCII, absent", {u"caf\u00E9", true, false, false}, "cafe", false},
      {"ignoring case", {u"kelvin", false, false, false}, "KeLvIn", true},
      {"ignoring case, absent", {u"kelvin", false, false, false}, "celsius", false},
      // KELVIN SIGN folds to k: the ASCII needle alone would miss it.
      {"KELVIN SIGN", {u"kelvin", false, false, false}, "\xE2\x84\xAA" "elvin", true},
      {"KELVIN SIGN, rest absent", {u"kelvin", false, false, false}, "\xE2\x84\xAA" "xyz", false},
      {"ligature st", {u"fast", false, false, false}, "fa\xEF\xAC\x86", true},
      {"sharp s in Latin-1", {u"strasse", false, false, false}, "stra\xDF" "e", true},
  };
  for (const auto& c : cases) EXPECT_EQ(RawPrefilter(c.options).mayMatch(c.bytes), c.mayMatch) << c.what;
}

// A large file is judged piece by piece, each piece starting with the end of
// the one before: a file every piece rules out must be one mayMatch rules
// out, wherever needles, escapes and the bytes that make mayMatch look
// further fall across the pieces.
TEST(RawPrefilter, PiecesRuleOutOnlyWhatTheWholeRulesOut) {
  // One needle contains "~{" itself, so the same bytes serve both as something to find and as a
  // reason to look further.
  const SearchOptions options[] = {{u"_MAX", true, false, false},    {u"kelvin", false, false, false},
                                   {u"INT_MAX", true, true, false},  {u"a~{b", true, false, false},
                                   {u"max|min", true, false, true},  {u"fast", false, false, false}};
  // Fragments of the needles mixed with bytes that affect decoding; joined at random they form
  // whole needles, near misses and needles cut by an escape.
  const std::string pieces[] = {"_MAX", "_MA", "X", "_max", "kel", "vin", "KELVIN", "\xE2\x84\xAA", "elvin",
                                "\x1B", "\x1B(B", "~", "{", "~{", std::string(1, '\0'), "\xFF\xFE", "\xE9",
                                "\xC3\xA9", "fa", "st", "\xEF\xAC\x86", "a", "b", "min", " ", "\n"};
  // The fixed seed makes a failing round come back on the next run.
  std::mt19937 random(13);
  int ruledOut = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string bytes;
    const int count = 1 + static_cast<int>(random() % 12);
    for (int k = 0; k < count; ++k) bytes += pieces[random() % std::size(pieces)];
    for (const auto& o : options) {
      const RawPrefilter prefilter(o);
      // Not every pattern can be judged in pieces; those that cannot are left to mayMatch.
      if (!prefilter.streamable()) continue;
      const std::size_t keep = prefilter.pieceOverlap();
      // Must exceed the overlap, or the loop below would not advance. With pieces this short, the
      // seams fall at many different places in a needle.
      const std::size_t size = keep + 1 + random() % 6;  // a piece's length, overlap included
      bool rejects = prefilter.pieceMayReject(std::string_view(bytes).substr(0, size), true);
      // at is the first byte not yet seen, and the piece starts keep bytes before it. With keep 6
      // and size 9 the pieces start at 0, 3, 6 and so on, each adding 3 new bytes. The first piece
      // that cannot reject ends the loop, as the whole file then has to be examined.
      for (std::size_t at = size; rejects && at < bytes.size(); at += size - keep)
        rejects = prefilter.pieceMayReject(std::string_view(bytes).substr(at - keep, size), false);
      // Checked in one direction only: pieces may be more cautious than mayMatch, but may not
      // reject what it would let through.
      if (rejects) {
        ++ruledOut;
        EXPECT_FALSE(prefilter.mayMatch(bytes)) << utf16ToUtf8(o.pattern) << " in " << bytes;
      }
    }
  }
  // Without this, pieces that never rejected anything would pass the test.
  EXPECT_GT(ruledOut, 1000);  // the pieces do rule files out
}

// What RawPrefilter and the byte search take for granted of the real
// decoder, on text it reads in other encodings than UTF-8: every run of
// ASCII in the decoded text is in the bytes as they were.
TEST(RawPrefilter, LegacyEncodingsKeepASCIIWhereItWas) {
  const struct {
    const char* encoding;
    std::u16string text;
  } samples[] = {
      {"windows-1252", u"Caf\u00E9 cr\u00E8me br\u00FBl\u00E9e, na\u00EFve r\u00E9sum\u00E9: INT_MAX = 0x7fff;"},
      {"ISO-8859-2", u"\u017Blu\u0165ou\u010Dk\u00FD k\u016F\u0148 \u00FAp\u011Bl \u010F\u00E1belsk\u00E9 \u00F3dy (size_t)"},
      {"windows-1251", u"\u0421\u044A\u0435\u0448\u044C \u0436\u0435 \u0435\u0449\u0451 \u044D\u0442\u0438\u0445 "
                       u"\u043C\u044F\u0433\u043A\u0438\u0445 \u0444\u0440\u0430\u043D\u0446\u0443\u0437\u0441\u043A\u0438\u0445 "
                       u"\u0431\u0443\u043B\u043E\u043A, x = y + 1;"},
      {"KOI8-R", u"\u0412\u0441\u0435 \u043B\u044E\u0434\u0438 \u0440\u043E\u0436\u0434\u0430\u044E\u0442\u0441\u044F "
                 u"\u0441\u0432\u043E\u0431\u043E\u0434\u043D\u044B\u043C\u0438 [see RFC 1489]"},
      {"Shift_JIS", u"\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8\u3067\u3059\u3002\u8868\u793A\u3068\u30BD"
                    u"\u30D5\u30C8 printf(\"%d\\n\", x);"},
      {"EUC-JP", u"\u65E5\u672C\u8A9E\u306E\u6587\u7AE0\u3068\u30ED\u30FC\u30DE\u5B57 ASCII text here."},
      {"GB18030", u"\u4E2D\u6587\u6587\u672C\u548C\u82F1\u6587\u6DF7\u5408 mixed with English words."},
      {"Big5", u"\u7E41\u9AD4\u4E2D\u6587\u6587\u5B57\u8207 English \u6DF7\u5408\u3002\u529F\u80FD\u8A31"},
      {"EUC-KR", u"\uD55C\uAD6D\uC5B4 \uD14D\uC2A4\uD2B8\uC640 English words, #define X 1"},
  };
  for (const auto& sample : samples) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(sample.encoding, &status);
    ASSERT_TRUE(U_SUCCESS(status)) << sample.encoding;
    std::string bytes;
    // Repeated, so the detector has enough to go on.
    for (int k = 0; k < 20; ++k) {
      char out[4096];
      // ICU calls return at once when handed a failed status, so it is reset before each
      // conversion.
      status = U_ZERO_ERROR;
      const int32_t length = ucnv_fromUChars(converter, out, sizeof out, reinterpret_cast<const UChar*>(sample.text.data()),
                                             static_cast<int32_t>(sample.text.size()), &status);
      ASSERT_TRUE(U_SUCCESS(status)) << sample.encoding;
      bytes.append(out, static_cast<std::size_t>(length));
      bytes += "\n";
    }
    ucnv_close(converter);
    // Valid UTF-8 survives the round trip unchanged. A difference shows that the decoder cannot
    // simply take these bytes as UTF-8 and has to settle on another encoding.
    ASSERT_NE(utf16ToUtf8(utf8ToUtf16(bytes)), bytes) << sample.encoding << " is valid UTF-8";
    // The decoder is not told the encoding. Its choice may differ from the sample's, which is why
    // only the ASCII runs are compared and not the whole text.
    const std::u16string text = TextFileCodec::decode(bytes).text;
    std::string run;
    // Goes one step past the end, so that a run reaching the last character is checked too.
    for (std::size_t i = 0; i <= text.size(); ++i) {
      // Printable ASCII only: a line end or other control character closes the run, since decoding
      // may change it.
      if (i < text.size() && text[i] >= 0x20 && text[i] < 0x7F) {
        run.push_back(static_cast<char>(text[i]));
        continue;
      }
      if (!run.empty()) {
        EXPECT_NE(bytes.find(run), std::string::npos) << sample.encoding << ": " << run;
      }
      run.clear();
    }
  }
}

// A decoder that behaves like the text-file decoder for what matters here:
// UTF-8 when valid, otherwise one character per byte; CR and CR LF to LF;
// like ISO-2022-JP, a three-byte escape sequence vanishes.
std::u16string testDecode(std::string_view input) {
  std::string unescaped;
  for (std::size_t i = 0; i < input.size(); ++i) {
    // Drops ESC and the two bytes after it, so "INT_", ESC, "(BMAX" becomes "INT_MAX". An ESC with
    // fewer than two bytes behind it stays.
    if (input[i] == '\x1B' && i + 2 < input.size()) {
      i += 2;
      continue;
    }
    unescaped.push_back(input[i]);
  }
  const std::string_view bytes = unescaped;
  std::u16string text;
  text = utf8ToUtf16(bytes);
  // Text that does not convert back to the same bytes was not valid UTF-8, so the attempt is
  // thrown away.
  if (utf16ToUtf8(text) != bytes) {
    text.clear();
    // unsigned char matters: a signed 0xE9 would widen to 0xFFE9 instead of U+00E9.
    for (unsigned char b : bytes) text.push_back(b);
  }
  std::u16string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r') {
      out.push_back(u'\n');
      // Skips the LF of a CR LF pair, which would otherwise become two line ends.
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// A tree in which raw bytes and decoded text disagree in many ways, so that a shortcut working on
// bytes has chances to go wrong. Tests that add or remove files change the count of 13 that SetUp
// leaves behind.
class FolderSearchTree : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/qwed-folder-search-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root_ = name;
    write("a/plain.h", "#define INT_MAX 1\nint x = SIZE_MAX;\nfoo bar\nfast cafe\n");
    write("a/crlf.txt", "first line\r\nsecond MAX_LINE\r\nfoo\rbar\r\n");
    // The ligature folds to "st", KELVIN SIGN to "k" and sharp s to "ss", so matches ignoring case
    // exist here that an ASCII scan of the bytes would miss. The literals are split because a
    // following "e" would be read as part of the hex escape.
    write("a/ligatures.txt", "fa\xEF\xAC\x86 \xE2\x84\xAA" "elvin stra\xC3\x9F" "e\n");
    std::string utf8 = "M\xC3\xBCller o\xEF\xAC\x83" "ce \xF0\x9F\x98\x80 INT_MAX Copyright (c) 2024\n";
    // Each round adds 11 bytes but only 7 UTF-16 units, so after 40 rounds byte and text positions
    // on this line are 160 apart. Matches further along it come out wrong if one is taken for the
    // other.
    for (int i = 0; i < 40; ++i) utf8 += "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80 ";
    utf8 += "foo1 max 123456789\n  #  define CAF\xC3\x89_H\n";
    write("a/utf8.txt", utf8);
    write("a/mark.txt", "\xEF\xBB\xBF" "caf\xC3\xA9 foo INT_MAX\n");
    // Decodes to "INT_MAX and foo or fast", none of which three words stands whole in the bytes.
    write("a/escaped.txt", "INT_\x1B(BMAX and fo\x1B(Bo or f\x1B$B" "ast\n");
    write("b/latin1.txt", "caf\xE9 INT_MAX caf\xE9\n");
    // The length is given because the zeros would end the literal: 2 bytes of mark and 6
    // characters of 2 bytes make 14.
    write("b/utf16.txt", std::string("\xFF\xFE" "M\0A\0X\0_\0x\0\n\0", 14));
    write("b/binary.bin", std::string("INT_MAX\0\0", 9));
    write("b/empty.txt", "");
    std::string big;
    for (int i = 0; i < 12000; ++i) big += "line " + std::to_string(i) + " of filler text\n";
    big += "the last line has INT_MAX in it\n";
    // The only INT_MAX comes after 12000 lines, so finding it depends on scanning to the end and
    // counting lines correctly.
    write("c/big.txt", big);
    write("c/File10.txt", "foo\n");
    write("c/file2.txt", "bar\n");
  }
  void TearDown() override { fs::remove_all(root_); }
  // Writes the bytes as given, including zeros and CR, with no conversion of line ends.
  void write(const std::string& relative, const std::string& bytes) {
    const fs::path p = root_ / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  fs::path root_;
};

// What both paths must agree on. The defaulted comparison covers the path and every match, so a
// wrong position fails as surely as a missing match.
struct Found {
  fs::path path;
  std::vector<SearchMatch> matches;
  bool operator==(const Found&) const = default;
};

// The reference result. A file that is binary, cannot be read or makes the engine throw still gets
// an entry, with no matches, because FolderSearch reports such files as well.
std::vector<Found> plainPath(const fs::path& root, const SearchOptions& options) {
  std::vector<Found> out;
  for (const auto& path : FileWalker::files(root, "", true, true)) {
    std::string bytes;
    Found f{path, {}};
    if (FolderSearch::readFile(path, bytes) && !FileWalker::looksBinary(bytes)) {
      // If the engine throws, the assignment never happens and matches stays empty.
      try {
        // The engine over the whole text, none of the shortcuts.
        f.matches = TextSearch::find(*TextSearch::regex(options), testDecode(bytes), 10000);
      } catch (const SearchError&) {
      }
    }
    out.push_back(std::move(f));
  }
  return out;
}

TEST_F(FolderSearchTree, FastPathsGiveThePlainResults) {
  // Several of these cannot be found in the bytes as they stand: "line\nsecond" spans a CR LF in
  // crlf.txt, and "ss" matches the sharp s when case is ignored.
  const std::u16string literals[] = {u"INT_MAX", u"max", u"kelvin", u"FAST", u"st", u"caf",
                                     u"caf\u00E9", u"line\nsecond", u"foo", u"ss", u"MAX_x",
                                     u"line 11999 ", u"m\u00FCller", u"\U0001F600 I"};
  // Mixes patterns with usable literals and ones that hide or lack them: "\\x{41}X" means AX
  // without containing it, and "(?i)max" ignores case even when the options say otherwise.
  const std::u16string patterns[] = {u"\\w+_MAX\\b", u"foo|bar", u"colou?r|fa.t", u"^second",
                                     u"(?i)max", u"[ck]elvin", u"\\bfoo\\b", u"line\\n\\w+",
                                     u"e\\s+MAX", u"stra(ss|\u00DF)e", u"\\x{41}X", u"o$",
                                     u"^\\s*#\\s*define\\s+[A-Z_]+_H\\b", u"copyright \\(c\\) (19|20)\\d\\d",
                                     u"[0-9]{8,}", u"m\u00FCller|office", u"foo\\d|zzz", u"\\p{Ll}t\\p{Ll} "};
  std::vector<SearchOptions> all;
  for (const auto& p : literals)
    for (bool cs : {true, false})
      for (bool ww : {false, true}) all.push_back({p, cs, ww, false});
  for (const auto& p : patterns)
    for (bool cs : {true, false}) all.push_back({p, cs, false, true});

  for (const auto& options : all) {
    // Worked out once per set of options: the thread count must not affect the result, so both
    // runs are held to the same reference.
    const auto expected = plainPath(root_, options);
    FolderSearch::Request request;
    request.options = options;
    request.decode = testDecode;
    for (unsigned threads : {1u, 3u}) {
      request.threads = threads;
      std::vector<Found> listed, walked;
      // The list is walked beforehand here, while searchFolder below walks by itself; both must
      // deliver the same files and matches.
      FolderSearch::search(FileWalker::files(root_, "", true, true), request,
                           [&](FolderSearch::FileResult&& r) {
                             // Results arrive in list order without gaps, even from three threads
                             // and for files without a match. The callback fills a plain vector
                             // with no lock, so its calls must not overlap.
                             EXPECT_EQ(r.index, listed.size());
                             listed.push_back({r.path, std::move(r.matches)});
                           });
      const auto files = FolderSearch::searchFolder(
          root_, "", true, true, request,
          [&](FolderSearch::FileResult&& r) { walked.push_back({r.path, std::move(r.matches)}); });
      const std::string name = utf16ToUtf8(options.pattern) + (options.caseSensitive ? " cs" : "") +
                               (options.wholeWord ? " ww" : "") + (options.grep ? " grep" : "");
      EXPECT_EQ(listed, expected) << name;
      EXPECT_EQ(walked, expected) << name;
      // The returned list is also compared, since it is built during the search and not by a
      // separate walk.
      EXPECT_EQ(std::vector<fs::path>(files.begin(), files.end()), FileWalker::files(root_, "", true, true)) << name;
    }
  }
}

// Files larger than a reader's 2 MiB buffer are judged piece by piece
// before any is read whole: a needle across two pieces, at the end, behind
// an escape late in the file, after "~{" in Latin-1, and a file with none.
TEST_F(FolderSearchTree, LargeFilesGiveThePlainResults) {
  // Has to keep step with the reader's buffer: were that larger than these files, they would no
  // longer be judged in pieces.
  constexpr std::size_t kBuffer = std::size_t{2} << 20;
  auto filler = [](std::size_t size) {
    std::string text;
    while (text.size() < size) text += "filler line " + std::to_string(text.size() % 977) + " without it\n";
    text.resize(size);
    return text;
  };
  // Overwrites bytes instead of inserting them, so the file keeps its exact size and the needle
  // sits exactly at the given offset.
  auto with = [&](std::size_t size, std::size_t at, const std::string& inside) {
    std::string text = filler(size);
    text.replace(at, inside.size(), inside);
    return text;
  };
  // Clears the small files of SetUp; write() makes the root again along with d.
  fs::remove_all(root_);
  const std::size_t size = kBuffer + 1000;
  write("d/none.txt", filler(size));
  // Ten characters starting five before the boundary put "ZQX_N" in one piece and "EEDLE" in the
  // next.
  std::string seam = with(size, kBuffer - 5, "ZQX_NEEDLE");  // across the seam of the first two pieces
  // The lower-case form fills the last 11 bytes, newline included, and is found only when case is
  // ignored.
  seam.replace(size - 11, 11, "zqx_needle\n");
  write("d/seam.txt", seam);
  write("d/escaped.txt", with(size, kBuffer + 100, "ZQX_\x1B(BNEEDLE"));
  // The needle lacks its last letter, so there is no match, yet the é and the "~{" forbid ruling
  // the file out from its bytes.
  write("d/latin1.txt", with(size, kBuffer + 100, "caf\xE9 ~{ ZQX_NEEDL"));
  const SearchOptions all[] = {{u"ZQX_NEEDLE", true, false, false},
                               {u"zqx_needle", false, false, false},
                               {u"ZQX_NEE+DLE", true, false, true}};
  for (const auto& options : all) {
    const auto expected = plainPath(root_, options);
    FolderSearch::Request request;
    request.options = options;
    request.decode = testDecode;
    request.threads = 2;
    std::vector<Found> walked;
    FolderSearch::searchFolder(root_, "", true, true, request,
                               [&](FolderSearch::FileResult&& r) { walked.push_back({r.path, std::move(r.matches)}); });
    EXPECT_EQ(walked, expected) << utf16ToUtf8(options.pattern);
  }
}

TEST_F(FolderSearchTree, HandsOutResultsInTheWalkersOrderWhileWalking) {
  // Many folders whose names sort between and around each other, so that
  // results are handed out while folders are still being listed. Made in
  // reverse order, so that a listing in the order they were made (or any
  // order but the right one) meets later files first.
  const std::string names[] = {"f", "\xC3\xA9", "e\xCC\x81", "d10", "D3", "d2", "d1.x", "d1-x", "d1 x", "d1"};
  for (const std::string& a : names)
    for (const std::string& b : names) {
      write(a + "/" + b + ".h", "x\n");
      // Puts a folder beside the .h file of the same name, so files and folders have to be ordered
      // against each other at both levels.
      write(a + "/" + b + "/" + a + ".txt", "x\n");
    }
  const auto expected = FileWalker::files(root_, "", true, true);
  FolderSearch::Request request;
  request.options = {u"x", true, false, false};
  request.decode = testDecode;
  // Each run is a race between listing and handing out: a few runs each.
  for (unsigned threads : {1u, 2u, 4u, 1u, 2u, 4u, 1u, 2u, 4u}) {
    request.threads = threads;
    std::vector<fs::path> walked;
    const auto files = FolderSearch::searchFolder(root_, "", true, true, request, [&](FolderSearch::FileResult&& r) {
      // A file handed out before an earlier one was listed would show up here as an index out of
      // step.
      EXPECT_EQ(r.index, walked.size());
      walked.push_back(r.path);
    });
    EXPECT_EQ(walked, expected) << threads;
    EXPECT_EQ(std::vector<fs::path>(files.begin(), files.end()), expected) << threads;
  }
}

TEST_F(FolderSearchTree, ReportsOutcomesAndLeavesOutLargeFiles) {
  // One byte over the limit, so the walk leaves it out and no outcome is reported for it.
  write("d/huge.txt", std::string(FileWalker::kMaxFileSize + 1, 'x'));
  write("d/unreadable.txt", "INT_MAX");
  // Deleting a file needs rights on its folder and not on the file, so TearDown can still remove
  // it.
  fs::permissions(root_ / "d/unreadable.txt", fs::perms::none);
  FolderSearch::Request request;
  request.options = {u"INT_MAX", true, false, false};
  request.decode = testDecode;
  // plain.h does contain INT_MAX, but a file claimed here is reported as handled elsewhere and not
  // as searched.
  request.handledElsewhere = [&](const fs::path& p) { return p.filename() == "plain.h"; };
  std::map<std::string, FolderSearch::Outcome> outcomes;
  const auto files = FolderSearch::searchFolder(root_, "", true, true, request,
                                                [&](FolderSearch::FileResult&& r) {
                                                  // The bare name serves as key because no two files
                                                  // in this tree share one.
                                                  outcomes[r.path.filename()] = r.outcome;
                                                });
  // The 13 files of SetUp and unreadable.txt; huge.txt is not counted.
  EXPECT_EQ(files.size(), 14u);
  // count() and not [], which would insert the missing name.
  EXPECT_EQ(outcomes.count("huge.txt"), 0u);
  EXPECT_EQ(outcomes["binary.bin"], FolderSearch::Outcome::binary);
  EXPECT_EQ(outcomes["plain.h"], FolderSearch::Outcome::handledElsewhere);
  EXPECT_EQ(outcomes["big.txt"], FolderSearch::Outcome::searched);
  // Root may read the file whatever its permissions, so the outcome is certain only for other
  // users.
  if (geteuid() != 0) {
    EXPECT_EQ(outcomes["unreadable.txt"], FolderSearch::Outcome::unreadable);
  }

  // An unclosed group is an error only as a regular expression, hence grep is on. It concerns the
  // whole request, so it reaches the caller as an exception and not as an outcome per file.
  request.options = {u"(", true, false, true};
  EXPECT_THROW(FolderSearch::searchFolder(root_, "", true, true, request,
                                          [](FolderSearch::FileResult&&) {}),
               SearchError);
}

}  // namespace
}  // namespace qwed
