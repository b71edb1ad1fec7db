#pragma once
// The excerpt a search match carries: a stretch of UTF-16 text that reads
// like a std::u16string_view and owns what it shows.
//
// Excerpts made by the searches of one thread are written one after another
// into shared blocks (ExcerptWriter), so a search with a hundred thousand
// matches makes a few block allocations instead of a hundred thousand small
// ones; each excerpt keeps its block alive, so copies and moves are cheap
// and an excerpt outlives the search, the thread and the other excerpts of
// its block. A freed block goes back to a small pool and is reused, already
// mapped, by the next search. Blocks are never written once an excerpt of
// them is handed out, so excerpts may be read on any thread.
#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace qwed {

class Excerpt {
 public:
  Excerpt() = default;
  // A copy of `text` in a block of its own (for the few excerpts not made
  // by a search: syntax issues, tests).
  Excerpt(std::u16string_view text);  // NOLINT(google-explicit-constructor): reads as a string
  Excerpt(const std::u16string& text) : Excerpt(std::u16string_view(text)) {}  // NOLINT
  Excerpt(const char16_t* text) : Excerpt(std::u16string_view(text)) {}      // NOLINT

  std::u16string_view view() const { return {data_, size_}; }
  operator std::u16string_view() const { return view(); }  // NOLINT
  const char16_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::u16string str() const { return std::u16string(view()); }

  bool operator==(const Excerpt& other) const { return view() == other.view(); }
  bool operator==(std::u16string_view other) const { return view() == other; }
  bool operator==(const std::u16string& other) const { return view() == std::u16string_view(other); }
  bool operator==(const char16_t* other) const { return view() == std::u16string_view(other); }

 private:
  friend class ExcerptWriter;
  Excerpt(std::shared_ptr<const void> block, const char16_t* data, std::size_t size)
      : block_(std::move(block)), data_(data), size_(size) {}

  std::shared_ptr<const void> block_;  // keeps data_ alive
  const char16_t* data_ = u"";
  std::size_t size_ = 0;
};

// For test failure messages: the excerpt as UTF-8 in quotes.
void PrintTo(const Excerpt& excerpt, std::ostream* out);

// Writes excerpts into shared blocks: begin() gives room for at least the
// units asked for, the caller writes there, and finish() hands out the
// units written as an Excerpt. One writer per thread (threadWriter());
// not for use by two threads at once.
class ExcerptWriter {
 public:
  ExcerptWriter() = default;
  ~ExcerptWriter();
  ExcerptWriter(const ExcerptWriter&) = delete;
  ExcerptWriter& operator=(const ExcerptWriter&) = delete;

  // Room for `units` units, valid until finish() or the next begin().
  char16_t* begin(std::size_t units);
  // The first `units` units written since begin(), at most as many as asked.
  Excerpt finish(std::size_t units);

  // This thread's writer.
  static ExcerptWriter& threadWriter();

 private:
  struct Block;
  std::shared_ptr<Block> block_;  // the one being filled
  std::size_t used_ = 0;          // units of it handed out
  std::shared_ptr<Block> single_;  // for an excerpt longer than a block
};

}  // namespace qwed
