#include "search/TextSearch.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <limits>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>

#include "search/LiteralScanner.h"
#include "search/RequiredLiterals.h"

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

// Turns match positions, which arrive in ascending order, into entries
// with line, column and excerpt. Lines are counted as the matches advance,
// so a search that stops at its limit never looks at the rest of the text,
// and each unit of the text is scanned for line feeds at most twice.
template <typename Char>
class BasicMatchSink {
 public:
  BasicMatchSink(std::basic_string_view<Char> text, std::int64_t limit) : text_(text), limit_(limit) {}

  bool full() const { return static_cast<std::int64_t>(matches_.size()) >= limit_ && !matches_.empty(); }

  // Returns false once the limit is reached.
  bool add(std::int64_t location, std::int64_t length) {
    if (length == 0) return true;
    advanceTo(location);
    const std::int64_t end = location + length;
    const std::int64_t lineEnd = currentLineEnd();
    std::int64_t excerptStart = lineStart_;
    if (location - lineStart_ > 120) excerptStart = location - 60;
    const std::int64_t excerptEnd = std::min(std::max(end + 80, excerptStart + 200), lineEnd);
    SearchMatch match;
    match.range = {location, length};
    match.line = line_ + 1;
    match.column = location - lineStart_ + 1;
    const auto excerpt = text_.substr(static_cast<std::size_t>(excerptStart),
                                      static_cast<std::size_t>(excerptEnd - excerptStart));
    match.lineText.assign(excerpt.begin(), excerpt.end());  // ASCII bytes widen unit for unit
    match.rangeInLine = {location - excerptStart,
                         std::max<std::int64_t>(0, std::min(length, excerptEnd - location))};
    matches_.push_back(std::move(match));
    return static_cast<std::int64_t>(matches_.size()) < limit_;
  }

  std::vector<SearchMatch> take() { return std::move(matches_); }

 private:
  void advanceTo(std::int64_t location) {
    if (location <= scanned_) return;
    const Char* data = text_.data();
    // Count first (a loop the compiler vectorises), then look back for the
    // last line feed only when there was one.
    std::int64_t feeds = 0;
    for (std::int64_t i = scanned_; i < location; ++i) feeds += data[i] == u'\n';
    if (feeds) {
      line_ += feeds;
      std::int64_t i = location;
      while (data[i - 1] != u'\n') --i;
      lineStart_ = i;
    }
    scanned_ = location;
  }
  std::int64_t currentLineEnd() {
    if (lineEndFor_ != lineStart_) {
      const auto size = static_cast<std::int64_t>(text_.size());
      std::int64_t i = std::max(scanned_, lineStart_);
      const Char* data = text_.data();
      while (i < size && data[i] != u'\n') ++i;
      lineEnd_ = i;
      lineEndFor_ = lineStart_;
    }
    return lineEnd_;
  }

  std::basic_string_view<Char> text_;
  std::int64_t limit_;
  std::vector<SearchMatch> matches_;
  std::int64_t scanned_ = 0;    // line feeds before this offset are counted
  std::int64_t line_ = 0;       // index of the line holding `scanned_`
  std::int64_t lineStart_ = 0;
  std::int64_t lineEndFor_ = -1;
  std::int64_t lineEnd_ = 0;
};

using MatchSink = BasicMatchSink<char16_t>;

// Feeds every match of the matcher (from its current start, within its
// region) to the sink until the sink is full; `shift` moves positions from
// the matcher's text to the sink's.
template <typename Sink>
void collect(icu::RegexMatcher& matcher, Sink& sink, std::int64_t shift = 0) {
  UErrorCode status = U_ZERO_ERROR;
  while (matcher.find(status)) {
    const std::int64_t location = matcher.start64(status);
    const std::int64_t end = matcher.end64(status);
    if (U_FAILURE(status)) break;
    if (!sink.add(location + shift, end - location)) return;
  }
  if (U_FAILURE(status)) throwMatchError(status);
}

// Lines that hold an occurrence of any of the needles, in text order, each
// once. The next occurrence of every needle is kept, so each needle's scan
// passes over the text once however many lines the caller takes.
template <typename Char>
class CandidateLines {
 public:
  CandidateLines(std::basic_string_view<Char> text, const std::vector<LiteralScanner<Char>>& scanners)
      : text_(text), scanners_(scanners) {
    for (const auto& scanner : scanners_) nextAt_.push_back(scanner.next(text_, 0));
  }

  // The next line [start, end) (end at its line feed or the text's end);
  // false when no needle occurs any more.
  bool next(std::size_t& start, std::size_t& end) {
    const std::size_t n = text_.size();
    if (pos_ > n) return false;
    std::size_t occurrence = kNone;
    for (std::size_t k = 0; k < scanners_.size(); ++k) {
      if (nextAt_[k] != kNone && nextAt_[k] < pos_) nextAt_[k] = scanners_[k].next(text_, pos_);
      occurrence = std::min(occurrence, nextAt_[k]);
    }
    if (occurrence == kNone) return false;
    const Char* data = text_.data();
    start = occurrence;
    while (start > pos_ && data[start - 1] != Char('\n')) --start;
    const Char* feed = std::char_traits<Char>::find(data + occurrence, n - occurrence, Char('\n'));
    end = feed ? static_cast<std::size_t>(feed - data) : n;
    pos_ = end + 1;
    return true;
  }

 private:
  static constexpr std::size_t kNone = LiteralScanner<Char>::npos;
  std::basic_string_view<Char> text_;
  const std::vector<LiteralScanner<Char>>& scanners_;
  std::vector<std::size_t> nextAt_;
  std::size_t pos_ = 0;  // always a line start
};

bool hasSurrogate(std::u16string_view s) {
  return std::any_of(s.begin(), s.end(), [](char16_t c) { return c >= 0xD800 && c <= 0xDFFF; });
}

// A replacement template read once, with the engine's own rules: a
// backslash takes the next character literally, $n names a group (as many digits as still give an
// existing group), ${name} a named group; any other $ is an error. Matches
// then expand it without copying the text around them twice.
class ReplacementTemplate {
 public:
  ReplacementTemplate(std::u16string_view templ, const icu::RegexPattern& pattern) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> probe(pattern.matcher(status));
    const int32_t groups = U_SUCCESS(status) ? probe->groupCount() : 0;
    std::u16string literal;
    auto flush = [&] {
      if (!literal.empty()) pieces_.push_back({-1, std::move(literal)});
      literal.clear();
    };
    const std::size_t n = templ.size();
    std::size_t i = 0;
    while (i < n) {
      UChar32 c;
      U16_NEXT(templ.data(), i, n, c);
      if (c == u'\\') {
        if (i >= n) break;  // a final backslash stands for nothing
        const char16_t next = templ[i];
        if (next == u'u' || next == u'U') {
          // \u and \U escapes (and the engine's handling of malformed ones)
          // are left to the engine itself.
          viaEngine_ = true;
          return;
        }
        U16_NEXT(templ.data(), i, n, c);
        appendCodePoint(literal, c);
        continue;
      }
      if (c != u'$') {
        appendCodePoint(literal, c);
        continue;
      }
      if (i < n && templ[i] == u'{') {
        ++i;
        icu::UnicodeString name;
        bool closed = false;
        while (i < n) {
          const char16_t d = templ[i++];
          if (d == u'}') {
            closed = true;
            break;
          }
          const bool nameChar = (d >= u'A' && d <= u'Z') || (d >= u'a' && d <= u'z') ||
                                (d >= u'1' && d <= u'9');
          if (!nameChar) break;
          name.append(d);
        }
        int32_t number = 0;
        if (closed) {
          UErrorCode nameStatus = U_ZERO_ERROR;
          number = pattern.groupNumberFromName(name, nameStatus);
          if (U_FAILURE(nameStatus)) number = 0;
        }
        if (!closed || number <= 0) {
          error_ = U_REGEX_INVALID_CAPTURE_GROUP_NAME;
          return;
        }
        flush();
        pieces_.push_back({number, {}});
        continue;
      }
      UChar32 d = U_SENTINEL;
      if (i < n) U16_GET(templ.data(), 0, i, n, d);
      if (d == U_SENTINEL || !u_isdigit(d)) {
        error_ = U_REGEX_INVALID_CAPTURE_GROUP_NAME;
        return;
      }
      int32_t number = 0;
      int digits = 0;
      while (i < n) {
        UChar32 e;
        std::size_t at = i;
        U16_NEXT(templ.data(), at, n, e);
        if (!u_isdigit(e)) break;
        const int32_t value = u_charDigitValue(e);
        if (number * 10 + value > groups) {
          if (digits == 0) {
            error_ = U_INDEX_OUTOFBOUNDS_ERROR;
            return;
          }
          break;
        }
        number = number * 10 + value;
        ++digits;
        i = at;
      }
      flush();
      pieces_.push_back({number, {}});
    }
    flush();
  }

  UErrorCode error() const { return error_; }
  // True when expansion must go through the engine's appendReplacement.
  bool viaEngine() const { return viaEngine_; }

  // `matcher` may be null for a match found without the engine; then only
  // group 0 (the match, `start` to `end`) can be named.
  void appendTo(std::u16string& out, icu::RegexMatcher* matcher, std::u16string_view text,
                std::int64_t matchStart, std::int64_t matchEnd) const {
    for (const auto& piece : pieces_) {
      if (piece.group < 0) {
        out += piece.text;
        continue;
      }
      UErrorCode status = U_ZERO_ERROR;
      std::int64_t start = matchStart, end = matchEnd;
      if (piece.group > 0) {
        if (!matcher) continue;
        start = matcher->start64(piece.group, status);
        end = matcher->end64(piece.group, status);
      }
      if (U_SUCCESS(status) && start >= 0 && end >= start)  // a group that took no piece adds nothing
        out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
    }
  }

 private:
  static void appendCodePoint(std::u16string& out, UChar32 c) {
    if (U_IS_BMP(c)) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      out.push_back(U16_LEAD(c));
      out.push_back(U16_TRAIL(c));
    }
  }

  struct Piece {
    int32_t group;        // -1 for literal text
    std::u16string text;
  };
  std::vector<Piece> pieces_;
  UErrorCode error_ = U_ZERO_ERROR;
  bool viaEngine_ = false;
};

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
  MatchSink sink(text, limit);
  BorrowedText input(text);
  WorkGuard guard;
  auto matcher = makeMatcher(compiled, input.ut, guard);
  collect(*matcher, sink);
  return sink.take();
}

std::vector<SearchMatch> find(const SearchOptions& options, std::u16string_view text,
                              std::int64_t limit) {
  if (options.pattern.empty()) return {};
  return PreparedSearch(options).find(text, limit);
}

ReplaceResult replaceAll(const SearchOptions& options, std::u16string_view replacement,
                         std::u16string_view text) {
  if (options.pattern.empty()) return ReplaceResult{std::u16string(text), 0};
  const std::u16string templ =
      options.grep ? std::u16string(replacement) : escapedTemplate(replacement);
  return PreparedSearch(options).replaceAll(templ, text);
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

struct PreparedSearch::Scanners {
  std::vector<LiteralScanner<char16_t>> literal;  // Mode::literal: the one literal
  std::vector<LiteralScanner<char16_t>> units;    // Mode::lines, over UTF-16 text
  std::vector<LiteralScanner<char>> bytes;        // Mode::lines, over ASCII bytes
};

PreparedSearch::PreparedSearch(const SearchOptions& options) {
  if (options.pattern.empty()) return;
  compiled_ = TextSearch::regex(options);
  auto scanners = std::make_shared<Scanners>();
  scanners_ = scanners;
  if (!options.grep && options.caseSensitive && !options.wholeWord &&
      !hasSurrogate(options.pattern)) {
    // Case-sensitive literal: ICU compares code points one by one, and with
    // no surrogate in the pattern a unit-wise scan finds the same matches.
    mode_ = Mode::literal;
    literal_ = options.pattern;
    scanners->literal.emplace_back(literal_, false);
    return;
  }
  mode_ = Mode::whole;
  if (!matchesStayOnOneLine(options)) return;
  Needles needles = chooseNeedles(options);
  if (needles.empty()) return;
  needlesIgnoreCase_ = needles.ignoreCase;
  // Ignoring case, only the pieces no non-ASCII character folds into are
  // certain to appear as ASCII in the text.
  needles_ = needles.ignoreCase ? std::move(needles.foldSafe) : std::move(needles.exact);
  for (const auto& n : needles_)
    if (n.empty()) return;
  for (const auto& n : needles_) {
    scanners->units.emplace_back(n, needlesIgnoreCase_);
    scanners->bytes.emplace_back(n, needlesIgnoreCase_);
  }
  mode_ = Mode::lines;
}

std::vector<SearchMatch> PreparedSearch::find(std::u16string_view text, std::int64_t limit) const {
  if (mode_ == Mode::nothing) return {};
  MatchSink sink(text, limit);
  if (mode_ == Mode::literal) {
    const auto& scanner = scanners_->literal.front();
    const auto m = static_cast<std::int64_t>(literal_.size());
    for (std::size_t at = scanner.next(text, 0); at != std::u16string_view::npos;
         at = scanner.next(text, at + literal_.size())) {
      if (!sink.add(static_cast<std::int64_t>(at), m)) break;
    }
    return sink.take();
  }
  BorrowedText input(text);
  WorkGuard guard;
  auto matcher = makeMatcher(*compiled_, input.ut, guard);
  if (mode_ == Mode::whole) {
    collect(*matcher, sink);
    return sink.take();
  }
  // Every match lies within one line and contains one of the needles: run
  // the engine only on lines that hold a needle. Transparent, non-anchoring
  // bounds let ^, $, \b and look-around see the text around the line, so
  // the engine answers as it would over the whole text.
  matcher->useTransparentBounds(true);
  matcher->useAnchoringBounds(false);
  CandidateLines<char16_t> lines(text, scanners_->units);
  std::size_t lineStart, lineEnd;
  while (!sink.full() && lines.next(lineStart, lineEnd)) {
    UErrorCode status = U_ZERO_ERROR;
    matcher->region(static_cast<int64_t>(lineStart), static_cast<int64_t>(lineEnd), status);
    if (U_FAILURE(status)) throwMatchError(status);
    collect(*matcher, sink);
  }
  return sink.take();
}

std::optional<std::vector<SearchMatch>> PreparedSearch::findAscii(std::string_view bytes,
                                                                 std::int64_t limit) const {
  if (mode_ == Mode::nothing) return std::vector<SearchMatch>{};
  if (mode_ == Mode::whole) return std::nullopt;
  BasicMatchSink<char> sink(bytes, limit);
  if (mode_ == Mode::literal) {
    // A literal with anything outside ASCII cannot occur in ASCII text.
    if (std::any_of(literal_.begin(), literal_.end(), [](char16_t c) { return c >= 0x80; }))
      return std::vector<SearchMatch>{};
    const std::string needle(literal_.begin(), literal_.end());
    std::size_t at = 0;
    while (at + needle.size() <= bytes.size()) {
      const void* hit = memmem(bytes.data() + at, bytes.size() - at, needle.data(), needle.size());
      if (!hit) break;
      const auto location = static_cast<std::size_t>(static_cast<const char*>(hit) - bytes.data());
      if (!sink.add(static_cast<std::int64_t>(location), static_cast<std::int64_t>(needle.size()))) break;
      at = location + needle.size();
    }
    return sink.take();
  }
  // Candidate lines, each run through the engine as a text of its own:
  // matches cannot leave a line, and with no line feed in reach of the
  // pattern, the line's ends look to ^, $, \b and look-around just as the
  // line feeds around it do.
  std::u16string line;
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = nullptr;
  WorkGuard guard;
  std::unique_ptr<icu::RegexMatcher> matcher;
  CandidateLines<char> lines(bytes, scanners_->bytes);
  std::size_t lineStart, lineEnd;
  try {
    while (!sink.full() && lines.next(lineStart, lineEnd)) {
      line.assign(bytes.begin() + static_cast<std::ptrdiff_t>(lineStart),
                  bytes.begin() + static_cast<std::ptrdiff_t>(lineEnd));
      static const UChar empty[1] = {0};
      ut = utext_openUChars(ut, line.empty() ? empty : reinterpret_cast<const UChar*>(line.data()),
                            static_cast<int64_t>(line.size()), &status);
      if (U_FAILURE(status)) throwMatchError(status);
      if (!matcher) {
        matcher = makeMatcher(*compiled_, ut, guard);
      } else {
        guard = WorkGuard{};  // each line is a search of its own
        matcher->reset(ut);
      }
      collect(*matcher, sink, static_cast<std::int64_t>(lineStart));
    }
  } catch (...) {
    utext_close(ut);
    throw;
  }
  utext_close(ut);
  return sink.take();
}

ReplaceResult PreparedSearch::replaceAll(std::u16string_view templ, std::u16string_view text) const {
  ReplaceResult result;
  if (mode_ == Mode::nothing) {
    result.text = std::u16string(text);
    return result;
  }
  const ReplacementTemplate expansion(templ, *compiled_);
  std::u16string out;
  std::int64_t tail = 0;
  // Called for every match in order; the matcher is null for literal scans.
  auto replaceOne = [&](std::int64_t start, std::int64_t end, icu::RegexMatcher* matcher) {
    if (expansion.error() != U_ZERO_ERROR) {
      // A template naming a group that does not exist, or a $ with no group
      // after it: the user's input, reported like a pattern error (only when
      // there is something to replace, as the engine itself does).
      throw SearchError(SearchError::Kind::invalidPattern, expansion.error(), -1,
                        u_errorName(expansion.error()));
    }
    if (result.count == 0) out.reserve(text.size() + text.size() / 8);
    out.append(text.substr(static_cast<std::size_t>(tail), static_cast<std::size_t>(start - tail)));
    expansion.appendTo(out, matcher, text, start, end);
    tail = end;
    ++result.count;
  };
  if (mode_ == Mode::literal && !expansion.viaEngine()) {
    // Literal matches are never empty, so this finds what the engine counts.
    const auto& scanner = scanners_->literal.front();
    const auto m = static_cast<std::int64_t>(literal_.size());
    for (std::size_t at = scanner.next(text, 0); at != std::u16string_view::npos;
         at = scanner.next(text, at + literal_.size()))
      replaceOne(static_cast<std::int64_t>(at), static_cast<std::int64_t>(at) + m, nullptr);
  } else {
    BorrowedText input(text);
    WorkGuard guard;
    auto matcher = makeMatcher(*compiled_, input.ut, guard);
    UErrorCode status = U_ZERO_ERROR;
    if (expansion.viaEngine()) {
      // The engine copies the text before each match into `piece` as well;
      // slower, so only for the rare templates that need its expansion.
      const icu::UnicodeString templateString(false, reinterpret_cast<const UChar*>(templ.data()),
                                              static_cast<int32_t>(templ.size()));
      icu::UnicodeString piece;
      while (matcher->find(status)) {
        piece.remove();
        matcher->appendReplacement(piece, templateString, status);
        if (U_FAILURE(status)) {
          if (status == U_REGEX_STOPPED_BY_CALLER) throwMatchError(status);
          throw SearchError(SearchError::Kind::invalidPattern, status, -1, u_errorName(status));
        }
        out.append(reinterpret_cast<const char16_t*>(piece.getBuffer()),
                   static_cast<std::size_t>(piece.length()));
        tail = matcher->end64(status);
        ++result.count;
      }
    } else if (mode_ == Mode::lines) {
      // Matches contain a needle, so none is empty and all lie on lines
      // that hold one: the engine runs only there, as find does.
      matcher->useTransparentBounds(true);
      matcher->useAnchoringBounds(false);
      CandidateLines<char16_t> lines(text, scanners_->units);
      std::size_t lineStart, lineEnd;
      while (lines.next(lineStart, lineEnd)) {
        matcher->region(static_cast<int64_t>(lineStart), static_cast<int64_t>(lineEnd), status);
        if (U_FAILURE(status)) throwMatchError(status);
        while (matcher->find(status)) {
          const std::int64_t start = matcher->start64(status);
          const std::int64_t end = matcher->end64(status);
          if (U_FAILURE(status)) break;
          replaceOne(start, end, matcher.get());
        }
        if (U_FAILURE(status)) break;
      }
    } else {
      // One pass: every match (empty ones included) is counted and replaced.
      while (matcher->find(status)) {
        const std::int64_t start = matcher->start64(status);
        const std::int64_t end = matcher->end64(status);
        if (U_FAILURE(status)) break;
        replaceOne(start, end, matcher.get());
      }
    }
    if (U_FAILURE(status)) throwMatchError(status);
  }
  if (result.count == 0) {
    result.text = std::u16string(text);
    return result;
  }
  out.append(text.substr(static_cast<std::size_t>(tail)));
  result.text = std::move(out);
  return result;
}

}  // namespace qwed
