#pragma once
// Pure text-to-text transforms of the Text menu. Every function takes any
// text (unpaired surrogates and NUL characters included) and never fails.
//
// A "character" is a user-perceived character (an extended grapheme
// cluster); line breaks are LF only; whitespace is space and tab only.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qwed::TextTransforms {

enum class Case { upper, lower, words, sentences };
std::optional<Case> caseFromString(std::string_view raw);
std::string_view toString(Case value);

std::u16string changeCase(std::u16string_view text, Case to);
std::u16string straightenQuotes(std::u16string_view text);
std::u16string increaseQuoteLevel(std::u16string_view text);
std::u16string decreaseQuoteLevel(std::u16string_view text);
std::u16string stripQuotes(std::u16string_view text);
std::u16string stripTrailingWhitespace(std::u16string_view text);
std::u16string removeBlankLines(std::u16string_view text);

// The text split at every LF: always one more piece than there are LFs.
std::vector<std::u16string> lines(std::u16string_view text);
// Empty, or only spaces and tabs.
bool isBlank(std::u16string_view line);

struct LineNumberOptions {
  std::int64_t start;
  std::int64_t step;
  bool rightJustify;
  bool trailingSpace;
  bool operator==(const LineNumberOptions&) const = default;
};
// A numbering that would leave the 64-bit range gives the text back unchanged.
std::u16string addLineNumbers(std::u16string_view text, const LineNumberOptions& options);
std::u16string removeLineNumbers(std::u16string_view text);

struct DuplicateOptions {
  bool leaveOne;
  bool caseSensitive;
  bool ignoreLeadingWhitespace;
  bool operator==(const DuplicateOptions&) const = default;
};
struct DuplicateResult {
  std::u16string remaining;
  std::vector<std::u16string> duplicates;
  std::vector<std::u16string> unique;
  bool operator==(const DuplicateResult&) const = default;
};
DuplicateResult processDuplicateLines(std::u16string_view text, const DuplicateOptions& options);

struct HardWrapOptions {
  std::int64_t width;  // below 10 counts as 10
  bool fillParagraphs;
  bool operator==(const HardWrapOptions&) const = default;
};
std::u16string hardWrap(std::u16string_view text, const HardWrapOptions& options);
std::u16string removeLineBreaks(std::u16string_view text);

struct GremlinOptions {
  enum class Action { delete_, replaceWithCode, replaceWithCharacter };
  bool nonASCII;
  bool controlCharacters;
  bool nulls;
  Action action;
  bool useASCIIEquivalents;
  std::u16string replacement;
  bool operator==(const GremlinOptions&) const = default;
};
// Raw values "delete", "replaceWithCode", "replaceWithCharacter".
std::optional<GremlinOptions::Action> gremlinActionFromString(std::string_view raw);
std::string_view toString(GremlinOptions::Action value);

struct ZapResult {
  std::u16string text;
  std::int64_t count = 0;
  bool operator==(const ZapResult&) const = default;
};
ZapResult zapGremlins(std::u16string_view text, const GremlinOptions& options);

}  // namespace qwed::TextTransforms
