/*
 * Finds the boundaries of user-perceived characters in UTF-16 text, and hands out word iterators.
 * Plain ASCII is answered by simple comparisons; an ICU break iterator is cloned from a shared
 * prototype only when a walk meets something else. count() steps a Walker from boundary to
 * boundary, so both agree on what one character is.
 */
#include "transforms/Graphemes.h"

#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>

namespace qwed::Graphemes {
namespace {

// Break iterators are not safe to share between threads: one prototype is
// built once (thread-safe static initialisation) and every user gets a clone.
const icu::BreakIterator* prototype(bool words) {
  // The root locale keeps the boundaries independent of the user's settings. A failed creation is
  // remembered as null and not tried again, so callers have to check.
  static const icu::BreakIterator* characters = [] {
    UErrorCode status = U_ZERO_ERROR;
    icu::BreakIterator* it = icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status);
    return U_SUCCESS(status) ? it : nullptr;
  }();
  static const icu::BreakIterator* wordIterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    icu::BreakIterator* it = icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status);
    return U_SUCCESS(status) ? it : nullptr;
  }();
  return words ? wordIterator : characters;
}

// An index on either half of a surrogate pair gives the whole code point; `i` must be below the
// size.
UChar32 codePointAt(std::u16string_view text, std::size_t i) {
  UChar32 c;
  U16_GET(text.data(), 0, i, text.size(), c);
  return c;
}

UChar32 codePointBefore(std::u16string_view text, std::size_t i) {
  UChar32 c;
  U16_PREV(text.data(), 0, i, c);
  return c;
}

}  // namespace

// Only the neighbours are examined, not the unit at `i`. In "e" followed by U+0301 the mark
// extends the letter, so index 0 gives false. ASCII neighbours skip the property lookup, since
// none has these properties.
bool standsAlone(std::u16string_view text, std::size_t i) {
  if (i + 1 < text.size() && text[i + 1] >= 0x80) {
    const auto next = u_getIntPropertyValue(codePointAt(text, i + 1), UCHAR_GRAPHEME_CLUSTER_BREAK);
    if (next == U_GCB_EXTEND || next == U_GCB_ZWJ || next == U_GCB_SPACING_MARK) return false;
  }
  if (i > 0 && text[i - 1] >= 0x80) {
    const auto previous = u_getIntPropertyValue(codePointBefore(text, i), UCHAR_GRAPHEME_CLUSTER_BREAK);
    if (previous == U_GCB_PREPEND) return false;
  }
  return true;
}

Walker::Walker(std::u16string_view text) : text_(text) {}

Walker::~Walker() {
  if (utext_) utext_close(utext_);
}

std::size_t Walker::next(std::size_t start) {
  const std::size_t n = text_.size();
  if (start >= n) return n;
  const char16_t c = text_[start];
  // An ASCII unit other than CR followed by ASCII (or the end) is a whole
  // character: no rule joins it to what follows or precedes.
  if (c < 0x80 && c != u'\r' && (start + 1 == n || text_[start + 1] < 0x80)) return start + 1;
  // U16_FWD_1 steps over a surrogate pair as one, so a pair is not split even here.
  if (n > static_cast<std::size_t>(INT32_MAX)) {
    // Beyond the break iterator's 32-bit offsets: whole code points at least.
    std::size_t i = start;
    U16_FWD_1(text_.data(), i, n);
    return i;
  }
  if (!iterator_) {
    const icu::BreakIterator* proto = prototype(false);
    // Every fallback still moves forward, which count() relies on for its loop to end.
    if (!proto) return start + 1;
    iterator_.reset(proto->clone());
    UErrorCode status = U_ZERO_ERROR;
    // The UText reads the units in place, so their storage must stay put while the walker is in
    // use.
    static const UChar empty[1] = {0};
    utext_ = utext_openUChars(nullptr, n ? reinterpret_cast<const UChar*>(text_.data()) : empty,
                              static_cast<int64_t>(n), &status);
    if (U_FAILURE(status)) {
      iterator_.reset();
      return start + 1;
    }
    iterator_->setText(utext_, status);
    if (U_FAILURE(status)) {
      iterator_.reset();
      return start + 1;
    }
  }
  const int32_t boundary = iterator_->following(static_cast<int32_t>(start));
  if (boundary == icu::BreakIterator::DONE || static_cast<std::size_t>(boundary) <= start) return n;
  return static_cast<std::size_t>(boundary);
}

std::int64_t count(std::u16string_view text) {
  bool simple = true;
  for (char16_t c : text) {
    // CR is excluded although it is ASCII, because CR LF is one character: "a\r\nb" has 4 units
    // but counts as 3.
    if (c >= 0x80 || c == u'\r') {
      simple = false;
      break;
    }
  }
  if (simple) return static_cast<std::int64_t>(text.size());
  Walker walker(text);
  std::int64_t characters = 0;
  for (std::size_t i = 0; i < text.size(); i = walker.next(i)) ++characters;
  return characters;
}

// The caller owns the clone and must give it a text before use. It is null when ICU could not
// build the prototype.
std::unique_ptr<icu::BreakIterator> newWordIterator() {
  const icu::BreakIterator* proto = prototype(true);
  return std::unique_ptr<icu::BreakIterator>(proto ? proto->clone() : nullptr);
}

}  // namespace qwed::Graphemes
