#include "search/RequiredLiterals.h"

#include "common/Unicode.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unicode/ustring.h>

namespace qwed {
namespace {

bool isAsciiAlnum(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Characters that may stand in a raw-byte needle: printable ASCII and,
// matching case, anything outside ASCII (a needle is then compared in UTF-8
// or UTF-16), but not unpaired surrogates, which UTF-8 cannot hold. Line
// breaks are left out because decoding turns CR and CR LF into LF.
// Returns the units of the character at p[at] that go into a needle, or 0.
std::size_t needleCharAt(std::u16string_view p, std::size_t at, bool caseSensitive) {
  const char16_t c = p[at];
  if (c >= 0x20 && c <= 0x7E) return 1;
  if (!caseSensitive || c < 0x80 || U16_IS_TRAIL(c)) return 0;
  if (!U16_IS_LEAD(c)) return 1;
  return at + 1 < p.size() && U16_IS_TRAIL(p[at + 1]) ? 2 : 0;
}


// How case-insensitive matching can reach ASCII needle characters from
// characters outside ASCII, read from the ICU data in use. Matching compares
// case foldings, and a literal run of the pattern is matched as one string
// that must end on a character boundary of the text. So a character whose
// folding is all ASCII ("k" from KELVIN SIGN, "ss" from SHARP S, "st" from
// the ligature) can stand in for that text anywhere in a run, while one whose
// folding mixes ASCII with other characters ("t" and a diaeresis from
// LATIN SMALL LETTER T WITH DIAERESIS) can only meet a run at its edge, next
// to the rest of its folding in the pattern.
struct FoldingReach {
  bool known = false;
  std::vector<std::string> whole;     // all-ASCII foldings
  std::vector<std::string> leading;   // ASCII start of a mixed folding
  std::vector<std::string> trailing;  // ASCII end of a mixed folding
  std::vector<std::string> inner;     // ASCII between other characters
};

const FoldingReach& foldingReach() {
  static const FoldingReach reach = [] {
    FoldingReach result;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeSet changing(u"[:Changes_When_Casefolded:]", status);
    if (U_FAILURE(status)) return result;
    auto add = [](std::vector<std::string>& list, std::string piece) {
      if (std::find(list.begin(), list.end(), piece) == list.end()) list.push_back(std::move(piece));
    };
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
        if (U_FAILURE(foldStatus)) return FoldingReach{};
        // Simple folding as well, which single characters are matched by.
        const UChar32 simple = u_foldCase(c, U_FOLD_CASE_DEFAULT);
        if (simple < 0x80) add(result.whole, std::string(1, static_cast<char>(simple)));
        for (int32_t i = 0; i < length;) {
          if (folded[i] >= 0x80) {
            ++i;
            continue;
          }
          int32_t end = i;
          std::string piece;
          while (end < length && folded[end] < 0x80) piece.push_back(static_cast<char>(folded[end++]));
          if (i == 0 && end == length) {
            add(result.whole, piece);
          } else if (i == 0) {
            add(result.leading, piece);
          } else if (end == length) {
            add(result.trailing, piece);
          } else {
            add(result.inner, piece);
          }
          i = end;
        }
      }
    }
    result.known = true;
    return result;
  }();
  return reach;
}

// The longest piece of a run (lower-cased) that no character outside ASCII
// can stand in for under case-insensitive matching; empty when none.
std::string foldSafePiece(const std::string& run) {
  const FoldingReach& reach = foldingReach();
  if (!reach.known) return {};
  const std::size_t n = run.size();
  std::vector<bool> unsafe(n, false);
  auto mark = [&](std::size_t from, std::size_t count) {
    for (std::size_t k = from; k < from + count; ++k) unsafe[k] = true;
  };
  for (const auto& piece : reach.whole)
    for (std::size_t at = run.find(piece); at != std::string::npos; at = run.find(piece, at + 1))
      mark(at, piece.size());
  // A mixed folding's ASCII start can only be the end of a run, and so on.
  for (const auto& piece : reach.leading)
    if (run.ends_with(piece)) mark(n - piece.size(), piece.size());
  for (const auto& piece : reach.trailing)
    if (run.starts_with(piece)) mark(0, piece.size());
  for (const auto& piece : reach.inner)
    if (run == piece) mark(0, n);
  std::string best, current;
  for (std::size_t k = 0; k <= n; ++k) {
    if (k < n && !unsafe[k]) {
      current.push_back(run[k]);
      continue;
    }
    if (current.size() > best.size()) best = current;
    current.clear();
  }
  return best;
}

}  // namespace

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

std::vector<std::vector<std::u16string>> regexRuns(std::u16string_view p, bool caseSensitive) {
  using Runs = std::vector<std::u16string>;
  std::vector<Runs> alternatives;
  Runs runs;
  std::u16string run;
  std::size_t lastAtomInRun = 0;  // its units, 0 when it is not in the run
  auto endRun = [&] {
    if (!run.empty()) runs.push_back(run);
    run.clear();
    lastAtomInRun = 0;
  };
  // The literal character at p[at]; returns its length in units.
  auto literal = [&](std::size_t at) -> std::size_t {
    const std::size_t units = needleCharAt(p, at, caseSensitive);
    if (units == 0) {
      endRun();
      return U16_IS_LEAD(p[at]) && at + 1 < p.size() && U16_IS_TRAIL(p[at + 1]) ? 2 : 1;
    }
    run.append(p.substr(at, units));
    lastAtomInRun = units;
    return units;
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
          i += 1 + literal(i + 1);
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
        if (c != u'+' && lastAtomInRun) run.resize(run.size() - lastAtomInRun);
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
        i += literal(i);
        break;
    }
  }
  endRun();
  alternatives.push_back(std::move(runs));
  return alternatives;
}

}  // namespace

std::vector<std::vector<std::u16string>> requiredLiteralRuns(const SearchOptions& options) {
  if (options.pattern.empty()) return {};
  std::vector<std::vector<std::u16string>> result;
  if (options.grep) {
    result = regexRuns(options.pattern, options.caseSensitive);
  } else {
    const std::u16string_view p = options.pattern;
    std::vector<std::u16string> runs;
    std::u16string run;
    for (std::size_t i = 0; i < p.size();) {
      const std::size_t units = needleCharAt(p, i, options.caseSensitive);
      if (units) {
        run.append(p.substr(i, units));
        i += units;
        continue;
      }
      if (!run.empty()) runs.push_back(run);
      run.clear();
      ++i;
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
    std::string needle = utf16ToUtf8(*longest);
    std::string safe;
    if (result.ignoreCase) {  // runs are ASCII then
      for (char& c : needle) c = lowerAscii(c);
      // Longest piece of any run that no non-ASCII character can stand in for.
      for (const auto& r : runs) {
        std::string lowered(r.begin(), r.end());
        for (char& c : lowered) c = lowerAscii(c);
        std::string piece = foldSafePiece(lowered);
        if (piece.size() > safe.size()) safe = std::move(piece);
      }
    }
    result.exact.push_back(std::move(needle));
    result.foldSafe.push_back(std::move(safe));
  }
  return result;
}

namespace {

bool isHexDigit(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Reads a compiled source item by item. Every character set, escape and dot
// is handed to ICU as a pattern of its own and tried on each ASCII
// character, so what an item accepts is ICU's own answer; the reader only
// has to find where items begin and end, and gives up on anything whose
// extent it is not sure of.
class ShapeReader {
 public:
  ShapeReader(std::u16string_view source, bool ignoreCase) : p_(source), ignoreCase_(ignoreCase) {}

  MatchShape read() {
    std::size_t i = 0;
    std::uint64_t thirds = 0;
    if (!alternation(i, false, 0, thirds) || i != p_.size()) return {};
    MatchShape shape;
    shape.known = true;
    shape.ascii = consumed_;
    shape.minLength = static_cast<std::size_t>((thirds + 2) / 3);
    shape.lineConfined = !seen_.test(u'\n') && !absoluteAnchor_;
    return shape;
  }

 private:
  // Lengths are counted in thirds of a character: ignoring case, three
  // characters of a literal may match one character of text ("ffi" and the
  // ligature).
  static constexpr std::uint64_t kCap = std::uint64_t{1} << 40;
  static constexpr int kMaxDepth = 200;

  bool alternation(std::size_t& i, bool lookaround, int depth, std::uint64_t& thirds) {
    if (depth > kMaxDepth) return false;
    std::uint64_t best = kCap;
    while (true) {
      std::uint64_t length = 0;
      if (!sequence(i, lookaround, depth, length)) return false;
      best = std::min(best, length);
      if (i < p_.size() && p_[i] == u'|') {
        ++i;
        continue;
      }
      break;
    }
    thirds = best;
    return true;
  }

  bool sequence(std::size_t& i, bool lookaround, int depth, std::uint64_t& thirds) {
    thirds = 0;
    while (i < p_.size() && p_[i] != u'|' && p_[i] != u')') {
      std::uint64_t atom = 0;
      if (!item(i, lookaround, depth, atom)) return false;
      if (!quantifier(i, atom)) return false;
      thirds = std::min(thirds + atom, kCap);
    }
    return true;
  }

  // A quantifier after an atom scales its length (to nothing when optional).
  bool quantifier(std::size_t& i, std::uint64_t& thirds) {
    if (i >= p_.size()) return true;
    const char16_t c = p_[i];
    if (c == u'*' || c == u'?') {
      thirds = 0;
      ++i;
    } else if (c == u'+') {
      ++i;
    } else if (c == u'{') {
      ++i;
      std::uint64_t least = 0;
      std::size_t digits = 0;
      while (i < p_.size() && p_[i] >= u'0' && p_[i] <= u'9') {
        least = std::min<std::uint64_t>(least * 10 + (p_[i] - u'0'), kCap);
        ++i;
        ++digits;
      }
      if (digits == 0) return false;
      if (i < p_.size() && p_[i] == u',') {
        ++i;
        while (i < p_.size() && p_[i] >= u'0' && p_[i] <= u'9') ++i;
      }
      if (i >= p_.size() || p_[i] != u'}') return false;
      ++i;
      thirds = std::min(thirds * least, kCap);
    } else {
      return true;
    }
    if (i < p_.size() && (p_[i] == u'?' || p_[i] == u'+')) ++i;
    return true;
  }

  bool item(std::size_t& i, bool lookaround, int depth, std::uint64_t& thirds) {
    const char16_t c = p_[i];
    thirds = 0;
    switch (c) {
      case u'^':
      case u'$':
        ++i;
        return true;
      case u'.':
        ++i;
        thirds = 3;
        return accept(u".", lookaround);
      case u'[': {
        const std::size_t end = setEnd(i);
        if (end == std::u16string_view::npos) return false;
        const std::u16string_view set = p_.substr(i, end - i);
        i = end;
        thirds = 3;
        return accept(set, lookaround);
      }
      case u'(':
        return group(i, lookaround, depth, thirds);
      case u'\\':
        return escape(i, lookaround, thirds);
      case u'*':
      case u'+':
      case u'?':
      case u'{':
      case u'}':
      case u']':
        return false;
      default:
        break;
    }
    // A literal character (a surrogate pair is one).
    UChar32 code = c;
    std::size_t next = i + 1;
    if (U16_IS_LEAD(c) && next < p_.size() && U16_IS_TRAIL(p_[next])) code = U16_GET_SUPPLEMENTARY(c, p_[next++]);
    i = next;
    literal(code, lookaround);
    thirds = ignoreCase_ ? 1 : 3;
    return true;
  }

  bool group(std::size_t& i, bool lookaround, int depth, std::uint64_t& thirds) {
    ++i;  // (
    bool around = false;
    if (i < p_.size() && p_[i] == u'?') {
      const char16_t kind = i + 1 < p_.size() ? p_[i + 1] : u'\0';
      if (kind == u':' || kind == u'>') {
        i += 2;
      } else if (kind == u'=' || kind == u'!') {
        i += 2;
        around = true;
      } else if (kind == u'<' && i + 2 < p_.size() && (p_[i + 2] == u'=' || p_[i + 2] == u'!')) {
        i += 3;
        around = true;
      } else if (kind == u'<') {
        i += 2;
        const std::size_t nameStart = i;
        while (i < p_.size() && isAsciiAlnum(p_[i])) ++i;
        if (i == nameStart || i >= p_.size() || p_[i] != u'>') return false;
        ++i;
      } else if (kind == u'#') {
        const std::size_t close = p_.find(u')', i);
        if (close == std::u16string_view::npos) return false;
        i = close + 1;
        return true;
      } else {
        return false;  // flags change how everything after them reads
      }
    }
    std::uint64_t inner = 0;
    if (!alternation(i, lookaround || around, depth + 1, inner)) return false;
    if (i >= p_.size() || p_[i] != u')') return false;
    ++i;
    thirds = around ? 0 : inner;
    return true;
  }

  bool escape(std::size_t& i, bool lookaround, std::uint64_t& thirds) {
    if (i + 1 >= p_.size()) return false;
    const char16_t d = p_[i + 1];
    const std::size_t start = i;
    i += 2;
    if (!isAsciiAlnum(d)) {  // an escaped punctuation character (or anything else) is itself
      UChar32 code = d;
      if (U16_IS_LEAD(d) && i < p_.size() && U16_IS_TRAIL(p_[i])) code = U16_GET_SUPPLEMENTARY(d, p_[i++]);
      literal(code, lookaround);
      thirds = ignoreCase_ ? 1 : 3;
      return true;
    }
    switch (d) {
      case u'b':
      case u'B':
        return true;
      case u'A':
      case u'z':
      case u'Z':
        absoluteAnchor_ = true;
        return true;
      case u'G':
        return false;  // the end of the previous match: wherever a search restarts, it moves
      case u'a':
      case u'e':
      case u'f':
      case u'n':
      case u'r':
      case u't':
      case u'd':
      case u'D':
      case u'w':
      case u'W':
      case u's':
      case u'S':
      case u'h':
      case u'H':
      case u'v':
      case u'V':
      case u'R':
        break;
      case u'X':
        // A grapheme cluster: any characters at all.
        (lookaround ? seen_ : consumed_).set();
        seen_.set();
        thirds = 3;
        return true;
      case u'c':
        if (i >= p_.size()) return false;
        ++i;
        break;
      case u'x':
        if (i < p_.size() && p_[i] == u'{') {
          const std::size_t close = p_.find(u'}', i);
          if (close == std::u16string_view::npos) return false;
          i = close + 1;
        } else {
          std::size_t digits = 0;
          while (digits < 2 && i < p_.size() && isHexDigit(p_[i])) ++i, ++digits;
          if (digits == 0) return false;
        }
        break;
      case u'u':
      case u'U': {
        const std::size_t digits = d == u'u' ? 4 : 8;
        for (std::size_t k = 0; k < digits; ++k, ++i)
          if (i >= p_.size() || !isHexDigit(p_[i])) return false;
        break;
      }
      case u'p':
      case u'P':
      case u'N':
        if (i < p_.size() && p_[i] == u'{') {
          const std::size_t close = p_.find(u'}', i);
          if (close == std::u16string_view::npos) return false;
          i = close + 1;
        } else if (d != u'N' && i < p_.size() && isAsciiAlnum(p_[i])) {
          ++i;
        } else {
          return false;
        }
        break;
      default:
        return false;  // back references, \Q, \E, octal, \k<name>...
    }
    thirds = 3;
    return accept(p_.substr(start, i - start), lookaround);
  }

  // The end of the set that starts at p_[i] == '[', or npos when unsure.
  std::size_t setEnd(std::size_t i) const {
    std::size_t depth = 0;
    while (i < p_.size()) {
      const char16_t c = p_[i];
      if (c == u'\\') {
        if (i + 1 < p_.size() && (p_[i + 1] == u'Q' || p_[i + 1] == u'E')) return std::u16string_view::npos;
        i += 2;
        continue;
      }
      if (c == u'[') {
        ++depth;
        ++i;
        if (i < p_.size() && p_[i] == u'^') ++i;
        if (i < p_.size() && p_[i] == u']') return std::u16string_view::npos;  // "[]" reads two ways
        continue;
      }
      ++i;
      if (c == u']' && --depth == 0) return i;
    }
    return std::u16string_view::npos;
  }

  void literal(UChar32 code, bool lookaround) {
    std::bitset<128> chars;
    if (code < 0x80) {
      chars.set(static_cast<std::size_t>(code));
      if (ignoreCase_) chars.set(static_cast<std::size_t>(otherCase(static_cast<char16_t>(code))));
    } else if (ignoreCase_) {
      // Matched through its folding, which may hold ASCII letters ("ss").
      UChar source[2];
      int32_t length = 0;
      U16_APPEND_UNSAFE(source, length, code);
      UChar folded[32];
      UErrorCode status = U_ZERO_ERROR;
      const int32_t foldedLength = u_strFoldCase(folded, 32, source, length, U_FOLD_CASE_DEFAULT, &status);
      if (U_FAILURE(status)) {
        chars.set();
      } else {
        for (int32_t k = 0; k < foldedLength; ++k) {
          if (folded[k] >= 0x80) continue;
          chars.set(folded[k]);
          chars.set(otherCase(folded[k]));
        }
      }
      const UChar32 simple = u_foldCase(code, U_FOLD_CASE_DEFAULT);
      if (simple < 0x80) {
        chars.set(static_cast<std::size_t>(simple));
        chars.set(otherCase(static_cast<char16_t>(simple)));
      }
    }
    add(chars, lookaround);
  }

  static char16_t otherCase(char16_t c) {
    if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
    if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
    return c;
  }

  void add(const std::bitset<128>& chars, bool lookaround) {
    if (!lookaround) consumed_ |= chars;
    seen_ |= chars;
  }

  // The ASCII characters ICU matches with `atom`, one at a time.
  bool accept(std::u16string_view atom, bool lookaround) {
    std::u16string key(atom);
    auto known = probed_.find(key);
    if (known == probed_.end()) {
      UParseError parseError{};
      UErrorCode status = U_ZERO_ERROR;
      const uint32_t flags = UREGEX_MULTILINE | (ignoreCase_ ? UREGEX_CASE_INSENSITIVE : 0);
      std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
          icu::UnicodeString(false, reinterpret_cast<const UChar*>(key.data()), static_cast<int32_t>(key.size())),
          flags, parseError, status));
      if (U_FAILURE(status) || !pattern) return false;
      std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(status));
      if (U_FAILURE(status)) return false;
      std::bitset<128> chars;
      for (char16_t c = 0; c < 0x80; ++c) {
        const icu::UnicodeString one(c);
        matcher->reset(one);
        if (matcher->matches(status)) chars.set(c);
        if (U_FAILURE(status)) return false;
      }
      known = probed_.emplace(std::move(key), chars).first;
    }
    add(known->second, lookaround);
    return true;
  }

  std::u16string_view p_;
  bool ignoreCase_;
  std::bitset<128> consumed_;  // outside look-around
  std::bitset<128> seen_;      // anywhere
  bool absoluteAnchor_ = false;
  std::map<std::u16string, std::bitset<128>> probed_;
};

}  // namespace

MatchShape matchShape(const SearchOptions& options) {
  if (options.pattern.empty()) return {};
  std::u16string source = options.grep ? options.pattern : TextSearch::escapedPattern(options.pattern);
  if (options.wholeWord) source = u"\\b(?:" + source + u")\\b";
  return ShapeReader(source, !options.caseSensitive).read();
}

}  // namespace qwed
