#include "search/Excerpt.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "search/TextSearch.h"

namespace qwed {
namespace {

std::u16string numbered(std::size_t i, std::size_t length) {
  std::u16string text = u"#" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26));
  while (text.size() < length) text.push_back(static_cast<char16_t>(u'0' + (i + text.size()) % 10));
  text.resize(length);
  return text;
}

// Excerpts written by a thread that has since ended, filling many shared
// blocks (and one excerpt longer than any block), each read back intact
// after the others around it are gone.
TEST(Excerpt, OutlivesItsWriterAndItsNeighbours) {
  const std::size_t lengths[] = {1, 7, 200, 201, 4000};
  std::vector<Excerpt> excerpts;
  std::vector<std::u16string> expected;
  std::thread writer([&] {
    auto& out = ExcerptWriter::threadWriter();
    for (std::size_t i = 0; i < 40000; ++i) {
      const std::u16string text = numbered(i, lengths[i % 5]);
      char16_t* at = out.begin(text.size() + 50);  // room for more than is kept
      std::copy(text.begin(), text.end(), at);
      excerpts.push_back(out.finish(text.size()));
      expected.push_back(text);
    }
    const std::u16string huge = numbered(7, 3 << 20);  // longer than a block
    std::copy(huge.begin(), huge.end(), out.begin(huge.size()));
    excerpts.push_back(out.finish(huge.size()));
    expected.push_back(huge);
  });
  writer.join();
  // Drop every other excerpt first: the rest keep their blocks.
  for (std::size_t i = 0; i < excerpts.size(); i += 2) excerpts[i] = Excerpt();
  for (std::size_t i = 1; i < excerpts.size(); i += 2) ASSERT_EQ(excerpts[i], expected[i]) << "excerpt " << i;
}

// Many small excerpts of one block and copies of them made by the writer
// (more than it counts in advance at once), dropped in an order unlike the
// one they were made in, on another thread than the writer's.
TEST(Excerpt, CopiesFromTheWriterKeepTheirBlock) {
  std::vector<Excerpt> excerpts;
  std::thread writer([&] {
    auto& out = ExcerptWriter::threadWriter();
    for (std::size_t i = 0; i < 150000; ++i) {
      *out.begin(1) = static_cast<char16_t>(u'a' + i % 26);
      excerpts.push_back(out.finish(1));
      excerpts.push_back(out.again(excerpts.back()));
    }
    excerpts.push_back(out.again(Excerpt(u"made elsewhere")));
  });
  writer.join();
  ASSERT_EQ(excerpts.back(), u"made elsewhere");
  for (std::size_t i = 0; i < excerpts.size(); i += 3) excerpts[i] = Excerpt();
  for (std::size_t i = 0; i + 1 < excerpts.size(); ++i) {
    if (i % 3 == 0) continue;
    ASSERT_EQ(excerpts[i], std::u16string(1, static_cast<char16_t>(u'a' + (i / 2) % 26))) << "excerpt " << i;
  }
  Excerpt moved = std::move(excerpts[1]);
  EXPECT_TRUE(excerpts[1].empty());
  excerpts[2] = moved;
  EXPECT_EQ(excerpts[2], moved);
}

TEST(Excerpt, ReadsLikeAString) {
  const Excerpt made(u"see the word");
  const Excerpt copy = made;
  EXPECT_EQ(copy, made);
  EXPECT_EQ(copy, u"see the word");
  EXPECT_EQ(copy.view().substr(4, 3), u"the");
  EXPECT_FALSE(copy == u"see the");
  const Excerpt empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty, u"");
  EXPECT_EQ(empty, Excerpt(u""));
  auto& out = ExcerptWriter::threadWriter();
  out.begin(10);
  EXPECT_TRUE(out.finish(0).empty());
}

// The matches of a search keep their excerpts when the next searches on
// the same thread fill the same blocks.
TEST(Excerpt, SearchResultsStayAsFoundWhileLaterSearchesRun) {
  const SearchOptions options{u"needle", true, false, false};
  std::u16string text;
  for (int i = 0; i < 3000; ++i) text += u"a line with a needle in it " + numbered(static_cast<std::size_t>(i), 30) + u"\n";
  const auto first = TextSearch::find(options, text, 10000);
  std::vector<std::u16string> copies;
  for (const auto& m : first) copies.push_back(m.lineText.str());
  for (int round = 0; round < 20; ++round) TextSearch::find(options, text, 10000);
  ASSERT_EQ(first.size(), 3000u);
  for (std::size_t i = 0; i < first.size(); ++i) ASSERT_EQ(first[i].lineText, copies[i]);
}

}  // namespace
}  // namespace qwed
