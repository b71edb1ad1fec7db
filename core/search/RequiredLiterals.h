#pragma once
// What every match of a search must contain, read from its pattern, so that
// texts and raw file bytes can be rejected or narrowed down before the
// regular-expression engine runs. Conservative throughout: whatever cannot
// be read with certainty yields no requirement.
#include <bitset>
#include <cstddef>
#include <string>
#include <vector>

#include "search/TextSearch.h"

namespace qwed {

// The literal runs a match must contain, one list per top-level
// alternative; empty when nothing is certain. Runs hold printable ASCII and,
// when case matters, characters outside ASCII too. Line breaks and other
// control characters never belong to a run (decoding turns CR and CR LF into
// LF).
std::vector<std::vector<std::u16string>> requiredLiteralRuns(const SearchOptions& options);

struct Needles {
  bool ignoreCase = false;
  // One per alternative: its longest run in UTF-8 (lower-cased when ignoring
  // case, and then only ASCII).
  std::vector<std::string> exact;
  // When ignoring case: per alternative, the longest piece of a run that no
  // non-ASCII character can stand in for (empty when there is none): no
  // all-ASCII folding such as "k", "ss" or "st" inside it, and no ASCII end
  // of a mixed folding at its edges. Only these pieces are certain to appear
  // as ASCII in a text with non-ASCII letters.
  std::vector<std::string> foldSafe;
  bool empty() const { return exact.empty(); }
};
Needles chooseNeedles(const SearchOptions& options);

// What the characters of any match are drawn from, read from the compiled
// source of a search by parsing it and asking ICU itself which ASCII
// characters each of its character sets, escapes and dots accepts.
struct MatchShape {
  // False when the source holds anything not read with certainty (inline
  // flags, back references, \Q...\E, octal escapes, \G...); nothing below
  // holds then.
  bool known = false;
  // ASCII characters a match may consist of. Any character outside ASCII is
  // taken as possible, so a run of text without one of these characters
  // outside ASCII cannot hold part of a match.
  std::bitset<128> ascii;
  // The fewest characters (code points) any match has; 0 when a match may
  // be empty.
  std::size_t minLength = 0;
  // Nothing in the pattern, look-around included, matches a LINE FEED, and
  // it has no \A, \z or \Z: a line searched as a text of its own gives
  // exactly the matches the whole text gives on that line.
  bool lineConfined = false;
};
MatchShape matchShape(const SearchOptions& options);

inline char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace qwed
