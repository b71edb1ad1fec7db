#pragma once
// User-perceived characters (extended grapheme clusters) over UTF-16 text,
// with a fast path for ASCII, which is nearly all the text these run on.
#include <cstdint>
#include <memory>
#include <string_view>

#include <unicode/brkiter.h>

namespace qwed::Graphemes {

// Whether the single unit at `i` (an ASCII character other than CR and LF) is a
// character on its own: nothing before it pulls it in (a prepended
// concatenation mark) and nothing after it extends it (a combining mark,
// a spacing mark or a zero-width joiner).
bool standsAlone(std::u16string_view text, std::size_t i);

// Walks the character boundaries of one text.
class Walker {
 public:
  explicit Walker(std::u16string_view text);
  ~Walker();
  Walker(const Walker&) = delete;
  Walker& operator=(const Walker&) = delete;
  // The boundary after `start` (a boundary itself), or the text's length.
  std::size_t next(std::size_t start);

 private:
  std::u16string_view text_;
  std::unique_ptr<icu::BreakIterator> iterator_;  // made only for non-ASCII text
  UText* utext_ = nullptr;
};

// The number of characters of the text.
std::int64_t count(std::u16string_view text);

// A fresh word-break iterator for the root locale (a clone of one built once).
std::unique_ptr<icu::BreakIterator> newWordIterator();

}  // namespace qwed::Graphemes
