#include "search/FolderSearch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "common/Unicode.h"
#include "search/FileWalker.h"
#include "search/RequiredLiterals.h"

namespace fs = std::filesystem;

namespace qwed {
namespace {

using Runs = std::vector<std::vector<std::u16string>>;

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

TEST(RawPrefilter, RejectsOnlyWhatCannotMatch) {
  const RawPrefilter sensitive({u"_MAX", true, false, false});
  EXPECT_TRUE(sensitive.mayMatch("int A_MAX = 1;"));
  EXPECT_FALSE(sensitive.mayMatch("int A_max = 1;"));
  EXPECT_TRUE(sensitive.mayMatch("caf\xE9 _max"));  // not UTF-8: decoding may differ

  const RawPrefilter insensitive({u"kelvin", false, false, false});
  EXPECT_TRUE(insensitive.mayMatch("KeLvIn"));
  EXPECT_FALSE(insensitive.mayMatch("celsius"));
  // KELVIN SIGN folds to k: the ASCII needle alone would miss it.
  EXPECT_TRUE(insensitive.mayMatch("\xE2\x84\xAA" "elvin"));
  EXPECT_FALSE(insensitive.mayMatch("\xE2\x84\xAA" "xyz"));

  const RawPrefilter ligature({u"fast", false, false, false});
  EXPECT_TRUE(ligature.mayMatch("fa\xEF\xAC\x86"));  // fa + LATIN SMALL LIGATURE ST
}

// A decoder that behaves like the text-file decoder for what matters here:
// UTF-8 when valid, otherwise one character per byte; CR and CR LF to LF;
// like ISO-2022-JP, a three-byte escape sequence vanishes.
std::u16string testDecode(std::string_view input) {
  std::string unescaped;
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '\x1B' && i + 2 < input.size()) {
      i += 2;
      continue;
    }
    unescaped.push_back(input[i]);
  }
  const std::string_view bytes = unescaped;
  std::u16string text;
  text = utf8ToUtf16(bytes);
  if (utf16ToUtf8(text) != bytes) {
    text.clear();
    for (unsigned char b : bytes) text.push_back(b);
  }
  std::u16string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r') {
      out.push_back(u'\n');
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

class FolderSearchTree : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/qwed-folder-search-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root_ = name;
    write("a/plain.h", "#define INT_MAX 1\nint x = SIZE_MAX;\nfoo bar\nfast cafe\n");
    write("a/crlf.txt", "first line\r\nsecond MAX_LINE\r\nfoo\rbar\r\n");
    write("a/ligatures.txt", "fa\xEF\xAC\x86 \xE2\x84\xAA" "elvin stra\xC3\x9F" "e\n");
    std::string utf8 = "M\xC3\xBCller o\xEF\xAC\x83" "ce \xF0\x9F\x98\x80 INT_MAX Copyright (c) 2024\n";
    for (int i = 0; i < 40; ++i) utf8 += "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80 ";
    utf8 += "foo1 max 123456789\n  #  define CAF\xC3\x89_H\n";
    write("a/utf8.txt", utf8);
    write("a/mark.txt", "\xEF\xBB\xBF" "caf\xC3\xA9 foo INT_MAX\n");
    write("a/escaped.txt", "INT_\x1B(BMAX and fo\x1B(Bo or f\x1B$B" "ast\n");
    write("b/latin1.txt", "caf\xE9 INT_MAX caf\xE9\n");
    write("b/utf16.txt", std::string("\xFF\xFE" "M\0A\0X\0_\0x\0\n\0", 14));
    write("b/binary.bin", std::string("INT_MAX\0\0", 9));
    write("b/empty.txt", "");
    std::string big;
    for (int i = 0; i < 12000; ++i) big += "line " + std::to_string(i) + " of filler text\n";
    big += "the last line has INT_MAX in it\n";
    write("c/big.txt", big);
    write("c/File10.txt", "foo\n");
    write("c/file2.txt", "bar\n");
  }
  void TearDown() override { fs::remove_all(root_); }
  void write(const std::string& relative, const std::string& bytes) {
    const fs::path p = root_ / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  fs::path root_;
};

struct Found {
  fs::path path;
  std::vector<SearchMatch> matches;
  bool operator==(const Found&) const = default;
};

std::vector<Found> plainPath(const fs::path& root, const SearchOptions& options) {
  std::vector<Found> out;
  for (const auto& path : FileWalker::files(root, "", true, true)) {
    std::string bytes;
    Found f{path, {}};
    if (FolderSearch::readFile(path, bytes) && !FileWalker::looksBinary(bytes)) {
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
  const std::u16string literals[] = {u"INT_MAX", u"max", u"kelvin", u"FAST", u"st", u"caf",
                                     u"caf\u00E9", u"line\nsecond", u"foo", u"ss", u"MAX_x",
                                     u"line 11999 ", u"m\u00FCller", u"\U0001F600 I"};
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
    const auto expected = plainPath(root_, options);
    FolderSearch::Request request;
    request.options = options;
    request.decode = testDecode;
    for (unsigned threads : {1u, 3u}) {
      request.threads = threads;
      std::vector<Found> listed, walked;
      FolderSearch::search(FileWalker::files(root_, "", true, true), request,
                           [&](FolderSearch::FileResult&& r) {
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
      EXPECT_EQ(files, FileWalker::files(root_, "", true, true)) << name;
    }
  }
}

TEST_F(FolderSearchTree, ReportsOutcomesAndLeavesOutLargeFiles) {
  write("d/huge.txt", std::string(FileWalker::kMaxFileSize + 1, 'x'));
  write("d/unreadable.txt", "INT_MAX");
  fs::permissions(root_ / "d/unreadable.txt", fs::perms::none);
  FolderSearch::Request request;
  request.options = {u"INT_MAX", true, false, false};
  request.decode = testDecode;
  request.handledElsewhere = [&](const fs::path& p) { return p.filename() == "plain.h"; };
  std::map<std::string, FolderSearch::Outcome> outcomes;
  const auto files = FolderSearch::searchFolder(root_, "", true, true, request,
                                                [&](FolderSearch::FileResult&& r) {
                                                  outcomes[r.path.filename()] = r.outcome;
                                                });
  EXPECT_EQ(files.size(), 14u);
  EXPECT_EQ(outcomes.count("huge.txt"), 0u);
  EXPECT_EQ(outcomes["binary.bin"], FolderSearch::Outcome::binary);
  EXPECT_EQ(outcomes["plain.h"], FolderSearch::Outcome::handledElsewhere);
  EXPECT_EQ(outcomes["big.txt"], FolderSearch::Outcome::searched);
  if (geteuid() != 0) {
    EXPECT_EQ(outcomes["unreadable.txt"], FolderSearch::Outcome::unreadable);
  }

  request.options = {u"(", true, false, true};
  EXPECT_THROW(FolderSearch::searchFolder(root_, "", true, true, request,
                                          [](FolderSearch::FileResult&&) {}),
               SearchError);
}

}  // namespace
}  // namespace qwed
