#pragma once
// The one search engine: user options become an ICU regular expression over
// UTF-16 text; matches come back with line, column and a display excerpt.
// Every position, length, line and column is in UTF-16 code units.
// Stateless: every function may run on any thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/regex.h>

#include "search/Excerpt.h"

namespace qwed {

struct SearchOptions {
  std::u16string pattern;
  bool caseSensitive;
  bool wholeWord;
  bool grep;
  bool operator==(const SearchOptions&) const = default;
};

// Location and length, like a platform text range.
struct TextRange {
  std::int64_t location = 0;
  std::int64_t length = 0;
  bool operator==(const TextRange&) const = default;
};

struct SearchMatch {
  TextRange range;           // in the whole text
  std::int64_t line = 0;     // from 1
  std::int64_t column = 0;   // from 1
  Excerpt lineText;          // excerpt of the line around the match
  TextRange rangeInLine;     // where the match lies within lineText
  bool operator==(const SearchMatch&) const = default;
};

struct ReplaceResult {
  std::u16string text;
  std::int64_t count = 0;
};

// A search that cannot be carried out: the pattern does not compile, or
// matching ran past the work bound (runaway backtracking). what() is the
// regular-expression engine's message.
class SearchError : public std::runtime_error {
 public:
  enum class Kind { invalidPattern, tooComplex };
  SearchError(Kind kind, UErrorCode code, std::int32_t offset, const std::string& message)
      : std::runtime_error(message), kind_(kind), code_(code), offset_(offset) {}
  Kind kind() const { return kind_; }
  UErrorCode icuCode() const { return code_; }
  // Offset of the fault in the pattern (UTF-16 units), or -1 when unknown.
  std::int32_t offset() const { return offset_; }

 private:
  Kind kind_;
  UErrorCode code_;
  std::int32_t offset_;
};

// A search prepared once and run over many texts (any thread, concurrently).
// Gives exactly TextSearch::find's results, and replaceAll exactly
// TextSearch::replaceAll's; where the pattern allows, it avoids running the
// regular-expression engine over the whole text. A case-sensitive literal is
// scanned for directly. Otherwise the pattern is read for the ASCII texts
// every match must contain and the characters a match can be made of
// (MatchShape); the engine then runs only over the stretches of text,
// bounded by characters no match contains, that hold one of those texts (or
// are long enough to hold a match). Every path costs one pass over the text
// plus the engine's work inside those stretches.
class PreparedSearch {
 public:
  // Throws SearchError as TextSearch::regex. An empty pattern finds nothing.
  explicit PreparedSearch(const SearchOptions& options);
  std::vector<SearchMatch> find(std::u16string_view text, std::int64_t limit) const;

  // The same search over text given as bytes that are valid UTF-8 with no
  // byte order mark and no carriage return (so the text is their UTF-16
  // conversion), without converting them; offsets, lengths and columns come
  // out in UTF-16 units all the same. `ascii`: every byte is below 0x80,
  // which allows stronger needles. nullopt when this search needs the whole
  // converted text.
  std::optional<std::vector<SearchMatch>> findUtf8(std::string_view bytes, bool ascii,
                                                   std::int64_t limit) const;

  // TextSearch::replaceAll with the replacement already a template in the
  // engine's syntax (escaped by the caller for literal searches).
  ReplaceResult replaceAll(std::u16string_view replacementTemplate, std::u16string_view text) const;

 private:
  enum class Mode { nothing, literal, stretches, whole };
  struct Plan;  // what the literal and stretch modes scan for
  template <typename Sink>
  void findInBytes(std::string_view bytes, bool ascii, Sink& sink) const;
  Mode mode_ = Mode::nothing;
  std::shared_ptr<const icu::RegexPattern> compiled_;
  std::shared_ptr<const Plan> plan_;
};

namespace TextSearch {

// The compiled expression (an immutable ICU pattern, safe to share between
// threads; make one matcher per thread). Throws SearchError.
std::shared_ptr<const icu::RegexPattern> regex(const SearchOptions& options);

// Matches in text order, at most `limit` (a limit below 1 still yields the
// first). Empty matches are skipped. Throws SearchError.
std::vector<SearchMatch> find(const SearchOptions& options, std::u16string_view text,
                              std::int64_t limit);

// Same, with an already compiled expression (from regex()).
std::vector<SearchMatch> find(const icu::RegexPattern& compiled, std::u16string_view text,
                              std::int64_t limit);

// Replaces every match; the count includes empty matches. Throws SearchError.
ReplaceResult replaceAll(const SearchOptions& options, std::u16string_view replacement,
                         std::u16string_view text);

// 0, then one past every LINE FEED. Never empty, ascending.
std::vector<std::int64_t> lineStartOffsets(std::u16string_view text);

// Index (from 0) of the line holding `offset`, by binary search over the
// list from lineStartOffsets. Negative offsets give 0.
std::size_t lineIndex(std::int64_t offset, std::span<const std::int64_t> lineStarts);

// Source text that matches `literal` character for character.
std::u16string escapedPattern(std::u16string_view literal);
// Replacement template that inserts `literal` unchanged.
std::u16string escapedTemplate(std::u16string_view literal);

}  // namespace TextSearch
}  // namespace qwed
