#include "search/TextSearch.h"

#include <algorithm>
#include <limits>

#include <unicode/utext.h>

namespace qwed {
namespace {

// ICU counts work in "ticks" of ten thousand engine steps. A match attempt
// at one start position that burns this many ticks is runaway backtracking,
// not a search anyone is waiting for. The bound is in steps, so it does not
// depend on machine load. ICU's own time limit cannot be used: it counts the
// whole life of a matcher, so a long text with many matches would trip it.
constexpr std::int32_t kTicksPerStartPosition = 2000;

// Resets the work count whenever the search moves to a new start position.
struct WorkGuard {
  std::int64_t position = -1;
  std::int64_t positionAtBaseline = -2;
  std::int32_t baseline = 0;
};

UBool U_CALLCONV onFindProgress(const void* context, int64_t matchIndex) {
  auto* guard = static_cast<WorkGuard*>(const_cast<void*>(context));
  guard->position = matchIndex;
  return true;
}

UBool U_CALLCONV onMatchTick(const void* context, int32_t steps) {
  auto* guard = static_cast<WorkGuard*>(const_cast<void*>(context));
  if (guard->position != guard->positionAtBaseline) {
    guard->positionAtBaseline = guard->position;
    guard->baseline = steps;
  }
  return steps - guard->baseline < kTicksPerStartPosition;
}

bool isAsciiPunctuation(char16_t c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}

std::string describe(UErrorCode code, std::int32_t offset) {
  std::string message = u_errorName(code);
  if (offset >= 0) message += " at pattern position " + std::to_string(offset);
  return message;
}

[[noreturn]] void throwMatchError(UErrorCode code) {
  if (code == U_REGEX_TIME_OUT || code == U_REGEX_STOPPED_BY_CALLER ||
      code == U_REGEX_STACK_OVERFLOW) {
    throw SearchError(SearchError::Kind::tooComplex, code, -1,
                      std::string(u_errorName(code)) + ": the pattern needs too much work to match");
  }
  throw SearchError(SearchError::Kind::invalidPattern, code, -1, u_errorName(code));
}

// Read-only UText over the caller's UTF-16 units (no copy; 64-bit lengths).
struct BorrowedText {
  UText* ut = nullptr;
  explicit BorrowedText(std::u16string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    static const UChar empty[1] = {0};
    const UChar* data = text.empty() ? empty : reinterpret_cast<const UChar*>(text.data());
    ut = utext_openUChars(nullptr, data, static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status)) throwMatchError(status);
  }
  ~BorrowedText() { utext_close(ut); }
  BorrowedText(const BorrowedText&) = delete;
  BorrowedText& operator=(const BorrowedText&) = delete;
};

std::unique_ptr<icu::RegexMatcher> makeMatcher(const icu::RegexPattern& pattern, UText* text,
                                               WorkGuard& guard) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(status));
  if (U_FAILURE(status)) throwMatchError(status);
  matcher->reset(text);
  matcher->setMatchCallback(onMatchTick, &guard, status);
  matcher->setFindProgressCallback(onFindProgress, &guard, status);
  if (U_FAILURE(status)) throwMatchError(status);
  return matcher;
}

}  // namespace

namespace TextSearch {

std::u16string escapedPattern(std::u16string_view literal) {
  std::u16string out;
  out.reserve(literal.size() + literal.size() / 4);
  for (char16_t c : literal) {
    // A backslash before any ASCII punctuation is a literal in ICU; letters
    // and digits are never escaped since \n, \d... have meanings.
    if (isAsciiPunctuation(c)) out.push_back(u'\\');
    out.push_back(c);
  }
  return out;
}

std::u16string escapedTemplate(std::u16string_view literal) {
  std::u16string out;
  out.reserve(literal.size());
  for (char16_t c : literal) {
    if (c == u'\\' || c == u'$') out.push_back(u'\\');
    out.push_back(c);
  }
  return out;
}

std::shared_ptr<const icu::RegexPattern> regex(const SearchOptions& options) {
  std::u16string source = options.grep ? options.pattern : escapedPattern(options.pattern);
  if (options.wholeWord) source = u"\\b(?:" + source + u")\\b";
  if (source.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
    throw SearchError(SearchError::Kind::invalidPattern, U_REGEX_PATTERN_TOO_BIG, -1,
                      u_errorName(U_REGEX_PATTERN_TOO_BIG));
  }
  uint32_t flags = UREGEX_MULTILINE;
  if (!options.caseSensitive) flags |= UREGEX_CASE_INSENSITIVE;
  icu::UnicodeString pattern(false, reinterpret_cast<const UChar*>(source.data()),
                             static_cast<int32_t>(source.size()));
  UParseError parseError{};
  UErrorCode status = U_ZERO_ERROR;
  std::shared_ptr<icu::RegexPattern> compiled(
      icu::RegexPattern::compile(pattern, flags, parseError, status));
  if (U_FAILURE(status) || !compiled) {
    if (status == U_ZERO_ERROR) status = U_MEMORY_ALLOCATION_ERROR;
    std::int32_t offset = parseError.offset;
    throw SearchError(SearchError::Kind::invalidPattern, status, offset,
                      describe(status, offset));
  }
  return compiled;
}

std::vector<SearchMatch> find(const icu::RegexPattern& compiled, std::u16string_view text,
                              std::int64_t limit) {
  std::vector<SearchMatch> result;
  BorrowedText input(text);
  WorkGuard guard;
  auto matcher = makeMatcher(compiled, input.ut, guard);
  const std::vector<std::int64_t> starts = lineStartOffsets(text);
  const auto textLength = static_cast<std::int64_t>(text.size());
  UErrorCode status = U_ZERO_ERROR;
  while (matcher->find(status)) {
    const std::int64_t location = matcher->start64(status);
    const std::int64_t end = matcher->end64(status);
    if (U_FAILURE(status)) break;
    const std::int64_t length = end - location;
    if (length == 0) continue;
    const std::size_t index = lineIndex(location, starts);
    const std::int64_t lineStart = starts[index];
    const std::int64_t lineEnd = index + 1 < starts.size() ? starts[index + 1] - 1 : textLength;
    std::int64_t excerptStart = lineStart;
    if (location - lineStart > 120) excerptStart = location - 60;
    std::int64_t excerptEnd = std::min(std::max(end + 80, excerptStart + 200), lineEnd);
    SearchMatch match;
    match.range = {location, length};
    match.line = static_cast<std::int64_t>(index) + 1;
    match.column = location - lineStart + 1;
    match.lineText = std::u16string(text.substr(static_cast<std::size_t>(excerptStart),
                                                static_cast<std::size_t>(excerptEnd - excerptStart)));
    const std::int64_t inLine = location - excerptStart;
    match.rangeInLine = {inLine, std::max<std::int64_t>(0, std::min(length, excerptEnd - location))};
    result.push_back(std::move(match));
    if (static_cast<std::int64_t>(result.size()) >= limit) break;
  }
  if (U_FAILURE(status)) throwMatchError(status);
  return result;
}

std::vector<SearchMatch> find(const SearchOptions& options, std::u16string_view text,
                              std::int64_t limit) {
  if (options.pattern.empty()) return {};
  auto compiled = regex(options);
  return find(*compiled, text, limit);
}

ReplaceResult replaceAll(const SearchOptions& options, std::u16string_view replacement,
                         std::u16string_view text) {
  ReplaceResult result;
  if (options.pattern.empty()) {
    result.text = std::u16string(text);
    return result;
  }
  auto compiled = regex(options);
  const std::u16string templ =
      options.grep ? std::u16string(replacement) : escapedTemplate(replacement);
  if (templ.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
    throw SearchError(SearchError::Kind::invalidPattern, U_INDEX_OUTOFBOUNDS_ERROR, -1,
                      u_errorName(U_INDEX_OUTOFBOUNDS_ERROR));
  }
  const icu::UnicodeString templateString(false, reinterpret_cast<const UChar*>(templ.data()),
                                          static_cast<int32_t>(templ.size()));
  BorrowedText input(text);
  WorkGuard guard;
  auto matcher = makeMatcher(*compiled, input.ut, guard);
  UErrorCode status = U_ZERO_ERROR;
  std::u16string out;
  icu::UnicodeString piece;
  std::int64_t tail = 0;
  // One pass: every match (empty ones included) is counted and replaced.
  // Pieces go through a small buffer so the result is not bound by the
  // 32-bit length of an ICU string.
  while (matcher->find(status)) {
    piece.remove();
    matcher->appendReplacement(piece, templateString, status);
    if (U_FAILURE(status)) break;
    out.append(reinterpret_cast<const char16_t*>(piece.getBuffer()),
               static_cast<std::size_t>(piece.length()));
    tail = matcher->end64(status);
    ++result.count;
  }
  if (U_FAILURE(status)) {
    if (status == U_REGEX_TIME_OUT || status == U_REGEX_STOPPED_BY_CALLER ||
        status == U_REGEX_STACK_OVERFLOW)
      throwMatchError(status);
    // A template error (a $ not followed by a group number, or a group that
    // does not exist) is the user's input, reported like a pattern error.
    throw SearchError(SearchError::Kind::invalidPattern, status, -1, u_errorName(status));
  }
  if (result.count == 0) {
    result.text = std::u16string(text);
    return result;
  }
  out.append(text.substr(static_cast<std::size_t>(tail)));
  result.text = std::move(out);
  return result;
}

std::vector<std::int64_t> lineStartOffsets(std::u16string_view text) {
  std::vector<std::int64_t> starts;
  starts.push_back(0);
  const char16_t* data = text.data();
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (data[i] == u'\n') starts.push_back(static_cast<std::int64_t>(i) + 1);
  }
  return starts;
}

std::size_t lineIndex(std::int64_t offset, std::span<const std::int64_t> lineStarts) {
  if (lineStarts.size() < 2) return 0;
  std::size_t low = 0;
  std::size_t high = lineStarts.size() - 1;
  while (low < high) {
    const std::size_t mid = (low + high + 1) / 2;
    if (offset < lineStarts[mid]) {
      high = mid - 1;
    } else {
      low = mid;
    }
  }
  return low;
}

}  // namespace TextSearch
}  // namespace qwed
