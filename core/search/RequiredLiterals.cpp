#include "search/RequiredLiterals.h"

#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unicode/ustring.h>

namespace qwed {
namespace {

bool isAsciiAlnum(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Characters that may stand in a raw-byte needle: printable ASCII. Line
// breaks are left out because decoding turns CR and CR LF into LF.
bool isNeedleChar(char16_t c) { return c >= 0x20 && c <= 0x7E; }


// ASCII characters that appear in the full case folding of some non-ASCII
// character (such as k from KELVIN SIGN, or s and t from the "st" ligature):
// under case-insensitive matching such a needle character may stand for
// non-ASCII bytes in the file. Taken from the ICU data in use.
}  // namespace

const std::bitset<128>& asciiReachedByFolding() {
  static const std::bitset<128> set = [] {
    std::bitset<128> result;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeSet changing(u"[:Changes_When_Casefolded:]", status);
    if (U_FAILURE(status)) {
      result.set();  // unknown: treat every character as reachable
      return result;
    }
    // Also characters that other characters fold to (the closure ICU's
    // matcher uses): a non-ASCII character whose folding is ASCII.
    for (int32_t r = 0; r < changing.getRangeCount(); ++r) {
      for (UChar32 c = changing.getRangeStart(r); c <= changing.getRangeEnd(r); ++c) {
        if (c < 0x80) continue;
        UChar source[2];
        int32_t sourceLength = 0;
        U16_APPEND_UNSAFE(source, sourceLength, c);
        UChar folded[32];
        UErrorCode foldStatus = U_ZERO_ERROR;
        const int32_t length =
            u_strFoldCase(folded, 32, source, sourceLength, U_FOLD_CASE_DEFAULT, &foldStatus);
        if (U_FAILURE(foldStatus)) continue;
        for (int32_t i = 0; i < length; ++i) {
          if (folded[i] < 0x80) {
            result.set(folded[i]);
            const char16_t other = (folded[i] >= u'a' && folded[i] <= u'z') ? folded[i] - 32 : folded[i];
            result.set(other);
          }
        }
      }
    }
    return result;
  }();
  return set;
}

namespace {

// Skips a bracketed set starting at pattern[i] == '['; returns the index
// after its closing bracket, or npos when the set cannot be read with
// certainty.
std::size_t skipSet(std::u16string_view p, std::size_t i) {
  std::size_t depth = 0;
  bool first = true;
  while (i < p.size()) {
    const char16_t c = p[i];
    if (c == u'\\') {
      i += 2;
      first = false;
      continue;
    }
    if (c == u'[') {
      ++depth;
      ++i;
      if (i < p.size() && p[i] == u'^') ++i;
      if (i < p.size() && p[i] == u']' && first) return std::u16string_view::npos;
      first = false;
      continue;
    }
    if (c == u']') {
      --depth;
      ++i;
      if (depth == 0) return i;
      continue;
    }
    first = false;
    ++i;
  }
  return std::u16string_view::npos;
}

// Skips a group starting at pattern[i] == '('; npos when unsure (inline
// flags, comments, anything unbalanced).
std::size_t skipGroup(std::u16string_view p, std::size_t i) {
  std::size_t depth = 0;
  while (i < p.size()) {
    const char16_t c = p[i];
    if (c == u'\\') {
      if (i + 1 < p.size() && p[i + 1] == u'Q') return std::u16string_view::npos;
      i += 2;
      continue;
    }
    if (c == u'[') {
      i = skipSet(p, i);
      if (i == std::u16string_view::npos) return i;
      continue;
    }
    if (c == u'(') {
      if (i + 1 < p.size() && p[i + 1] == u'?') {
        const char16_t kind = i + 2 < p.size() ? p[i + 2] : u'\0';
        // Non-capturing, look-around, atomic and named groups are fine;
        // anything else is a flag change that may alter the whole pattern.
        if (kind != u':' && kind != u'=' && kind != u'!' && kind != u'<' && kind != u'>')
          return std::u16string_view::npos;
      }
      ++depth;
      ++i;
      continue;
    }
    if (c == u')') {
      if (depth == 0) return std::u16string_view::npos;
      --depth;
      ++i;
      if (depth == 0) return i;
      continue;
    }
    ++i;
  }
  return std::u16string_view::npos;
}

std::vector<std::vector<std::u16string>> regexRuns(std::u16string_view p) {
  using Runs = std::vector<std::u16string>;
  std::vector<Runs> alternatives;
  Runs runs;
  std::u16string run;
  bool lastAtomInRun = false;
  auto endRun = [&] {
    if (!run.empty()) runs.push_back(run);
    run.clear();
    lastAtomInRun = false;
  };
  auto literal = [&](char16_t c) {
    if (isNeedleChar(c)) {
      run.push_back(c);
      lastAtomInRun = true;
    } else {
      endRun();
    }
  };
  const auto npos = std::u16string_view::npos;
  std::size_t i = 0;
  while (i < p.size()) {
    const char16_t c = p[i];
    switch (c) {
      case u'\\': {
        if (i + 1 >= p.size()) return {};
        const char16_t d = p[i + 1];
        if (!isAsciiAlnum(d)) {
          literal(d);
          i += 2;
          break;
        }
        if (d == u'Q') return {};
        endRun();
        i += 2;
        // Skip the escape's argument; skipping too much only loses literals.
        if (d == u'c') {
          ++i;
        } else if (i < p.size() && (p[i] == u'{' || p[i] == u'<')) {
          const char16_t close = p[i] == u'{' ? u'}' : u'>';
          const std::size_t end = p.find(close, i);
          if (end == npos) return {};
          i = end + 1;
        } else if (std::u16string_view(u"xuU0pPNk").find(d) != npos) {
          while (i < p.size() && isAsciiAlnum(p[i])) ++i;
        }
        break;
      }
      case u'[': {
        endRun();
        i = skipSet(p, i);
        if (i == npos) return {};
        break;
      }
      case u'(': {
        endRun();
        i = skipGroup(p, i);
        if (i == npos) return {};
        break;
      }
      case u')':
        return {};
      case u'|':
        endRun();
        alternatives.push_back(std::move(runs));
        runs.clear();
        ++i;
        break;
      case u'*':
      case u'?':
      case u'{':
      case u'+': {
        // A quantifier: the atom before it is optional or repeated. With +
        // it is still required once, but what follows is not adjacent.
        if (c != u'+' && lastAtomInRun) run.pop_back();
        endRun();
        if (c == u'{') {
          const std::size_t end = p.find(u'}', i);
          if (end == npos) return {};
          i = end + 1;
        } else {
          ++i;
        }
        if (i < p.size() && (p[i] == u'?' || p[i] == u'+')) ++i;
        break;
      }
      case u'.':
      case u'^':
      case u'$':
        endRun();
        ++i;
        break;
      default:
        literal(c);
        ++i;
        break;
    }
  }
  endRun();
  alternatives.push_back(std::move(runs));
  return alternatives;
}

// Whether an escape inside or outside a set can match a LINE FEED (or is
// not understood well enough to say).
bool escapeStaysOffLineFeed(char16_t d, bool inSet) {
  if (!isAsciiAlnum(d)) return true;  // an escaped punctuation character
  switch (d) {
    case u'w':
    case u'd':
    case u'S':
    case u't':
      return true;
    case u'b':
    case u'B':
      return !inSet;  // word boundaries; inside a set \b is a backspace
    default:
      return false;
  }
}

}  // namespace

std::vector<std::vector<std::u16string>> requiredLiteralRuns(const SearchOptions& options) {
  if (options.pattern.empty()) return {};
  std::vector<std::vector<std::u16string>> result;
  if (options.grep) {
    result = regexRuns(options.pattern);
  } else {
    std::vector<std::u16string> runs;
    std::u16string run;
    for (char16_t c : options.pattern) {
      if (isNeedleChar(c)) {
        run.push_back(c);
      } else if (!run.empty()) {
        runs.push_back(run);
        run.clear();
      }
    }
    if (!run.empty()) runs.push_back(run);
    result.push_back(std::move(runs));
  }
  for (const auto& alternative : result) {
    if (alternative.empty()) return {};
  }
  return result;
}

Needles chooseNeedles(const SearchOptions& options) {
  Needles result;
  result.ignoreCase = !options.caseSensitive;
  const auto alternatives = requiredLiteralRuns(options);
  for (const auto& runs : alternatives) {
    const auto longest = std::max_element(
        runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.size() < b.size(); });
    std::string needle(longest->begin(), longest->end());
    std::string safe;
    if (result.ignoreCase) {
      for (char& c : needle) c = lowerAscii(c);
      // Longest piece of any run that no non-ASCII character folds into.
      const auto& reached = asciiReachedByFolding();
      for (const auto& r : runs) {
        std::string piece;
        for (std::size_t k = 0; k <= r.size(); ++k) {
          if (k < r.size() && !reached.test(r[k])) {
            piece.push_back(lowerAscii(static_cast<char>(r[k])));
            continue;
          }
          if (piece.size() > safe.size()) safe = piece;
          piece.clear();
        }
      }
    }
    result.exact.push_back(std::move(needle));
    result.foldSafe.push_back(std::move(safe));
  }
  return result;
}

bool matchesStayOnOneLine(const SearchOptions& options) {
  const std::u16string_view p = options.pattern;
  if (!options.grep) return p.find(u'\n') == std::u16string_view::npos;
  std::size_t i = 0;
  while (i < p.size()) {
    const char16_t c = p[i];
    if (c == u'\n') return false;
    if (c == u'\\') {
      if (i + 1 >= p.size() || p[i + 1] == u'\n') return false;
      if (!escapeStaysOffLineFeed(p[i + 1], false)) return false;
      i += 2;
      continue;
    }
    if (c == u'[') {
      // Only plain positive sets of printable characters, \w and \d.
      ++i;
      if (i >= p.size() || p[i] == u'^' || p[i] == u']') return false;
      bool previousWasEscape = false;
      while (i < p.size() && p[i] != u']') {
        const char16_t s = p[i];
        if (s == u'[' || s < 0x20) return false;
        if (s == u'\\') {
          if (i + 1 >= p.size() || p[i + 1] < 0x20) return false;
          if (!escapeStaysOffLineFeed(p[i + 1], true)) return false;
          if (isAsciiAlnum(p[i + 1]) && i + 2 < p.size() && p[i + 2] == u'-') return false;
          i += 2;
          previousWasEscape = true;
          continue;
        }
        if (s == u'-' && previousWasEscape) return false;
        previousWasEscape = false;
        ++i;
      }
      if (i >= p.size()) return false;
      ++i;
      continue;
    }
    if (c == u'(' && i + 1 < p.size() && p[i + 1] == u'?') {
      const char16_t kind = i + 2 < p.size() ? p[i + 2] : u'\0';
      if (kind == u':' || kind == u'=' || kind == u'!' || kind == u'>') {
        i += 3;
        continue;
      }
      if (kind == u'<') {
        i += 3;
        if (i < p.size() && (p[i] == u'=' || p[i] == u'!')) ++i;
        continue;
      }
      return false;  // flags or comments
    }
    ++i;
  }
  return true;
}

}  // namespace qwed
