#include "search/TextSearch.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>

#include "search/LiteralScanner.h"
#include "search/RequiredLiterals.h"
#include "common/Unicode.h"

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

// Counting line feeds, eight bytes (or four UTF-16 units) at a time: every
// path counts the lines of the text before its matches. Per-lane flags of 0
// or 1 are summed lane by lane and folded into one number every 255 words,
// before any lane can overflow.
constexpr std::uint64_t kBytesOf(unsigned char b) { return 0x0101010101010101ULL * b; }

// The sum of a word's eight byte lanes.
inline std::int64_t laneSum(std::uint64_t lanes) {
  const std::uint64_t pairs = (lanes & 0x00FF00FF00FF00FFULL) + ((lanes >> 8) & 0x00FF00FF00FF00FFULL);
  return static_cast<std::int64_t>((pairs * 0x0001000100010001ULL) >> 48);
}

// 0x01 in each byte of `w` that is zero, 0x00 elsewhere.
inline std::uint64_t zeroBytes(std::uint64_t w) {
  const std::uint64_t low = kBytesOf(0x7F);
  return (~(((w & low) + low) | w | low)) >> 7;
}

#if defined(__SSE2__)
// Sixteen bytes at a time, over the whole chunks of data[from, to): adds the
// line feeds to `feeds` and, with kUnits, the UTF-16 units of valid UTF-8 to
// `units` (one per byte that is no continuation byte, one more per four-byte
// lead). Returns where the chunks end. Each lane counts to at most 255
// before the lanes are summed.
template <bool kUnits>
std::size_t countChunks(const char* data, std::size_t from, std::size_t to, std::int64_t& feeds,
                        std::int64_t& units) {
  const __m128i feed = _mm_set1_epi8('\n');
  const __m128i continuationBelow = _mm_set1_epi8(static_cast<char>(0xC0));  // 0x80..0xBF are below, signed
  const __m128i fourByteAbove = _mm_set1_epi8(static_cast<char>(0xEF));     // 0xF0..0xFF are above, signed, and negative
  const __m128i zero = _mm_setzero_si128();
  auto total = [&](__m128i lanes) {
    const __m128i sums = _mm_sad_epu8(lanes, zero);
    return static_cast<std::int64_t>(_mm_cvtsi128_si32(sums)) +
           static_cast<std::int64_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  };
  std::size_t i = from;
  while (i + 16 <= to) {
    __m128i feedLanes = zero, continuationLanes = zero, fourByteLanes = zero;
    const std::size_t chunkStart = i;
    for (int k = 0; k < 255 && i + 16 <= to; ++k, i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
      feedLanes = _mm_sub_epi8(feedLanes, _mm_cmpeq_epi8(v, feed));
      if constexpr (kUnits) {
        continuationLanes = _mm_sub_epi8(continuationLanes, _mm_cmplt_epi8(v, continuationBelow));
        fourByteLanes = _mm_sub_epi8(fourByteLanes, _mm_and_si128(_mm_cmpgt_epi8(v, fourByteAbove), _mm_cmplt_epi8(v, zero)));
      }
    }
    feeds += total(feedLanes);
    if constexpr (kUnits)
      units += static_cast<std::int64_t>(i - chunkStart) - total(continuationLanes) + total(fourByteLanes);
  }
  return i;
}
#endif

std::int64_t countLineFeeds(const char* data, std::size_t from, std::size_t to) {
  std::int64_t feeds = 0;
  std::size_t i = from;
#if defined(__SSE2__)
  std::int64_t unused = 0;
  i = countChunks<false>(data, from, to, feeds, unused);
#endif
  while (i + 8 <= to) {
    std::uint64_t lanes = 0;
    for (int k = 0; k < 255 && i + 8 <= to; ++k, i += 8) {
      std::uint64_t w;
      std::memcpy(&w, data + i, 8);
      lanes += zeroBytes(w ^ kBytesOf('\n'));
    }
    feeds += laneSum(lanes);
  }
  for (; i < to; ++i) feeds += data[i] == '\n';
  return feeds;
}

std::int64_t countLineFeeds(const char16_t* data, std::size_t from, std::size_t to) {
  std::int64_t feeds = 0;
  std::size_t i = from;
  const std::uint64_t low = 0x7FFF7FFF7FFF7FFFULL;
  while (i + 4 <= to) {
    std::uint64_t lanes = 0;  // four 16-bit lanes
    for (int k = 0; k < 255 && i + 4 <= to; ++k, i += 4) {
      std::uint64_t w;
      std::memcpy(&w, data + i, 8);
      const std::uint64_t t = w ^ 0x000A000A000A000AULL;
      lanes += (~(((t & low) + low) | t | low)) >> 15;
    }
    feeds += static_cast<std::int64_t>((lanes * 0x0001000100010001ULL) >> 48);
  }
  for (; i < to; ++i) feeds += data[i] == u'\n';
  return feeds;
}

// The matches of one search as they are found. They gather in pieces of a
// fixed size that each thread keeps, so that a long list neither takes fresh
// memory for every text nor moves what it holds as it grows; the caller gets
// an exactly sized copy.
class MatchList {
 public:
  MatchList() {
    if (!inUse_) {
      inUse_ = true;
      pieces_ = &staging_;
    } else {
      pieces_ = &own_;  // a search inside a search: its own list
    }
  }
  ~MatchList() {
    if (pieces_ == &staging_) {
      clear();
      inUse_ = false;
    }
  }
  MatchList(const MatchList&) = delete;
  MatchList& operator=(const MatchList&) = delete;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const SearchMatch& back() const { return (*pieces_)[(size_ - 1) / kPiece].back(); }
  void push_back(SearchMatch&& match) {
    const std::size_t piece = size_ / kPiece;
    if (piece == pieces_->size()) {
      pieces_->emplace_back();
      pieces_->back().reserve(kPiece);
    }
    (*pieces_)[piece].push_back(std::move(match));
    ++size_;
  }
  std::vector<SearchMatch> take() {
    std::vector<SearchMatch> out;
    out.reserve(size_);
    for (std::size_t piece = 0; piece * kPiece < size_; ++piece)
      std::move((*pieces_)[piece].begin(), (*pieces_)[piece].end(), std::back_inserter(out));
    clear();
    return out;
  }

 private:
  static constexpr std::size_t kPiece = 1024;
  void clear() {
    for (std::size_t piece = 0; piece * kPiece < size_; ++piece) (*pieces_)[piece].clear();
    size_ = 0;
  }

  static thread_local std::vector<std::vector<SearchMatch>> staging_;
  static thread_local bool inUse_;
  std::vector<std::vector<SearchMatch>>* pieces_;
  std::vector<std::vector<SearchMatch>> own_;
  std::size_t size_ = 0;
};

thread_local std::vector<std::vector<SearchMatch>> MatchList::staging_;
thread_local bool MatchList::inUse_ = false;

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
    // The same stretch as the last excerpt (a later match of a line whose
    // excerpts both reach its end: lines often hold a common word more than
    // once) shares it instead of making it again.
    auto& writer = ExcerptWriter::threadWriter();
    if (excerptStart == lastExcerptStart_ && excerptEnd == lastExcerptEnd_) {
      match.lineText = writer.again(matches_.back().lineText);
    } else {
      const auto excerpt = text_.substr(static_cast<std::size_t>(excerptStart),
                                        static_cast<std::size_t>(excerptEnd - excerptStart));
      std::copy(excerpt.begin(), excerpt.end(), writer.begin(excerpt.size()));  // ASCII bytes widen unit for unit
      match.lineText = writer.finish(excerpt.size());
      lastExcerptStart_ = excerptStart;
      lastExcerptEnd_ = excerptEnd;
    }
    match.rangeInLine = {location - excerptStart,
                         std::max<std::int64_t>(0, std::min(length, excerptEnd - location))};
    matches_.push_back(std::move(match));
    return static_cast<std::int64_t>(matches_.size()) < limit_;
  }

  std::vector<SearchMatch> take() { return matches_.take(); }

 private:
  void advanceTo(std::int64_t location) {
    if (location <= scanned_) return;
    const Char* data = text_.data();
    // Count first, then look back for the last line feed only when there
    // was one.
    const std::int64_t feeds =
        countLineFeeds(data, static_cast<std::size_t>(scanned_), static_cast<std::size_t>(location));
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
      const auto from = static_cast<std::size_t>(std::max(scanned_, lineStart_));
      const Char* data = text_.data();
      const Char* feed = std::char_traits<Char>::find(data + from, static_cast<std::size_t>(size) - from, Char('\n'));
      lineEnd_ = feed ? feed - data : size;
      lineEndFor_ = lineStart_;
    }
    return lineEnd_;
  }

  std::basic_string_view<Char> text_;
  std::int64_t limit_;
  MatchList matches_;
  std::int64_t scanned_ = 0;    // line feeds before this offset are counted
  std::int64_t line_ = 0;       // index of the line holding `scanned_`
  std::int64_t lineStart_ = 0;
  std::int64_t lineEndFor_ = -1;
  std::int64_t lineEnd_ = 0;
  // The stretch of the text the last match's excerpt shows.
  std::int64_t lastExcerptStart_ = -1;
  std::int64_t lastExcerptEnd_ = -1;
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

// The UTF-16 length of valid UTF-8 bytes: one unit per character, two for
// characters outside the BMP (the four-byte ones).
std::int64_t utf16Length(const char* data, std::size_t from, std::size_t to) {
  std::int64_t units = 0;
  std::size_t i = from;
#if defined(__SSE2__)
  if (to - from >= 64) {
    std::int64_t feeds = 0;
    i = countChunks<true>(data, from, to, feeds, units);
  }
#endif
  while (i + 8 <= to) {
    // Per lane: 1 for a byte that starts a character, 1 more for a
    // four-byte lead (continuation bytes are 10xxxxxx, four-byte leads
    // 11110xxx); at most 2 a word, so 127 words fit a lane.
    std::uint64_t lanes = 0;
    for (int k = 0; k < 127 && i + 8 <= to; ++k, i += 8) {
      std::uint64_t w;
      std::memcpy(&w, data + i, 8);
      const std::uint64_t continuation = (w & ~(w << 1) & kBytesOf(0x80)) >> 7;
      const std::uint64_t fourByteLead = (w & (w << 1) & (w << 2) & (w << 3) & kBytesOf(0x80)) >> 7;
      lanes += kBytesOf(1) - continuation + fourByteLead;
    }
    units += laneSum(lanes);
  }
  for (; i < to; ++i) {
    const auto b = static_cast<unsigned char>(data[i]);
    units += (b & 0xC0) != 0x80;
    units += b >= 0xF0;
  }
  return units;
}

// Line feeds and UTF-16 units of valid UTF-8 bytes [from, to) in one pass.
void countLinesAndUnits(const char* data, std::size_t from, std::size_t to, std::int64_t& feeds,
                        std::int64_t& units) {
  std::size_t i = from;
#if defined(__SSE2__)
  i = countChunks<true>(data, from, to, feeds, units);
#endif
  while (i + 8 <= to) {
    std::uint64_t feedLanes = 0, unitLanes = 0;
    for (int k = 0; k < 127 && i + 8 <= to; ++k, i += 8) {
      std::uint64_t w;
      std::memcpy(&w, data + i, 8);
      feedLanes += zeroBytes(w ^ kBytesOf('\n'));
      const std::uint64_t continuation = (w & ~(w << 1) & kBytesOf(0x80)) >> 7;
      const std::uint64_t fourByteLead = (w & (w << 1) & (w << 2) & (w << 3) & kBytesOf(0x80)) >> 7;
      unitLanes += kBytesOf(1) - continuation + fourByteLead;
    }
    feeds += laneSum(feedLanes);
    units += laneSum(unitLanes);
  }
  for (; i < to; ++i) {
    const auto b = static_cast<unsigned char>(data[i]);
    feeds += b == '\n';
    units += (b & 0xC0) != 0x80;
    units += b >= 0xF0;
  }
}

// Appends the UTF-16 form of the valid UTF-8 character at data[i]; returns
// the index after it.
std::size_t appendUtf16(const char* data, std::size_t i, std::u16string& out) {
  const auto b = static_cast<unsigned char>(data[i]);
  if (b < 0x80) {
    out.push_back(b);
    return i + 1;
  }
  const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
  UChar32 c = b & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(data[i + k]) & 0x3F);
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    out.push_back(U16_LEAD(c));
    out.push_back(U16_TRAIL(c));
  }
  return i + length;
}

// The same for a stretch of valid UTF-8 ending on a character boundary;
// runs of ASCII are widened eight bytes at a time.
void appendUtf16(std::string_view bytes, std::u16string& out) {
  const std::size_t start = out.size();
  out.resize(start + bytes.size());  // never fewer units than bytes
  char16_t* o = out.data() + start;
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    if (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, s + i, 8);
      if ((w & kBytesOf(0x80)) == 0) {
        for (int k = 0; k < 8; ++k) o[k] = s[i + k];
        o += 8;
        i += 8;
        continue;
      }
    }
    const unsigned char b = s[i];
    if (b < 0x80) {
      *o++ = b;
      ++i;
      continue;
    }
    const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    UChar32 c = b & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (s[i + k] & 0x3F);
    if (c < 0x10000) {
      *o++ = static_cast<char16_t>(c);
    } else {
      *o++ = U16_LEAD(c);
      *o++ = U16_TRAIL(c);
    }
    i += length;
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
}

// MatchSink's entries for the UTF-16 conversion of valid UTF-8 bytes without
// converting them: matches come as byte positions (or, for a line already
// converted, as units within it), and line feeds and units are counted as
// the matches advance, so each byte is counted a bounded number of times.
class Utf8MatchSink {
 public:
  Utf8MatchSink(std::string_view bytes, std::int64_t limit) : bytes_(bytes), limit_(limit) {}

  bool full() const { return static_cast<std::int64_t>(matches_.size()) >= limit_ && !matches_.empty(); }

  // A match at bytes [location, location + length), on character
  // boundaries. Returns false once the limit is reached.
  bool add(std::int64_t location, std::int64_t length) { return addBytes(location, length); }
  bool addBytes(std::int64_t location, std::int64_t length) {
    if (length == 0) return true;
    const auto at = static_cast<std::size_t>(location);
    advanceTo(at);
    const std::int64_t unitLocation = scannedUnits_;
    const std::int64_t unitLength = utf16Length(bytes_.data(), at, at + static_cast<std::size_t>(length));
    // Back from the match to where the excerpt starts; a character outside
    // the BMP may straddle that point, leaving one unit too many.
    std::int64_t excerptStart = lineUnitStart_;
    std::size_t from = lineStart_;
    if (unitLocation - lineUnitStart_ > 120) {
      excerptStart = unitLocation - 60;
      from = at;
      std::int64_t back = 0;
      while (back < 60) {
        --from;
        while ((static_cast<unsigned char>(bytes_[from]) & 0xC0) == 0x80) --from;
        back += static_cast<unsigned char>(bytes_[from]) >= 0xF0 ? 2 : 1;
      }
      excerpt_.clear();
      appendUtf16(bytes_.data(), from, excerpt_);
      excerpt_.erase(0, static_cast<std::size_t>(back - 60));
      from = nextCharacter(from);
    } else {
      excerpt_.clear();
    }
    // Forward to the excerpt's end or the line's, whichever comes first:
    // three bytes give at least one unit, so that many bytes (rounded up to
    // a character's end) are enough.
    const std::int64_t wanted = std::max(unitLocation + unitLength + 80, excerptStart + 200) - excerptStart;
    // The last excerpt started here too and stopped at the line's end
    // (short of what it wanted), and this one wants at least as much: it
    // is the same text, shared instead of made again (lines often hold a
    // common word more than once).
    if (from == lineStart_ && lastExcerptStart_ == excerptStart && lastExcerptReachedEnd_ &&
        wanted >= static_cast<std::int64_t>(matches_.back().lineText.size()))
      return pushShared(unitLocation, unitLength, unitLocation - lineUnitStart_, excerptStart, matches_.back().lineText);
    const std::int64_t missing = wanted - static_cast<std::int64_t>(excerpt_.size());
    if (missing > 0 && from < bytes_.size()) {
      std::size_t end = std::min(bytes_.size(), from + 3 * static_cast<std::size_t>(missing));
      while (end < bytes_.size() && (static_cast<unsigned char>(bytes_[end]) & 0xC0) == 0x80) ++end;
      const void* feed = std::memchr(bytes_.data() + from, '\n', end - from);
      if (feed) end = static_cast<std::size_t>(static_cast<const char*>(feed) - bytes_.data());
      appendUtf16(bytes_.substr(from, end - from), excerpt_);
    }
    if (static_cast<std::int64_t>(excerpt_.size()) > wanted) excerpt_.resize(static_cast<std::size_t>(wanted));
    const bool reachedEnd = static_cast<std::int64_t>(excerpt_.size()) < wanted;
    const bool fromLineStart = from == lineStart_;
    const bool more = push(unitLocation, unitLength, unitLocation - lineUnitStart_, excerptStart, excerpt_);
    // Only an excerpt from the line's start is worth keeping: one that
    // starts inside the line starts at each match's own place.
    if (fromLineStart) {
      lastExcerptStart_ = excerptStart;
      lastExcerptReachedEnd_ = reachedEnd;
    } else {
      lastExcerptStart_ = -1;
    }
    return more;
  }

  // A match at units [start, start + length) of the line that starts at
  // byte `lineStart`, given whole in UTF-16 as `line`.
  bool addInLine(std::size_t lineStart, std::u16string_view line, std::int64_t start, std::int64_t length) {
    if (length == 0) return true;
    advanceTo(lineStart);
    const std::int64_t lineUnits = lineUnitStart_;  // lineStart is the current line's start
    std::int64_t excerptStart = 0;
    if (start > 120) excerptStart = start - 60;
    const auto lineLength = static_cast<std::int64_t>(line.size());
    const std::int64_t excerptEnd = std::min(std::max(start + length + 80, excerptStart + 200), lineLength);
    lastExcerptStart_ = -1;
    return push(lineUnits + start, length, start, lineUnits + excerptStart,
                line.substr(static_cast<std::size_t>(excerptStart), static_cast<std::size_t>(excerptEnd - excerptStart)));
  }

  std::vector<SearchMatch> take() { return matches_.take(); }

 private:
  // With an excerpt already made.
  bool pushShared(std::int64_t location, std::int64_t length, std::int64_t columnOffset, std::int64_t excerptStart,
                  const Excerpt& excerpt) {
    SearchMatch match;
    match.lineText = ExcerptWriter::threadWriter().again(excerpt);
    return push(std::move(match), location, length, columnOffset, excerptStart);
  }
  bool push(std::int64_t location, std::int64_t length, std::int64_t columnOffset, std::int64_t excerptStart,
            std::u16string_view excerpt) {
    SearchMatch match;
    auto& writer = ExcerptWriter::threadWriter();
    std::copy(excerpt.begin(), excerpt.end(), writer.begin(excerpt.size()));
    match.lineText = writer.finish(excerpt.size());
    return push(std::move(match), location, length, columnOffset, excerptStart);
  }
  bool push(SearchMatch&& match, std::int64_t location, std::int64_t length, std::int64_t columnOffset,
            std::int64_t excerptStart) {
    const std::u16string_view excerpt = match.lineText.view();
    match.range = {location, length};
    match.line = line_ + 1;
    match.column = columnOffset + 1;
    const std::int64_t excerptEnd = excerptStart + static_cast<std::int64_t>(excerpt.size());
    match.rangeInLine = {location - excerptStart, std::max<std::int64_t>(0, std::min(length, excerptEnd - location))};
    matches_.push_back(std::move(match));
    return static_cast<std::int64_t>(matches_.size()) < limit_;
  }

  std::size_t nextCharacter(std::size_t i) const {
    ++i;
    while (i < bytes_.size() && (static_cast<unsigned char>(bytes_[i]) & 0xC0) == 0x80) ++i;
    return i;
  }

  // Lines as MatchSink counts them, over bytes (a line feed is one byte),
  // and units, in one pass; positions only ever move forward.
  void advanceTo(std::size_t location) {
    if (location <= scanned_) return;
    const char* data = bytes_.data();
    std::int64_t feeds = 0;
    countLinesAndUnits(data, scanned_, location, feeds, scannedUnits_);
    if (feeds) {
      line_ += feeds;
      const void* feed = memrchr(data + scanned_, '\n', location - scanned_);
      lineStart_ = static_cast<std::size_t>(static_cast<const char*>(feed) - data) + 1;
      lineUnitStart_ = scannedUnits_ - utf16Length(data, lineStart_, location);
    }
    scanned_ = location;
  }

  std::string_view bytes_;
  std::int64_t limit_;
  MatchList matches_;
  std::u16string excerpt_;
  // Whether the last match's excerpt was made from its line's start (where
  // it starts in units; -1 if not), and whether it stopped at the line's end.
  std::int64_t lastExcerptStart_ = -1;
  bool lastExcerptReachedEnd_ = false;
  std::size_t scanned_ = 0;      // bytes before this are counted
  std::int64_t scannedUnits_ = 0;  // their units
  std::int64_t line_ = 0;
  std::size_t lineStart_ = 0;
  std::int64_t lineUnitStart_ = 0;
};

// The byte path over pure ASCII, where bytes are units.
class AsciiMatchSink : public BasicMatchSink<char> {
 public:
  using BasicMatchSink<char>::BasicMatchSink;
  bool addBytes(std::int64_t location, std::int64_t length) { return add(location, length); }
  bool addInLine(std::size_t lineStart, std::u16string_view, std::int64_t start, std::int64_t length) {
    return add(static_cast<std::int64_t>(lineStart) + start, length);
  }
};

// Which characters may belong to a match, and how long one is at least: see
// MatchShape. Anything outside ASCII may belong.
struct Alphabet {
  bool member[128] = {};
  std::size_t minLength = 1;
  template <typename Char>
  bool contains(Char c) const {
    const auto u = static_cast<std::make_unsigned_t<Char>>(c);
    return u >= 0x80 || member[u];
  }
};

// Stretches of text that hold every match, in text order: each is bounded
// by characters no match contains (or by the text's ends), so a match never
// crosses one's edge, and the engine, run over each in turn with transparent
// bounds, finds exactly what it finds over the whole text. With needles, a
// stretch must hold an occurrence of one (every match holds one); without,
// only stretches of at least the shortest match's length count. Stretches
// close together are joined, which costs the engine less than starting
// over. The next occurrence of every needle is kept, so every scan passes
// over the text once however many stretches there are.
template <typename Char>
class Stretches {
 public:
  Stretches(std::basic_string_view<Char> text, const Alphabet& alphabet,
            const std::vector<LiteralScanner<Char>>* needles)
      : text_(text), alphabet_(alphabet), needles_(needles) {
    if (needles_) {
      paces_.resize(needles_->size());
      for (std::size_t k = 0; k < needles_->size(); ++k) nextAt_.push_back((*needles_)[k].next(text_, 0, paces_[k]));
    }
  }

  // The next stretch [start, end); false when there is none.
  bool next(std::size_t& start, std::size_t& end) {
    if (!havePending_ && !find(pendingStart_, pendingEnd_)) return false;
    havePending_ = false;
    start = pendingStart_;
    end = pendingEnd_;
    std::size_t s, e;
    while (find(s, e)) {
      if (s - end > kJoinGap) {
        pendingStart_ = s;
        pendingEnd_ = e;
        havePending_ = true;
        break;
      }
      end = e;
    }
    return true;
  }

 private:
  static constexpr std::size_t kNone = LiteralScanner<Char>::npos;
  static constexpr std::size_t kJoinGap = 64;

  bool find(std::size_t& start, std::size_t& end) {
    const std::size_t n = text_.size();
    const Char* data = text_.data();
    while (pos_ < n) {
      std::size_t at;
      if (needles_) {
        at = kNone;
        for (std::size_t k = 0; k < needles_->size(); ++k) {
          if (nextAt_[k] != kNone && nextAt_[k] < pos_) nextAt_[k] = (*needles_)[k].next(text_, pos_, paces_[k]);
          at = std::min(at, nextAt_[k]);
        }
        if (at == kNone) {
          pos_ = n;
          return false;
        }
      } else {
        at = pos_;
        while (at < n && !alphabet_.contains(data[at])) ++at;
        if (at == n) {
          pos_ = n;
          return false;
        }
      }
      start = at;
      while (start > pos_ && alphabet_.contains(data[start - 1])) --start;
      end = at;
      while (end < n && alphabet_.contains(data[end])) ++end;
      pos_ = end + 1;  // text_[end] belongs to no match
      if (end - start >= alphabet_.minLength) return true;
    }
    return false;
  }

  std::basic_string_view<Char> text_;
  const Alphabet& alphabet_;
  const std::vector<LiteralScanner<Char>>* needles_;
  std::vector<std::size_t> nextAt_;
  std::vector<typename LiteralScanner<Char>::Pace> paces_;
  std::size_t pos_ = 0;  // no stretch starts before this
  bool havePending_ = false;
  std::size_t pendingStart_ = 0, pendingEnd_ = 0;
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

struct PreparedSearch::Plan {
  // Mode::literal: the literal, and its UTF-8 form for byte texts (scanned
  // without ASCII case when case is ignored).
  std::u16string literal;
  std::string literalUtf8;
  std::vector<LiteralScanner<char16_t>> literalScanner;  // one
  std::vector<LiteralScanner<char>> literalByteScanner;  // one, for literalUtf8
  // Mode::stretches: which characters stretches are made of, and whether
  // the engine may run on one line at a time as a text of its own.
  Alphabet alphabet;
  bool lineConfined = false;
  // Needles: for UTF-16 text and for UTF-8 bytes (ignoring case, only the
  // pieces nothing outside ASCII can stand in for), and the full ones for
  // pure ASCII bytes. Empty when there are none to use.
  std::vector<LiteralScanner<char16_t>> unitNeedles;
  std::vector<LiteralScanner<char>> byteNeedles;
  std::vector<LiteralScanner<char>> asciiNeedles;
  // Few enough characters can belong to a match that stretches are worth
  // finding from the alphabet alone when there are no needles.
  bool alphabetAlone = false;

  template <typename Char>
  const std::vector<LiteralScanner<Char>>* needles(bool ascii) const {
    if constexpr (sizeof(Char) == 1) {
      if (ascii && !asciiNeedles.empty()) return &asciiNeedles;
      return byteNeedles.empty() ? nullptr : &byteNeedles;
    } else {
      return unitNeedles.empty() ? nullptr : &unitNeedles;
    }
  }
};

PreparedSearch::PreparedSearch(const SearchOptions& options) {
  if (options.pattern.empty()) return;
  compiled_ = TextSearch::regex(options);
  auto plan = std::make_shared<Plan>();
  plan_ = plan;
  // Case-sensitive literal: ICU compares code points one by one, and with
  // no surrogate in the pattern a unit-wise scan finds the same matches.
  bool direct = !options.grep && options.caseSensitive && !options.wholeWord && !hasSurrogate(options.pattern);
  const Needles needles = chooseNeedles(options);
  // Ignoring case, a literal of printable ASCII that no character outside
  // ASCII can stand in for any part of matches exactly its ASCII spellings
  // in any case, and nothing else.
  const bool printable = std::all_of(options.pattern.begin(), options.pattern.end(),
                                     [](char16_t c) { return c >= 0x20 && c < 0x7F; });
  if (!options.grep && !options.caseSensitive && !options.wholeWord && printable && needles.exact.size() == 1 &&
      needles.exact[0].size() == options.pattern.size() && needles.foldSafe[0] == needles.exact[0])
    direct = true;
  if (direct) {
    mode_ = Mode::literal;
    plan->literal = options.pattern;
    plan->literalUtf8 = utf16ToUtf8(options.pattern);
    plan->literalScanner.emplace_back(plan->literal, !options.caseSensitive);
    plan->literalByteScanner.emplace_back(plan->literalUtf8, !options.caseSensitive);
    return;
  }
  mode_ = Mode::whole;
  const MatchShape shape = matchShape(options);
  if (!shape.known || shape.minLength == 0) return;
  for (std::size_t c = 0; c < 128; ++c) plan->alphabet.member[c] = shape.ascii.test(c);
  plan->alphabet.minLength = shape.minLength;
  plan->lineConfined = shape.lineConfined;

  // Every needle lies inside a match, so its ASCII characters belong to the
  // alphabet; a needle that says otherwise means the two readings of the
  // pattern disagree, and neither is used.
  auto usable = [&](const std::vector<std::string>& list) {
    if (list.empty()) return false;
    for (const auto& needle : list) {
      if (needle.empty()) return false;
      for (char c : needle) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80 && !plan->alphabet.member[u]) return false;
      }
    }
    return true;
  };
  auto ascii = [](const std::vector<std::string>& list) {
    for (const auto& needle : list)
      for (char c : needle)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
  };
  // A needle outside ASCII never occurs in pure ASCII text: such a text
  // gets the general needles, and no stretch.
  if (usable(needles.exact) && ascii(needles.exact))
    for (const auto& n : needles.exact) plan->asciiNeedles.emplace_back(n, needles.ignoreCase);
  const auto& general = needles.ignoreCase ? needles.foldSafe : needles.exact;
  if (usable(general)) {
    for (const auto& n : general) {
      plan->unitNeedles.emplace_back(utf8ToUtf16(n), needles.ignoreCase);
      plan->byteNeedles.emplace_back(n, needles.ignoreCase);
    }
  }
  int lowerCaseLetters = 0;
  for (char c = 'a'; c <= 'z'; ++c) lowerCaseLetters += plan->alphabet.member[static_cast<unsigned char>(c)];
  plan->alphabetAlone = lowerCaseLetters <= 6 && !plan->alphabet.member[static_cast<unsigned char>(' ')];
  if (!plan->asciiNeedles.empty() || !plan->unitNeedles.empty() || plan->alphabetAlone) mode_ = Mode::stretches;
}

std::vector<SearchMatch> PreparedSearch::find(std::u16string_view text, std::int64_t limit) const {
  if (mode_ == Mode::nothing) return {};
  MatchSink sink(text, limit);
  if (mode_ == Mode::literal) {
    const auto& scanner = plan_->literalScanner.front();
    const std::size_t m = plan_->literal.size();
    for (std::size_t at = scanner.next(text, 0); at != std::u16string_view::npos; at = scanner.next(text, at + m)) {
      if (!sink.add(static_cast<std::int64_t>(at), static_cast<std::int64_t>(m))) break;
    }
    return sink.take();
  }
  const auto* needles = plan_->needles<char16_t>(false);
  BorrowedText input(text);
  WorkGuard guard;
  auto matcher = makeMatcher(*compiled_, input.ut, guard);
  if (mode_ == Mode::whole || (!needles && !plan_->alphabetAlone)) {
    collect(*matcher, sink);
    return sink.take();
  }
  // Transparent, non-anchoring bounds let ^, $, \b and look-around see the
  // text around a stretch, so the engine answers as over the whole text.
  matcher->useTransparentBounds(true);
  matcher->useAnchoringBounds(false);
  Stretches<char16_t> stretches(text, plan_->alphabet, needles);
  std::size_t start, end;
  while (!sink.full() && stretches.next(start, end)) {
    UErrorCode status = U_ZERO_ERROR;
    matcher->region(static_cast<int64_t>(start), static_cast<int64_t>(end), status);
    if (U_FAILURE(status)) throwMatchError(status);
    collect(*matcher, sink);
  }
  return sink.take();
}

namespace {

// Closes a UText however the search ends.
struct OwnedText {
  UText* ut = nullptr;
  ~OwnedText() { utext_close(ut); }
};

}  // namespace

template <typename Sink>
void PreparedSearch::findInBytes(std::string_view bytes, bool ascii, Sink& sink) const {
  UErrorCode status = U_ZERO_ERROR;
  if (mode_ == Mode::literal) {
    // Valid UTF-8 is self-synchronising: a byte match of the literal's UTF-8
    // form is a match of its characters.
    const auto& scanner = plan_->literalByteScanner.front();
    const std::size_t m = plan_->literalUtf8.size();
    LiteralScanner<char>::Pace pace;
    for (std::size_t at = scanner.next(bytes, 0, pace); at != std::string_view::npos;
         at = scanner.next(bytes, at + m, pace))
      if (!sink.addBytes(static_cast<std::int64_t>(at), static_cast<std::int64_t>(m))) break;
    return;
  }
  Stretches<char> stretches(bytes, plan_->alphabet, plan_->needles<char>(ascii));
  WorkGuard guard;
  OwnedText text;
  std::unique_ptr<icu::RegexMatcher> matcher;
  std::size_t start, end;
  if (!plan_->lineConfined) {
    // The engine over the bytes themselves, one stretch after another.
    text.ut = utext_openUTF8(nullptr, bytes.empty() ? "" : bytes.data(), static_cast<int64_t>(bytes.size()), &status);
    if (U_FAILURE(status)) throwMatchError(status);
    matcher = makeMatcher(*compiled_, text.ut, guard);
    matcher->useTransparentBounds(true);
    matcher->useAnchoringBounds(false);
    while (!sink.full() && stretches.next(start, end)) {
      matcher->region(static_cast<int64_t>(start), static_cast<int64_t>(end), status);
      if (U_FAILURE(status)) throwMatchError(status);
      collect(*matcher, sink);
    }
    return;
  }
  // Nothing in the pattern reaches past a line: each line that holds a
  // stretch is converted and searched as a text of its own, which is
  // faster for the engine than UTF-8, and whose ends look to ^, $, \b and
  // look-around just as the line feeds around it do.
  std::u16string line;
  std::size_t lineStart = 0, lineEnd = 0;
  bool haveLine = false;
  static const UChar empty[1] = {0};
  while (!sink.full() && stretches.next(start, end)) {
    // Joined stretches may span lines: take each line's part in turn.
    for (std::size_t from = start; from < end && !sink.full();) {
      if (!haveLine || from >= lineEnd + 1 || from < lineStart) {
        lineStart = from;
        while (lineStart > 0 && bytes[lineStart - 1] != '\n') --lineStart;
        const void* feed = std::memchr(bytes.data() + from, '\n', bytes.size() - from);
        lineEnd = feed ? static_cast<std::size_t>(static_cast<const char*>(feed) - bytes.data()) : bytes.size();
        line.clear();
        if (ascii) {
          line.assign(bytes.begin() + static_cast<std::ptrdiff_t>(lineStart),
                      bytes.begin() + static_cast<std::ptrdiff_t>(lineEnd));
        } else {
          appendUtf16(bytes.substr(lineStart, lineEnd - lineStart), line);
        }
        text.ut = utext_openUChars(text.ut, line.empty() ? empty : reinterpret_cast<const UChar*>(line.data()),
                                   static_cast<int64_t>(line.size()), &status);
        if (U_FAILURE(status)) throwMatchError(status);
        guard = WorkGuard{};  // each line is a search of its own
        if (!matcher) {
          matcher = makeMatcher(*compiled_, text.ut, guard);
        } else {
          matcher->reset(text.ut);
        }
        matcher->useTransparentBounds(true);
        matcher->useAnchoringBounds(false);
        haveLine = true;
      }
      const std::size_t to = std::min(end, lineEnd);
      const std::int64_t unitFrom = ascii ? static_cast<std::int64_t>(from - lineStart)
                                          : utf16Length(bytes.data(), lineStart, from);
      const std::int64_t unitTo = unitFrom + (ascii ? static_cast<std::int64_t>(to - from)
                                                    : utf16Length(bytes.data(), from, to));
      matcher->region(unitFrom, unitTo, status);
      if (U_FAILURE(status)) throwMatchError(status);
      while (matcher->find(status)) {
        const std::int64_t matchStart = matcher->start64(status);
        const std::int64_t matchEnd = matcher->end64(status);
        if (U_FAILURE(status)) break;
        if (!sink.addInLine(lineStart, line, matchStart, matchEnd - matchStart)) return;
      }
      if (U_FAILURE(status)) throwMatchError(status);
      from = to + 1;
    }
  }
}

std::optional<std::vector<SearchMatch>> PreparedSearch::findUtf8(std::string_view bytes, bool ascii,
                                                                std::int64_t limit) const {
  if (mode_ == Mode::nothing) return std::vector<SearchMatch>{};
  if (mode_ == Mode::whole) return std::nullopt;
  if (mode_ == Mode::stretches && !plan_->needles<char>(ascii) && !plan_->alphabetAlone) return std::nullopt;
  if (ascii) {
    AsciiMatchSink sink(bytes, limit);
    findInBytes(bytes, true, sink);
    return sink.take();
  }
  Utf8MatchSink sink(bytes, limit);
  findInBytes(bytes, false, sink);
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
  const auto* needles = plan_->needles<char16_t>(false);
  if (mode_ == Mode::literal && !expansion.viaEngine()) {
    // Literal matches are never empty, so this finds what the engine counts.
    const auto& scanner = plan_->literalScanner.front();
    const std::size_t m = plan_->literal.size();
    for (std::size_t at = scanner.next(text, 0); at != std::u16string_view::npos; at = scanner.next(text, at + m))
      replaceOne(static_cast<std::int64_t>(at), static_cast<std::int64_t>(at + m), nullptr);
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
    } else if (mode_ == Mode::stretches && (needles || plan_->alphabetAlone)) {
      // No match is empty, and all lie in stretches: the engine runs only
      // there, as find does.
      matcher->useTransparentBounds(true);
      matcher->useAnchoringBounds(false);
      Stretches<char16_t> stretches(text, plan_->alphabet, needles);
      std::size_t stretchStart, stretchEnd;
      while (stretches.next(stretchStart, stretchEnd)) {
        matcher->region(static_cast<int64_t>(stretchStart), static_cast<int64_t>(stretchEnd), status);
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
