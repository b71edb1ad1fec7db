#include "transforms/TextStats.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include "transforms/Graphemes.h"

namespace qwed {
namespace {

std::int64_t countWordsIn(std::u16string_view text) {
  if (text.empty()) return 0;
  auto iterator = Graphemes::newWordIterator();
  if (!iterator) return 0;
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUChars(nullptr, reinterpret_cast<const UChar*>(text.data()),
                               static_cast<int64_t>(text.size()), &status);
  if (U_FAILURE(status)) return 0;
  iterator->setText(ut, status);
  std::int64_t words = 0;
  if (U_SUCCESS(status)) {
    // Only the count is kept: no substrings are made.
    iterator->first();
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; end = iterator->next()) {
      const int32_t rule = iterator->getRuleStatus();
      if (rule >= UBRK_WORD_NUMBER && rule < UBRK_WORD_IDEO_LIMIT) ++words;
    }
  }
  utext_close(ut);
  return words;
}

// The iterator's offsets are 32-bit: longer texts are counted in pieces cut
// after a line feed, which always ends a word.
std::int64_t countWords(std::u16string_view text) {
  constexpr std::size_t kPiece = std::size_t{1} << 30;
  std::int64_t words = 0;
  while (text.size() > kPiece) {
    std::size_t cut = text.rfind(u'\n', kPiece);
    cut = cut == std::u16string_view::npos ? kPiece : cut + 1;
    words += countWordsIn(text.substr(0, cut));
    text.remove_prefix(cut);
  }
  return words + countWordsIn(text);
}

}  // namespace

TextStats::TextStats(std::u16string_view text) {
  characters = Graphemes::count(text);
  words = countWords(text);
  if (!text.empty()) {
    std::int64_t feeds = 0;
    for (char16_t c : text) feeds += c == u'\n';
    lines = feeds + 1 - (text.back() == u'\n' ? 1 : 0);
  }
}

}  // namespace qwed
