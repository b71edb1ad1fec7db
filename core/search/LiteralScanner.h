#pragma once
// Finding a needle in raw bytes or in UTF-16 units, with ASCII letters
// compared without case when asked (anything outside ASCII only ever equals
// itself). A needle for bytes holds bytes (units up to 0xFF).
//
// LiteralScanner<Char>(needle, ignoreCase).next(text, from)
//   - Returns the first position at or after `from` where the needle occurs,
//     or npos. An empty needle occurs at `from` (npos when `from` is past the
//     end).
//   - Linear whatever the text and needle: a run of calls with rising `from`
//     costs O(text scanned + needle length) per call, never the product of
//     the two. The quick scans (memchr on the needle's rarest byte, or when
//     that byte turns out common in the text, its two rarest bytes tested
//     together; Horspool over UTF-16) hand over to Knuth-Morris-Pratt as soon
//     as checking their candidates costs more than a few units per unit of
//     text passed.
//   - next(text, from, pace) does the same for a run of calls over one text
//     that carries `pace` from call to call: the choice between the quick
//     scans is then made over the whole run, not afresh in every call, so a
//     needle found every few hundred bytes is not looked for by one memchr
//     call per stop of its anchor byte.
//   - Immutable once built: one scanner may serve any number of threads.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qwed {

template <typename Char>
class LiteralScanner {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  LiteralScanner(std::u16string_view needle, bool ignoreCase) : ignoreCase_(ignoreCase) {
    for (char16_t c : needle) needle_.push_back(static_cast<char16_t>(fold(c)));
    const std::size_t m = needle_.size();
    // Knuth-Morris-Pratt failure links, the linear fallback.
    failure_.assign(m + 1, 0);
    for (std::size_t i = 1, k = 0; i < m; ++i) {
      while (k > 0 && needle_[i] != needle_[k]) k = failure_[k];
      if (needle_[i] == needle_[k]) ++k;
      failure_[i + 1] = k;
    }
    // The unit least likely to be common in text anchors the byte scan; the
    // next least likely (elsewhere in the needle) joins it when the anchor
    // alone stops too often.
    for (std::size_t j = 0; j < m; ++j)
      if (rarity(needle_[j]) > rarity(needle_[anchor_])) anchor_ = j;
    second_ = anchor_ == 0 && m > 1 ? 1 : 0;
    for (std::size_t j = 0; j < m; ++j)
      if (j != anchor_ && rarity(needle_[j]) > rarity(needle_[second_])) second_ = j;
    // A third, for needles that have one: a common pair (such as "th") then
    // still stops the scan only where all three bytes sit.
    third_ = second_;
    if (m > 2) {
      third_ = 0;
      while (third_ == anchor_ || third_ == second_) ++third_;
      for (std::size_t j = 0; j < m; ++j)
        if (j != anchor_ && j != second_ && rarity(needle_[j]) > rarity(needle_[third_])) third_ = j;
    }
    // Horspool shifts by the low byte of a unit: units that share one share
    // the smallest shift, which only ever shifts less.
    for (auto& s : shift_) s = m;
    for (std::size_t k = 0; k + 1 < m; ++k) {
      shift_[needle_[k] & 0xFF] = m - 1 - k;
      if (ignoreCase_ && needle_[k] >= u'a' && needle_[k] <= u'z') shift_[needle_[k] - 32] = m - 1 - k;
    }
  }
  LiteralScanner(std::string_view byteNeedle, bool ignoreCase) : LiteralScanner(widened(byteNeedle), ignoreCase) {}

  // What a run of calls over one text has learnt about it (bytes only).
  struct Pace {
    bool pairs = false;         // the anchor byte proved common: the pair scan from now on
    std::size_t candidates = 0;  // anchor stops since windowStart
    std::size_t windowStart = npos;
  };

  std::size_t next(std::basic_string_view<Char> text, std::size_t from) const {
    Pace pace;
    return next(text, from, pace);
  }

  std::size_t next(std::basic_string_view<Char> text, std::size_t from, Pace& pace) const {
    const std::size_t m = needle_.size();
    const std::size_t n = text.size();
    if (from > n) return npos;
    if (m == 0) return from;
    if (n - from < m) return npos;
    if constexpr (sizeof(Char) == 1) {
      if (pace.pairs) return pairs(text, from);
      return anchored(text, from, pace);
    } else {
      return horspool(text, from);
    }
  }

 private:
  static std::u16string widened(std::string_view bytes) {
    std::u16string units;
    for (char c : bytes) units.push_back(static_cast<unsigned char>(c));
    return units;
  }

  unsigned fold(unsigned c) const { return (ignoreCase_ && c >= 'A' && c <= 'Z') ? c + 32 : c; }
  unsigned unitAt(const Char* at) const { return fold(static_cast<std::make_unsigned_t<Char>>(*at)); }

  bool equalAt(const Char* at) const {
    for (std::size_t k = 0; k < needle_.size(); ++k)
      if (unitAt(at + k) != needle_[k]) return false;
    return true;
  }

  // How unlikely a unit is in ordinary text and code: blanks, small letters
  // (by their frequency in English) and common punctuation first, capitals
  // later, the rarest letters and symbols last; outside ASCII, a UTF-8
  // continuation byte (which tells characters apart) over a lead byte
  // (which many characters share).
  static int rarity(char16_t c) {
    static constexpr std::u16string_view common =
        u" etaoinsrhldcu\n\tmfpgwybv,._=()-;:\"'/*0123456789{}#<>ETAOINSRHLDCUMFPGWYBVkxjqz[]&|!+%KXJQZ";
    if (c >= 0x80) return sizeof(Char) == 1 && (c & 0xC0) == 0x80 ? 102 : 101;
    const std::size_t at = common.find(c);
    return at == std::string_view::npos ? 100 : static_cast<int>(at);
  }

  // Bytes: memchr finds where the anchor byte (in either case, when case is
  // ignored) occurs; each such place is checked in full.
  std::size_t anchored(std::basic_string_view<Char> text, std::size_t from, Pace& pace) const {
    const std::size_t m = needle_.size();
    const char* data = reinterpret_cast<const char*>(text.data());
    const std::size_t j = anchor_;
    const char lower = static_cast<char>(needle_[j]);
    const bool letter = ignoreCase_ && lower >= 'a' && lower <= 'z';
    const char upper = letter ? static_cast<char>(lower - 32) : lower;
    // Anchor positions run from from + j to n - m + j.
    const char* const first = data + from + j;
    const char* const last = data + text.size() - m + j;
    const char* nextLower = first;
    const char* nextUpper = letter ? first : last + 1;
    const char* atLower = nullptr;
    const char* atUpper = nullptr;
    std::size_t work = 0;
    if (pace.windowStart == npos || pace.windowStart > from) {
      pace.windowStart = from;
      pace.candidates = 0;
    }
    while (true) {
      if (!atLower && nextLower <= last) {
        atLower = static_cast<const char*>(std::memchr(nextLower, lower, static_cast<std::size_t>(last - nextLower) + 1));
        if (!atLower) nextLower = last + 1;
      }
      if (!atUpper && nextUpper <= last) {
        atUpper = static_cast<const char*>(std::memchr(nextUpper, upper, static_cast<std::size_t>(last - nextUpper) + 1));
        if (!atUpper) nextUpper = last + 1;
      }
      const char* at;
      if (atLower && (!atUpper || atLower < atUpper)) {
        at = atLower;
        atLower = nullptr;
        nextLower = at + 1;
      } else if (atUpper) {
        at = atUpper;
        atUpper = nullptr;
        nextUpper = at + 1;
      } else {
        return npos;
      }
      const std::size_t start = static_cast<std::size_t>(at - data) - j;
      if (equalAt(text.data() + start)) return start;
      work += m;
      if (work > 4 * (start - from) + 4 * m + 256) return knuthMorrisPratt(text, start);
      // An anchor this common in this text (64 stops within 128 bytes each
      // or fewer) makes memchr stop too often: a scan that tests two bytes
      // of the needle at once does better, for the rest of the run.
      if (++pace.candidates >= 64) {
        if (start - pace.windowStart < 128 * pace.candidates && m >= 2) {
          pace.pairs = true;
          return pairs(text, start);
        }
        pace.windowStart = start;
        pace.candidates = 0;
      }
    }
  }

  // Bytes: candidates are where the needle's two (or three) rarest bytes
  // all sit, sixteen positions at a time where SSE2 exists; each is checked
  // in full.
  std::size_t pairs(std::basic_string_view<Char> text, std::size_t from) const {
    const std::size_t m = needle_.size();
    const std::size_t n = text.size();
    const char* data = reinterpret_cast<const char*>(text.data());
    std::size_t work = 0;
    std::size_t i = from;
#if defined(__SSE2__)
    const std::size_t far = std::max({anchor_, second_, third_});
    auto lane = [&](std::size_t j) {
      const char lower = static_cast<char>(needle_[j]);
      const char upper = ignoreCase_ && lower >= 'a' && lower <= 'z' ? static_cast<char>(lower - 32) : lower;
      return std::pair{_mm_set1_epi8(lower), _mm_set1_epi8(upper)};
    };
    const auto [first, firstOther] = lane(anchor_);
    const auto [second, secondOther] = lane(second_);
    const auto [third, thirdOther] = lane(third_);
    for (; i + 16 + far <= n; i += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + anchor_));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + second_));
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + third_));
      __m128i hits;
      if (ignoreCase_) {
        hits = _mm_and_si128(_mm_or_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(a, firstOther)),
                             _mm_or_si128(_mm_cmpeq_epi8(b, second), _mm_cmpeq_epi8(b, secondOther)));
        hits = _mm_and_si128(hits, _mm_or_si128(_mm_cmpeq_epi8(c, third), _mm_cmpeq_epi8(c, thirdOther)));
      } else {
        hits = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, second)),
                             _mm_cmpeq_epi8(c, third));
      }
      for (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits)); mask; mask &= mask - 1) {
        const std::size_t start = i + static_cast<std::size_t>(__builtin_ctz(mask));
        if (start + m > n) break;
        if (equalAt(text.data() + start)) return start;
        work += m;
        if (work > 4 * (start - from) + 4 * m + 256) return knuthMorrisPratt(text, start);
      }
    }
#endif
    for (; i + m <= n; ++i) {
      if (unitAt(text.data() + i + anchor_) != needle_[anchor_] || unitAt(text.data() + i + second_) != needle_[second_])
        continue;
      if (equalAt(text.data() + i)) return i;
      work += m;
      if (work > 4 * (i - from) + 4 * m + 256) return knuthMorrisPratt(text, i);
    }
    return npos;
  }

  std::size_t horspool(std::basic_string_view<Char> text, std::size_t from) const {
    const std::size_t m = needle_.size();
    const std::size_t n = text.size();
    const Char* data = text.data();
    const unsigned last = needle_[m - 1];
    std::size_t work = 0;
    for (std::size_t i = from; i + m <= n;) {
      const auto c = static_cast<std::make_unsigned_t<Char>>(data[i + m - 1]);
      if (fold(c) == last) {
        if (equalAt(data + i)) return i;
        work += m;
        if (work > 4 * (i - from) + 4 * m + 256) return knuthMorrisPratt(text, i);
      }
      i += shift_[c & 0xFF];
    }
    return npos;
  }

  std::size_t knuthMorrisPratt(std::basic_string_view<Char> text, std::size_t from) const {
    const std::size_t m = needle_.size();
    std::size_t k = 0;
    for (std::size_t i = from; i < text.size(); ++i) {
      const unsigned c = unitAt(text.data() + i);
      while (k > 0 && c != needle_[k]) k = failure_[k];
      if (c == needle_[k]) ++k;
      if (k == m) return i + 1 - m;
    }
    return npos;
  }

  bool ignoreCase_;
  std::u16string needle_;  // folded
  std::vector<std::size_t> failure_;
  std::size_t anchor_ = 0;
  std::size_t second_ = 0;
  std::size_t third_ = 0;  // second_ again for needles of two bytes or fewer
  std::size_t shift_[256];
};

}  // namespace qwed
