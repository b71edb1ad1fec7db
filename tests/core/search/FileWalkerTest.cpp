/*
 * Checks how FileWalker reads a filter, matches names, spots binary data, orders paths and lists a
 * folder. Tests that need no files call it directly on literals; the listing tests use a fixture
 * that gives each test its own temporary folder, where file() makes the input and list() returns
 * what the walker found as paths relative to that folder. Expected lists are compared whole and in
 * order, so those checks cover sorting as well as selection.
 */
#include "search/FileWalker.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace fs = std::filesystem;

namespace qwed {
namespace {

class FileWalkerTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array, not a pointer to a literal, because mkdtemp writes the final name over the X's.
    char name[] = "/tmp/qwed-walker-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root_ = name;
  }
  void TearDown() override { fs::remove_all(root_); }

  void file(const std::string& relative, std::size_t size = 1) {
    const fs::path p = root_ / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << std::string(size, 'x');
  }
  // Keeps the walker's own order; sorting here would hide ordering mistakes.
  std::vector<std::string> list(std::string_view filter, bool recursive, bool skipHidden) {
    std::vector<std::string> out;
    for (const auto& p : FileWalker::files(root_, filter, recursive, skipHidden))
      out.push_back(p.lexically_relative(root_).string());
    return out;
  }
  fs::path root_;
};

TEST(FileWalkerFilter, ParsesCommaSeparatedPatterns) {
  EXPECT_EQ(FileWalker::parseFilter("*.py, *.html,,  *.js"),
            (std::vector<std::string>{"*.py", "*.html", "*.js"}));
  EXPECT_EQ(FileWalker::parseFilter(" , \t,"), std::vector<std::string>{});
  EXPECT_EQ(FileWalker::parseFilter(""), std::vector<std::string>{});
  // Only the outer blanks go: the space inside a pattern is kept.
  EXPECT_EQ(FileWalker::parseFilter("\ta b\t"), std::vector<std::string>{"a b"});
}

TEST(FileWalkerFilter, MatchesLikeFnmatchIgnoringCase) {
  const struct {
    const char* name;
    const char* pattern;
    bool expected;
  } cases[] = {
      {"notes.txt", "*.TXT", true},
      {"README.Txt", "*.txt", true},
      {"Makefile", "makefile", true},
      {"Makefile.am", "makefile", false},
      {".env", "*", true},  // no flags: * takes a leading dot
      {"a.md", "?.md", true},
      {"é.md", "?.md", true},  // ? is one character, not one byte
      {"ÉTÉ.TXT", "été.txt", true},
      {"file3.c", "file[0-9].c", true},
      {"filex.c", "file[!0-9].c", true},
      {"a*b", "a\\*b", true},
      {"axb", "a\\*b", false},
      {"plan.txt", "notes*", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FileWalker::matches(c.name, c.pattern), c.expected) << c.name << " " << c.pattern;
}

TEST(FileWalkerBinary, LooksAtAPrefixForZeroBytes) {
  using namespace std::string_literals;
  // A UTF-16 byte order mark of either byte order excuses the zeros after it. The s suffix keeps
  // those zeros in the string, where a plain literal would end at the first.
  EXPECT_FALSE(FileWalker::looksBinary("\xFF\xFE\x41\x00"s));
  EXPECT_FALSE(FileWalker::looksBinary("\xFE\xFF\x00\x41"s));
  EXPECT_TRUE(FileWalker::looksBinary("\x41\x00\x42"s));
  EXPECT_FALSE(FileWalker::looksBinary(""));
  EXPECT_FALSE(FileWalker::looksBinary("plain text"));
  // Index 9000 lies past the inspected prefix and 8191 inside it, so a zero late in a file goes
  // unnoticed.
  std::string late(10000, 'a');
  late[9000] = '\0';
  EXPECT_FALSE(FileWalker::looksBinary(late));
  late[8191] = '\0';
  EXPECT_TRUE(FileWalker::looksBinary(late));
}

TEST_F(FileWalkerTree, FiltersAndSortsLikeAFileBrowser) {
  file("b/file10.txt");
  file("b/file2.txt");
  file("a/z.txt");
  file("B/File1.TXT");
  // 2 sorts before 10 because digits compare as a number; in byte order file10.txt would come
  // first.
  EXPECT_EQ(list("", true, true),
            (std::vector<std::string>{"a/z.txt", "B/File1.TXT", "b/file2.txt", "b/file10.txt"}));
}

TEST(FileWalkerOrder, AFoldersBoundIsBelowEveryPathUnderIt) {
  // Folder names end in digits, punctuation, accents; the names below begin
  // with digits, combining marks, case variants: the bound must stay a
  // prefix of every key below the folder, and below a sibling that sorts
  // after it, it must let earlier files through.
  FileWalker::BrowserSortKeys keys;
  const std::string folders[] = {"/r/v10", "/r/a.b", "/r/\xC3\x9C" "ber", "/r/x-1", "/r/", "/r/a b/c",
                                 "/r/\xE6\x97\xA5\xE6\x9C\xAC"};
  const std::string below[] = {"2", "10/x", "X", "x", "a b", ".hidden", "-dash", "\xC3\xA9",
                               "\xCC\x81" "e", "\xE3\x81\x82", "~", "_u", "0.txt", "a/b/c/d.h"};
  for (const std::string& folder : folders) {
    const std::string bound = keys.folderBound(folder);
    // An empty bound is a prefix of anything, so the checks below would prove nothing.
    ASSERT_FALSE(bound.empty()) << folder;
    const std::string slash = folder.back() == '/' ? folder : folder + "/";
    for (const std::string& name : below) {
      const std::string key = keys.key(slash + name);
      EXPECT_TRUE(key.starts_with(bound)) << folder << " " << name;
      EXPECT_GT(key, bound) << folder << " " << name;
    }
  }
  // A file in an earlier folder can be handed out before /r/b is listed, since nothing below /r/b
  // may sort under its bound.
  EXPECT_LT(keys.key("/r/a/z.h"), keys.folderBound("/r/b"));
  EXPECT_LT(keys.key("/r/v9/z.h"), keys.folderBound("/r/v10"));
  EXPECT_GT(keys.key("/r/v11.h"), keys.folderBound("/r/v10"));
}

TEST_F(FileWalkerTree, AppliesFilter) {
  file("notes.txt");
  file("README.Txt");
  file("a.md");
  file("notes-2024.txt");
  file("plan.txt");
  EXPECT_EQ(list("*.TXT", true, true),
            (std::vector<std::string>{"notes-2024.txt", "notes.txt", "plan.txt", "README.Txt"}));
  EXPECT_EQ(list("*.md, notes*", true, true),
            (std::vector<std::string>{"a.md", "notes-2024.txt", "notes.txt"}));
  // A filter of separators alone holds no patterns and so lets all five files through.
  EXPECT_EQ(list(" , ", true, true).size(), 5u);
}

TEST_F(FileWalkerTree, HiddenItemsAndToolFolders) {
  file("keep.c");
  file(".env");
  file(".git/config");
  file("node_modules/x/index.js");
  file("venv/lib.py");
  file("Node_Modules/kept.js");
  file("__pycache__/m.pyc");
  file("src/.hidden/deep.c");
  // Skipping hidden items also drops node_modules, venv and __pycache__, compared with case:
  // Node_Modules stays.
  EXPECT_EQ(list("", true, true), (std::vector<std::string>{"keep.c", "Node_Modules/kept.js"}));
  EXPECT_EQ(list("", true, false).size(), 8u);
  EXPECT_EQ(list("", false, false), (std::vector<std::string>{".env", "keep.c"}));
  EXPECT_EQ(list("", false, true), (std::vector<std::string>{"keep.c"}));
}

TEST_F(FileWalkerTree, SizeLimitSymlinksAndMissingFolders) {
  // The limit is inclusive: 20,000,000 bytes are listed, one more is not.
  file("exact.bin", 20'000'000);
  file("over.bin", 20'000'001);
  file("target.txt");
  fs::create_symlink(root_ / "target.txt", root_ / "link.txt");
  fs::create_directories(root_ / "real");
  file("real/inside.txt");
  fs::create_directory_symlink(root_ / "real", root_ / "dirlink");
  // Links are left out, or target.txt and inside.txt would turn up twice.
  EXPECT_EQ(list("", true, true),
            (std::vector<std::string>{"exact.bin", "real/inside.txt", "target.txt"}));
  // A root that is missing or is a file gives an empty list, not an exception.
  EXPECT_TRUE(FileWalker::files(root_ / "missing", "", true, true).empty());
  EXPECT_TRUE(FileWalker::files(root_ / "target.txt", "", true, true).empty());
}

}  // namespace
}  // namespace qwed
