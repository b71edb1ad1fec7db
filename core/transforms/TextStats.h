#pragma once
// Counts of characters, words and lines of a text (Get Info).
#include <cstdint>
#include <string_view>

namespace qwed {

struct TextStats {
  std::int64_t characters = 0;  // user-perceived characters
  std::int64_t words = 0;       // word segments holding letters, digits, kana or ideographs
  std::int64_t lines = 0;       // 0 for the empty text; a final LF opens no line

  TextStats() = default;
  explicit TextStats(std::u16string_view text);
  bool operator==(const TextStats&) const = default;
};

}  // namespace qwed
