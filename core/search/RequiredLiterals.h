#pragma once
// What every match of a search must contain, read from its pattern, so that
// texts and raw file bytes can be rejected or narrowed down before the
// regular-expression engine runs. Conservative throughout: whatever cannot
// be read with certainty yields no requirement.
#include <bitset>
#include <string>
#include <vector>

#include "search/TextSearch.h"

namespace qwed {

// The printable ASCII runs a match must contain, one list per top-level
// alternative; empty when nothing is certain. Line breaks never belong to a
// run (decoding turns CR and CR LF into LF).
std::vector<std::vector<std::u16string>> requiredLiteralRuns(const SearchOptions& options);

struct Needles {
  bool ignoreCase = false;
  // One per alternative: its longest run (lower-cased when ignoring case).
  std::vector<std::string> exact;
  // When ignoring case: per alternative, the longest piece of a run that no
  // non-ASCII character folds into (empty when there is none). Only these
  // pieces are certain to appear as ASCII in a text with non-ASCII letters.
  std::vector<std::string> foldSafe;
  bool empty() const { return exact.empty(); }
};
Needles chooseNeedles(const SearchOptions& options);

// True when no match can contain a LINE FEED, so every match lies within
// one line.
bool matchesStayOnOneLine(const SearchOptions& options);

// ASCII characters that occur in the full case folding of some non-ASCII
// character (k from KELVIN SIGN, s and t from the "st" ligature...).
const std::bitset<128>& asciiReachedByFolding();

inline char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace qwed
