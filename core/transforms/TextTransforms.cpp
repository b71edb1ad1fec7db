/*
 * Edits plain text line by line or character by character: case, quotes, blank lines, numbering,
 * duplicates, wrapping and unwanted characters. The public functions share no mutable state;
 * line-based ones cut the input into views with splitLines, work on those views and copy the
 * result into a new string, so the input must stay alive only during the call. Per-line edits go
 * through lineWise, while edits that drop or merge lines collect pieces and join them. Tests for a
 * space, quote mark or digit ask Graphemes whether the unit stands alone, so a base character with
 * a combining mark is left whole. ICU does the non-ASCII case mapping, normalization and
 * transliteration, and its failures fall back to simpler output.
 */
#include "transforms/TextTransforms.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <memory>
#include <unordered_map>

#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "transforms/Graphemes.h"

namespace qwed::TextTransforms {
namespace {

using View = std::u16string_view;

// Pieces of the text between LFs, as views into it.
std::vector<View> splitLines(View text) {
  // A final LF yields a last empty piece, so joining the pieces with LF gives the text back
  // exactly. "a\n" becomes "a" and "", and the empty text becomes one empty piece.
  std::vector<View> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t lf = text.find(u'\n', start);
    if (lf == View::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
}

// The lines without the empty piece after a final LF (never empty).
std::vector<View> contentLines(View text, bool& endedWithLf) {
  // The caller gets the final LF back as a flag and must append it again after rebuilding the
  // text. "a\nb\n" gives "a", "b" and true; "\n" gives one empty line and true.
  std::vector<View> pieces = splitLines(text);
  endedWithLf = !text.empty() && text.back() == u'\n';
  if (endedWithLf) pieces.pop_back();
  return pieces;
}

// A space character: a lone space scalar, not one a mark is attached to.
bool isSpaceAt(View s, std::size_t i) { return s[i] == u' ' && Graphemes::standsAlone(s, i); }
// Tab is a control character, always a character of its own.
bool isWhitespaceAt(View s, std::size_t i) { return s[i] == u'\t' || isSpaceAt(s, i); }
// The bounds test lets callers pass an index equal to the size, as they do for empty lines or just
// after a match. Tab and LF skip the standsAlone call because they are control characters that no
// mark can join.
bool isCharAt(View s, std::size_t i, char16_t c) {
  return i < s.size() && s[i] == c && (c == u'\t' || c == u'\n' || Graphemes::standsAlone(s, i));
}

// Counts UTF-16 units, which here equals characters because spaces and tabs are single units. A
// space carrying a combining mark ends the run.
std::size_t leadingWhitespace(View s) {
  std::size_t i = 0;
  while (i < s.size() && isWhitespaceAt(s, i)) ++i;
  return i;
}

// The shared line-wise shape: the rule applies to every line but an empty
// last one after a final LF; the number of lines never changes.
template <typename Rule>
std::u16string lineWise(View text, Rule rule) {
  // The rule must append its result to the output and must not add an LF, since the separators are
  // written here. The empty text has a single piece and is not exempt, so the rule still runs on
  // it, while in "a\n" the empty piece after the LF is skipped.
  const std::vector<View> pieces = splitLines(text);
  std::u16string out;
  out.reserve(text.size() + text.size() / 8 + 4);
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    if (k) out.push_back(u'\n');
    const bool exempt = k + 1 == pieces.size() && pieces[k].empty() && pieces.size() >= 2;
    if (exempt) continue;
    rule(pieces[k], out);
  }
  return out;
}

// The reserved size counts one separator too many, which costs little and avoids reallocation.
std::u16string join(const std::vector<View>& pieces, View separator) {
  std::size_t total = 0;
  for (const auto& p : pieces) total += p.size() + separator.size();
  std::u16string out;
  out.reserve(total);
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    if (k) out.append(separator);
    out.append(pieces[k]);
  }
  return out;
}

// Full case mapping with the root locale. ICU strings are limited to 2^31
// units, so very long texts are mapped a line at a time (a line break ends
// every case-mapping context).
std::u16string mapCase(View text, bool upper) {
  // Texts up to 2^24 units are mapped in one call. Longer ones are cut after the first LF found at
  // or beyond that distance from the start of the piece.
  constexpr std::size_t kChunk = 1u << 24;
  std::u16string out;
  out.reserve(text.size());
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.size();
    if (end - start > kChunk) {
      end = text.find(u'\n', start + kChunk);
      end = end == View::npos ? text.size() : end + 1;
      if (end - start > (1u << 29)) {  // one enormous line: cut between code points
        // Falls back to a cut without an LF, which keeps the length well inside int32_t. Stepping
        // back one unit keeps a surrogate pair together, as its halves would otherwise be mapped
        // as two lone surrogates.
        end = start + kChunk;
        if (U16_IS_TRAIL(text[end]) && U16_IS_LEAD(text[end - 1])) --end;
      }
    }
    const auto* source = reinterpret_cast<const UChar*>(text.data() + start);
    const auto length = static_cast<int32_t>(end - start);
    // Mapping can lengthen text, so there is some slack and one retry at the exact size ICU
    // reports. Twenty "ß" in upper case need 40 units but get 36 at first; the overflow gives
    // needed = 40 and the second attempt fits.
    std::u16string piece(static_cast<std::size_t>(length) + 16, u'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
      UErrorCode status = U_ZERO_ERROR;
      const int32_t needed =
          upper ? u_strToUpper(reinterpret_cast<UChar*>(piece.data()), static_cast<int32_t>(piece.size()),
                               source, length, "", &status)
                : u_strToLower(reinterpret_cast<UChar*>(piece.data()), static_cast<int32_t>(piece.size()),
                               source, length, "", &status);
      if (status == U_BUFFER_OVERFLOW_ERROR) {
        piece.assign(static_cast<std::size_t>(needed), u'\0');
        continue;
      }
      if (U_FAILURE(status)) {
        piece.assign(text.substr(start, end - start));  // leave unchanged rather than lose it
      } else {
        // Cuts off the unused slack, which would otherwise end up in the output as NUL characters.
        piece.resize(static_cast<std::size_t>(needed));
      }
      break;
    }
    out += piece;
    start = end;
  }
  return out;
}

// Handles a lone ASCII unit without calling ICU, as this runs for each letter of a text. Anything
// else gets the full mapping, which may change its length.
void appendMapped(std::u16string& out, View character, bool upper) {
  if (character.size() == 1 && character[0] < 0x80) {
    char16_t c = character[0];
    if (upper && c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    if (!upper && c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    out.push_back(c);
    return;
  }
  out += mapCase(character, upper);
}

// The character must not be empty. A surrogate pair is read as one code point, and an unpaired
// surrogate is returned as it is.
UChar32 firstScalar(View character) {
  UChar32 c;
  U16_GET(character.data(), 0, 0, character.size(), c);
  return c;
}

// Tests the Alphabetic property, which is broader than the letter categories.
bool isLetter(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_ALPHABETIC); }
// Covers every character with a numeric value, such as "½" or "²", and not only decimal digits.
bool isNumber(UChar32 c) { return u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE; }
bool isExactly(View character, char16_t c) { return character.size() == 1 && character[0] == c; }

// The first letter or number after a separator is raised and the rest of the word is lowered.
// Numbers also use up the word start, so "3D" becomes "3d". An apostrophe leaves the flag as it
// was: "don't" gives "Don't", and a leading one, as in "'tis", still lets the t be raised.
std::u16string capitalizeWords(View text) {
  std::u16string out;
  out.reserve(text.size());
  Graphemes::Walker walker(text);
  bool wordStart = true;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t end = walker.next(i);
    const View character = text.substr(i, end - i);
    const UChar32 c = firstScalar(character);
    if (isLetter(c) || isNumber(c)) {
      appendMapped(out, character, wordStart);
      wordStart = false;
    } else {
      out.append(character);
      if (!isExactly(character, u'\'') && !isExactly(character, u'\u2019')) wordStart = true;
    }
    i = end;
  }
  return out;
}

// Letters are raised while the flag is set and lowered otherwise, so "HELLO. WORLD" becomes
// "Hello. World". Spaces, quotes and brackets leave the flag alone, so it survives until the next
// letter or number.
std::u16string capitalizeSentences(View text) {
  std::u16string out;
  out.reserve(text.size());
  Graphemes::Walker walker(text);
  bool sentenceStart = true;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t end = walker.next(i);
    const View character = text.substr(i, end - i);
    const UChar32 c = firstScalar(character);
    if (isLetter(c)) {
      appendMapped(out, character, sentenceStart);
      sentenceStart = false;
    } else {
      out.append(character);
      if (isExactly(character, u'.') || isExactly(character, u'!') || isExactly(character, u'?')) {
        sentenceStart = true;
      } else if (isExactly(character, u'\n')) {
        // The current LF has already been appended, so the unit before it tells whether this LF
        // closes an empty line. A single line break therefore does not start a sentence.
        if (out.size() >= 2 && out[out.size() - 2] == u'\n') sentenceStart = true;
      } else if (isNumber(c)) {
        // A number takes the sentence start without changing: "1.5 Kg" becomes "1.5 kg", because
        // the 5 clears the flag that the point set.
        sentenceStart = false;
      }
    }
    i = end;
  }
  return out;
}

// The digits and the minus sign are ASCII, so widening each char gives the right UTF-16 unit.
std::u16string decimal(std::int64_t value) {
  const std::string s = std::to_string(value);
  return std::u16string(s.begin(), s.end());
}

// Key under which two lines count as duplicates: canonically equivalent
// strings get the same key (NFC), as string equality means here. Most lines
// are their own key (or a part of it): only keys that differ from the line
// are made, in `made`, whose strings never move.
View duplicateKey(View line, const DuplicateOptions& options, std::deque<std::u16string>& made) {
  // The returned view points either into the line or into a string in `made`, so both must outlive
  // the keys. Leading whitespace is cut off the key only; the caller still outputs the full line.
  if (options.ignoreLeadingWhitespace) line.remove_prefix(leadingWhitespace(line));
  const bool ascii = std::all_of(line.begin(), line.end(), [](char16_t c) { return c < 0x80; });
  if (ascii) {
    // ASCII text is already in NFC, so only case can make the key differ from the line. Nothing is
    // allocated when there is no capital to lower.
    if (options.caseSensitive || std::none_of(line.begin(), line.end(), [](char16_t c) { return c >= u'A' && c <= u'Z'; }))
      return line;
    std::u16string& key = made.emplace_back(line);
    for (auto& c : key)
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    return key;
  }
  std::u16string key = options.caseSensitive ? std::u16string(line) : mapCase(line, false);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status) || key.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
    return made.emplace_back(std::move(key));
  // Aliases the buffer of `key` without copying it, so `key` must not change while `source` is
  // being read.
  const icu::UnicodeString source(false, reinterpret_cast<const UChar*>(key.data()),
                                  static_cast<int32_t>(key.size()));
  if (nfc->isNormalized(source, status) && U_SUCCESS(status)) {
    // Without case mapping the key equals the line, so the view will do and the copy is dropped.
    if (options.caseSensitive) return line;
    return made.emplace_back(std::move(key));
  }
  status = U_ZERO_ERROR;
  // Brings both spellings of an accented letter to one key: "e" followed by U+0301 becomes U+00E9,
  // the same as a line that already holds U+00E9.
  const icu::UnicodeString normalized = nfc->normalize(source, status);
  if (U_FAILURE(status)) return made.emplace_back(std::move(key));
  return made.emplace_back(reinterpret_cast<const char16_t*>(normalized.getBuffer()),
                           static_cast<std::size_t>(normalized.length()));
}

// Words: pieces between runs of spaces and tabs, empty pieces dropped.
std::vector<View> wordsOf(View s) {
  // The views point into the argument, so its text must stay alive while the words are used. A
  // blank string gives no words.
  std::vector<View> words;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && isWhitespaceAt(s, i)) ++i;
    const std::size_t start = i;
    while (i < s.size() && !isWhitespaceAt(s, i)) ++i;
    if (i > start) words.push_back(s.substr(start, i - start));
  }
  return words;
}

// Fills lines greedily and measures in characters, not units. With width 10, "aaaa bbbb cc"
// reaches 4 + 1 + 4 = 9, and adding "cc" would make 12, so "cc" starts a new line. A word longer
// than the width is never split and gets a line of its own.
void wrapWords(const std::vector<View>& words, std::int64_t width, View indent,
               std::vector<std::u16string>& output) {
  // Input without words still yields one line, so the line is not lost from the output.
  if (words.empty()) {
    output.emplace_back(indent);
    return;
  }
  const std::int64_t indentLength = Graphemes::count(indent);
  std::u16string current(indent);
  current.append(words[0]);
  std::int64_t length = indentLength + Graphemes::count(words[0]);
  for (std::size_t k = 1; k < words.size(); ++k) {
    const std::int64_t wordLength = Graphemes::count(words[k]);
    if (length + 1 + wordLength <= width) {
      current.push_back(u' ');
      current.append(words[k]);
      length += 1 + wordLength;
    } else {
      output.push_back(std::move(current));
      // `current` was moved from just above; assigning the indent gives it a known value again.
      current.assign(indent);
      current.append(words[k]);
      length = indentLength + wordLength;
    }
  }
  output.push_back(std::move(current));
}

// Wider than isWhitespaceAt: it also takes other space separators, such as U+00A0 and U+3000.
bool isTrimmable(char16_t c) { return c == u'\t' || u_charType(c) == U_SPACE_SEPARATOR; }

View trimWide(View s) {
  // Tab and the space separators are all single BMP units.
  while (!s.empty() && isTrimmable(s.front())) s.remove_prefix(1);
  while (!s.empty() && isTrimmable(s.back())) s.remove_suffix(1);
  return s;
}

// --- gremlins ---

const std::unordered_map<UChar32, std::u16string>& asciiOverrides() {
  // These are consulted before the transliterator, so their values win: U+2014 gives "--" whatever
  // ICU would produce.
  static const std::unordered_map<UChar32, std::u16string> table{
      {0x2018, u"'"}, {0x2019, u"'"},   {0x201A, u"'"},   {0x201B, u"'"},  {0x201C, u"\""},
      {0x201D, u"\""}, {0x201E, u"\""}, {0x2013, u"-"},   {0x2014, u"--"}, {0x2026, u"..."},
      {0x00A0, u" "}, {0x2022, u"*"},   {0x00AB, u"<<"},  {0x00BB, u">>"}};
  return table;
}

// Transliterators are not to be shared between threads: one is built once
// and each zapGremlins call that needs it works on its own clone.
const icu::Transliterator* latinAsciiPrototype() {
  // The static initializer runs once, even with several threads calling. A failure is remembered
  // as null and not tried again, and a successful instance lives until the process ends.
  static const icu::Transliterator* prototype = [] {
    UErrorCode status = U_ZERO_ERROR;
    icu::Transliterator* t = icu::Transliterator::createInstance(
        icu::UnicodeString(u"Any-Latin; Latin-ASCII"), UTRANS_FORWARD, status);
    return U_SUCCESS(status) ? t : nullptr;
  }();
  return prototype;
}

// Finds ASCII spellings for single code points during one zapGremlins call. Fixed overrides come
// first, then the cache, then ICU; an empty result tells the caller to write a code instead.
class AsciiEquivalents {
 public:
  std::optional<std::u16string> lookup(UChar32 c) {
    const auto& overrides = asciiOverrides();
    if (auto it = overrides.find(c); it != overrides.end()) return it->second;
    if (auto it = cache_.find(c); it != cache_.end()) return it->second;
    std::optional<std::u16string> result = transliterate(c);
    // Failures are cached too, so a repeated character without an equivalent is transliterated
    // only once.
    cache_.emplace(c, result);
    return result;
  }

 private:
  std::optional<std::u16string> transliterate(UChar32 c) {
    // The clone is made on first use, so texts that need no transliteration do not pay for it.
    if (!transliterator_) {
      const icu::Transliterator* proto = latinAsciiPrototype();
      if (!proto) return std::nullopt;
      transliterator_.reset(proto->clone());
      if (!transliterator_) return std::nullopt;
    }
    icu::UnicodeString s(c);
    transliterator_->transliterate(s);
    if (s.isEmpty()) return std::nullopt;
    std::u16string out(reinterpret_cast<const char16_t*>(s.getBuffer()), static_cast<std::size_t>(s.length()));
    // The whole result must be ASCII without control characters below 0x20. A character that ICU
    // leaves unchanged or converts only in part counts as having no equivalent.
    for (char16_t u : out)
      if (u < 0x20 || u > 0x7F) return std::nullopt;
    return out;
  }

  std::unique_ptr<icu::Transliterator> transliterator_;
  std::unordered_map<UChar32, std::optional<std::u16string>> cache_;
};

// Tab, LF and CR are kept whatever the options say, so the line structure survives. The ranges do
// not overlap: 0x80 to 0x9F falls under nonASCII, not controlCharacters.
bool isGremlin(UChar32 c, const GremlinOptions& o) {
  if (c == 0x09 || c == 0x0A || c == 0x0D) return false;
  if (c == 0) return o.nulls;
  if ((c >= 0x01 && c <= 0x1F) || c == 0x7F) return o.controlCharacters;
  if (c > 0x7F) return o.nonASCII;
  return false;
}

// Values up to 0xFF get two digits, larger ones braces: 7 becomes "\0x07" and U+2014 becomes
// "\0x{2014}".
std::u16string codeFor(UChar32 c) {
  static const char hex[] = "0123456789ABCDEF";
  std::u16string out = u"\\0x";
  if (c <= 0xFF) {
    out.push_back(static_cast<char16_t>(hex[(c >> 4) & 0xF]));
    out.push_back(static_cast<char16_t>(hex[c & 0xF]));
    return out;
  }
  std::u16string digits;
  // The lowest hex digit comes out first, hence the insertion at the front.
  for (UChar32 v = c; v; v >>= 4) digits.insert(digits.begin(), static_cast<char16_t>(hex[v & 0xF]));
  out += u"{" + digits + u"}";
  return out;
}

}  // namespace

// Matching is exact, capitals included. The names must stay in step with toString so that a value
// survives the round trip.
std::optional<Case> caseFromString(std::string_view raw) {
  if (raw == "upper") return Case::upper;
  if (raw == "lower") return Case::lower;
  if (raw == "words") return Case::words;
  if (raw == "sentences") return Case::sentences;
  return std::nullopt;
}

std::string_view toString(Case value) {
  switch (value) {
    case Case::upper: return "upper";
    case Case::lower: return "lower";
    case Case::words: return "words";
    case Case::sentences: return "sentences";
  }
  // Reached only by a value outside the enumerators, for instance one cast from an integer.
  return "upper";
}

std::u16string changeCase(View text, Case to) {
  switch (to) {
    case Case::upper: return mapCase(text, true);
    case Case::lower: return mapCase(text, false);
    case Case::words: return capitalizeWords(text);
    case Case::sentences: return capitalizeSentences(text);
  }
  return std::u16string(text);
}

// Each replaced unit becomes exactly one unit, so length and offsets stay the same. Primes and
// angle quotes are converted as well.
std::u16string straightenQuotes(View text) {
  std::u16string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    switch (c) {
      case 0x2018: case 0x2019: case 0x201A: case 0x201B: case 0x2032: case 0x2039: case 0x203A:
        out.push_back(u'\'');
        break;
      case 0x201C: case 0x201D: case 0x201E: case 0x201F: case 0x2033: case 0x00AB: case 0x00BB:
        out.push_back(u'"');
        break;
      default:
        out.push_back(c);  // all replaced scalars are single units; the rest is copied as is
    }
  }
  return out;
}

// A line that is already quoted gets no extra space: "a" becomes "> a", and that becomes ">> a".
std::u16string increaseQuoteLevel(View text) {
  return lineWise(text, [](View line, std::u16string& out) {
    out.append(isCharAt(line, 0, u'>') ? u">" : u"> ");
    out.append(line);
  });
}

// Takes off one ">" and at most one space after it, which undoes increaseQuoteLevel: ">> a" gives
// "> a", then "a".
std::u16string decreaseQuoteLevel(View text) {
  return lineWise(text, [](View line, std::u16string& out) {
    if (!isCharAt(line, 0, u'>')) {
      out.append(line);
      return;
    }
    std::size_t i = 1;
    if (isCharAt(line, 1, u' ')) i = 2;
    out.append(line.substr(i));
  });
}

// `rest` moves only past a ">" that was found, so whitespace is dropped only in front of a mark
// and an unquoted line keeps its indent. In "> > hi" it goes 0, 1, 3, and the last space makes it
// 4, leaving "hi".
std::u16string stripQuotes(View text) {
  return lineWise(text, [](View line, std::u16string& out) {
    std::size_t rest = 0;  // where the remaining text starts
    bool removed = false;
    while (true) {
      std::size_t i = rest;
      while (i < line.size() && isWhitespaceAt(line, i)) ++i;
      if (!isCharAt(line, i, u'>')) break;
      rest = i + 1;
      removed = true;
    }
    // Only one space belongs to the mark; further ones are the indent of the quoted text.
    if (removed && isCharAt(line, rest, u' ')) ++rest;
    out.append(line.substr(rest));
  });
}

std::u16string stripTrailingWhitespace(View text) {
  return lineWise(text, [](View line, std::u16string& out) {
    std::size_t end = line.size();
    while (end > 0 && isWhitespaceAt(line, end - 1)) --end;
    out.append(line.substr(0, end));
  });
}

// The empty piece after a final LF is dropped with the blank lines, so that LF is added again at
// the end. "a\n\nb\n" gives "a\nb\n", and a text of blank lines alone gives the empty text.
std::u16string removeBlankLines(View text) {
  const bool endedWithLf = !text.empty() && text.back() == u'\n';
  std::vector<View> kept;
  for (View line : splitLines(text))
    if (!isBlank(line)) kept.push_back(line);
  std::u16string out = join(kept, u"\n");
  if (endedWithLf && !kept.empty()) out.push_back(u'\n');
  return out;
}

std::vector<std::u16string> lines(View text) {
  std::vector<std::u16string> out;
  for (View piece : splitLines(text)) out.emplace_back(piece);
  return out;
}

bool isBlank(View line) {
  // Only spaces and tabs: with nothing else present, no mark can attach to
  // a space, so unit-wise is character-wise here.
  return std::all_of(line.begin(), line.end(), [](char16_t c) { return c == u' ' || c == u'\t'; });
}

std::u16string addLineNumbers(View text, const LineNumberOptions& options) {
  bool endedWithLf = false;
  const std::vector<View> content = contentLines(text, endedWithLf);
  // The 128-bit type holds the product of any line count and 64-bit step, so the range test itself
  // cannot overflow. There is at least one line, even for the empty text, so count - 1 is not
  // negative.
  const auto count = static_cast<__int128>(content.size());
  const __int128 first = options.start;
  const __int128 last = first + (count - 1) * static_cast<__int128>(options.step);
  // Numbers run monotonically, so checking the last one covers them all.
  if (last > std::numeric_limits<std::int64_t>::max() || last < std::numeric_limits<std::int64_t>::min())
    return std::u16string(text);
  // The longest number is at one of the two ends, also when the sequence crosses zero. Starting at
  // 8 with step 1, three lines end at 10, so the width is 2 and 8 is padded to " 8".
  const std::size_t width =
      std::max(decimal(options.start).size(), decimal(static_cast<std::int64_t>(last)).size());
  std::u16string out;
  out.reserve(text.size() + content.size() * (width + 2));
  std::int64_t number = options.start;
  for (std::size_t k = 0; k < content.size(); ++k) {
    if (k) {
      out.push_back(u'\n');
      number += options.step;  // stays between first and last, checked above
    }
    const std::u16string digits = decimal(number);
    if (options.rightJustify && digits.size() < width) out.append(width - digits.size(), u' ');
    out += digits;
    if (options.trailingSpace) out.push_back(u' ');
    out.append(content[k]);
  }
  if (endedWithLf) out.push_back(u'\n');
  return out;
}

// Removes leading spaces, the digits and one space or tab. "  12   x" becomes "  x", which keeps
// the line's own indent, and a line without a number keeps its leading spaces.
std::u16string removeLineNumbers(View text) {
  return lineWise(text, [](View line, std::u16string& out) {
    std::size_t i = 0;
    while (i < line.size() && isSpaceAt(line, i)) ++i;
    const std::size_t digitsStart = i;
    // A digit carrying a mark (a keycap, say) is another character, not a digit.
    while (i < line.size() && line[i] >= u'0' && line[i] <= u'9' && Graphemes::standsAlone(line, i)) ++i;
    if (i == digitsStart) {
      out.append(line);
      return;
    }
    if (i < line.size() && (line[i] == u'\t' || isSpaceAt(line, i))) ++i;
    out.append(line.substr(i));
  });
}

DuplicateResult processDuplicateLines(View text, const DuplicateOptions& options) {
  bool endedWithLf = false;
  const std::vector<View> content = contentLines(text, endedWithLf);
  // One pass makes each line's key and gives it a group number (one per
  // distinct key) through an open-addressing table; the second pass works
  // on group numbers alone. Linear in the number of lines.
  std::deque<std::u16string> made;
  std::vector<View> keys;
  keys.reserve(content.size());
  std::vector<std::uint32_t> groupOf(content.size());
  std::vector<std::size_t> groupSize;
  // The power of two lets a mask replace the modulo, and at least twice as many slots as lines
  // means an empty one always ends the probing.
  std::size_t capacity = 16;
  while (capacity < content.size() * 2) capacity <<= 1;
  std::vector<std::uint32_t> table(capacity, UINT32_MAX);  // line index of the group's first key
  const std::hash<View> hasher;
  for (std::size_t k = 0; k < content.size(); ++k) {
    keys.push_back(duplicateKey(content[k], options, made));
    const View key = keys.back();
    std::size_t slot = hasher(key) & (capacity - 1);
    while (true) {
      const std::uint32_t first = table[slot];
      if (first == UINT32_MAX) {
        table[slot] = static_cast<std::uint32_t>(k);
        groupOf[k] = static_cast<std::uint32_t>(groupSize.size());
        groupSize.push_back(1);
        break;
      }
      // Compares the full keys, because different keys can land on the same slot; on a mismatch
      // the probe moves to the next one.
      if (keys[first] == key) {
        groupOf[k] = groupOf[first];
        ++groupSize[groupOf[k]];
        break;
      }
      slot = (slot + 1) & (capacity - 1);
    }
  }
  DuplicateResult result;
  std::vector<View> remaining;
  remaining.reserve(content.size());
  std::vector<bool> seen(groupSize.size(), false);
  for (std::size_t k = 0; k < content.size(); ++k) {
    const std::uint32_t group = groupOf[k];
    const std::size_t count = groupSize[group];
    bool duplicate;
    // For lines a, b, a, leaveOne keeps a, b and reports the second a. Without it every line of a
    // repeated group goes, so b remains and both a's are reported.
    if (options.leaveOne) {
      duplicate = seen[group];
      seen[group] = true;
    } else {
      duplicate = count > 1;
    }
    if (duplicate) {
      result.duplicates.emplace_back(content[k]);
    } else {
      remaining.push_back(content[k]);
    }
    // Independent of leaveOne: a line is unique when its key occurs once, so a repeated line that
    // was kept is not listed here.
    if (count == 1) result.unique.emplace_back(content[k]);
  }
  result.remaining = join(remaining, u"\n");
  if (endedWithLf && !remaining.empty()) result.remaining.push_back(u'\n');
  return result;
}

std::u16string hardWrap(View text, const HardWrapOptions& options) {
  const std::int64_t width = std::max<std::int64_t>(options.width, 10);
  std::vector<std::u16string> output;
  std::vector<View> paragraph;
  auto flush = [&] {
    if (paragraph.empty()) return;
    const View first = paragraph.front();
    // The first line's indent is used for the whole paragraph; the indents of later lines vanish
    // when the text is split into words.
    const View indent = first.substr(0, leadingWhitespace(first));
    // Must live until wrapWords returns, since the words are views into it.
    const std::u16string joined = join(paragraph, u" ");
    wrapWords(wordsOf(joined), width, indent, output);
    paragraph.clear();
  };
  for (View line : splitLines(text)) {
    if (options.fillParagraphs) {
      if (isBlank(line)) {
        flush();
        output.emplace_back(line);
      } else {
        paragraph.push_back(line);
      }
      continue;
    }
    // A line that fits is copied with its inner spacing intact. Only longer lines are rebuilt from
    // words, which reduces runs of spaces to one.
    if (Graphemes::count(line) <= width) {
      output.emplace_back(line);
    } else {
      wrapWords(wordsOf(line), width, line.substr(0, leadingWhitespace(line)), output);
    }
  }
  flush();
  // Views are taken only once `output` is complete, because its growth could move the strings they
  // point to.
  std::vector<View> views(output.begin(), output.end());
  return join(views, u"\n");
}

// Joins each run of non-blank lines into one line and keeps the blank lines between them: "
// a\nb\n\nc" becomes "  a b\n\nc".
std::u16string removeLineBreaks(View text) {
  std::vector<std::u16string> output;
  std::vector<View> paragraph;
  auto flush = [&] {
    if (paragraph.empty()) return;
    const View first = paragraph.front();
    std::u16string line(first.substr(0, leadingWhitespace(first)));
    bool any = false;
    for (View piece : paragraph) {
      const View trimmed = trimWide(piece);
      // A line holding only U+00A0, say, is not blank by isBlank but trims to nothing; skipping it
      // avoids a double space.
      if (trimmed.empty()) continue;
      if (any) line.push_back(u' ');
      line.append(trimmed);
      any = true;
    }
    output.push_back(std::move(line));
    paragraph.clear();
  };
  for (View line : splitLines(text)) {
    if (isBlank(line)) {
      flush();
      output.emplace_back(line);
    } else {
      paragraph.push_back(line);
    }
  }
  flush();
  std::vector<View> views(output.begin(), output.end());
  return join(views, u"\n");
}

// The strings must match those of toString below. The enumerator has an underscore because
// `delete` is a keyword.
std::optional<GremlinOptions::Action> gremlinActionFromString(std::string_view raw) {
  if (raw == "delete") return GremlinOptions::Action::delete_;
  if (raw == "replaceWithCode") return GremlinOptions::Action::replaceWithCode;
  if (raw == "replaceWithCharacter") return GremlinOptions::Action::replaceWithCharacter;
  return std::nullopt;
}

std::string_view toString(GremlinOptions::Action value) {
  switch (value) {
    case GremlinOptions::Action::delete_: return "delete";
    case GremlinOptions::Action::replaceWithCode: return "replaceWithCode";
    case GremlinOptions::Action::replaceWithCharacter: return "replaceWithCharacter";
  }
  return "delete";
}

// Works on code points, not on whole characters, so a combining mark can be replaced while its
// base stays. Inserted text is not scanned again, and `count` rises once per match, deletions
// included.
ZapResult zapGremlins(View text, const GremlinOptions& options) {
  ZapResult result;
  if (text.empty()) return result;
  result.text.reserve(text.size());
  AsciiEquivalents equivalents;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    UChar32 c;
    U16_NEXT(text.data(), i, text.size(), c);  // an unpaired surrogate comes back as itself
    if (!isGremlin(c, options)) {
      result.text.append(text.substr(start, i - start));
      continue;
    }
    ++result.count;
    switch (options.action) {
      case GremlinOptions::Action::delete_:
        break;
      case GremlinOptions::Action::replaceWithCharacter:
        result.text += options.replacement;
        break;
      case GremlinOptions::Action::replaceWithCode:
        // ASCII controls have no equivalent to look up and go straight to codeFor. With
        // equivalents on, "a—b" becomes "a--b"; with them off, "a\0x{2014}b".
        if (c > 0x7F && options.useASCIIEquivalents) {
          if (auto equivalent = equivalents.lookup(c)) {
            result.text += *equivalent;
            // Leaves the switch, not just the if, so the code is not written after the equivalent.
            break;
          }
        }
        result.text += codeFor(c);
        break;
    }
  }
  return result;
}

}  // namespace qwed::TextTransforms
