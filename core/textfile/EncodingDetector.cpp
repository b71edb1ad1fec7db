#include "textfile/EncodingDetector.h"

#include <uchardet.h>
#include <unicode/uchar.h>
#include <unicode/ucsdet.h>
#include <unicode/uenum.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "textfile/Charsets.h"
#include "textfile/FrequentHanzi.h"
#include "TraditionalHanzi.inc"
#include "LetterStatistics.inc"

namespace qwed::EncodingDetector {
namespace {

constexpr size_t kSampleSize = 64 * 1024;

// What a reading in an encoding other than Windows-1252 and Mac OS Roman must
// score above them to win: about one well-placed character's worth, and a
// tenth of what the better of them scores. Texts that are really in another
// encoding win by far more; a symbol or two that happens to read as a letter
// elsewhere does not, nor do Western texts whose accented letters are letters
// in a Central European code page too.
constexpr long kOtherEncodingCost = 3;
constexpr long kOtherEncodingShare = 10;

bool isPreferred(EncodingId id) { return id == Encodings::windowsCP1252 || id == Encodings::macOSRoman; }

// The part of the input the statistics look at: the start, or, when the first
// non-ASCII byte comes late, the stretch around it.
std::string_view sampleOf(std::string_view bytes) {
    if (bytes.size() <= kSampleSize) return bytes;
    size_t first = 0;
    while (first < bytes.size() && static_cast<unsigned char>(bytes[first]) < 0x80) ++first;
    if (first + kSampleSize / 2 < kSampleSize || first == bytes.size()) return bytes.substr(0, kSampleSize);
    const size_t start = std::min(first - 1024, bytes.size() - kSampleSize);
    return bytes.substr(start, kSampleSize);
}

bool isWestern(EncodingId id) {
    using namespace Encodings;
    return id == windowsCP1252 || id == isoLatin1 || id == macOSRoman || id == isoLatin9 || id == ascii ||
           id == utf8;
}

bool isUnicode(EncodingId id) {
    using namespace Encodings;
    return id == utf8 || id == utf16 || id == utf16BigEndian || id == utf16LittleEndian || id == utf32 ||
           id == utf32BigEndian || id == utf32LittleEndian;
}

std::optional<EncodingId> uchardetGuess(std::string_view sample) {
    uchardet_t ud = uchardet_new();
    if (!ud) return std::nullopt;
    std::optional<EncodingId> id;
    if (uchardet_handle_data(ud, sample.data(), sample.size()) == 0) {
        uchardet_data_end(ud);
        const char* name = uchardet_get_charset(ud);
        if (name && *name) id = Encodings::fromCharsetName(name);
    }
    uchardet_delete(ud);
    return id;
}

struct IcuGuess {
    EncodingId id;
    int confidence;
};

std::vector<IcuGuess> icuGuesses(std::string_view sample) {
    std::vector<IcuGuess> out;
    UErrorCode status = U_ZERO_ERROR;
    UCharsetDetector* csd = ucsdet_open(&status);
    if (U_FAILURE(status)) return out;
    ucsdet_setText(csd, sample.data(), static_cast<int32_t>(sample.size()), &status);
    int32_t count = 0;
    const UCharsetMatch** matches = ucsdet_detectAll(csd, &count, &status);
    if (U_SUCCESS(status)) {
        for (int32_t i = 0; i < count; ++i) {
            UErrorCode s = U_ZERO_ERROR;
            const char* name = ucsdet_getName(matches[i], &s);
            const int conf = ucsdet_getConfidence(matches[i], &s);
            if (U_FAILURE(s) || !name) continue;
            if (auto id = Encodings::fromCharsetName(name)) out.push_back({*id, conf});
        }
    }
    ucsdet_close(csd);
    return out;
}

// --- Binary and BOM-less UTF-16 -------------------------------------------

enum class Shape { text, binary, utf16LE, utf16BE };

Shape shapeOf(std::string_view sample) {
    size_t zeroEven = 0, zeroOdd = 0, controls = 0;
    for (size_t i = 0; i < sample.size(); ++i) {
        const auto b = static_cast<unsigned char>(sample[i]);
        if (b == 0) {
            (i % 2 ? zeroOdd : zeroEven) += 1;
        } else if (b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f' && b != '\v' && b != 0x1B) {
            ++controls;
        }
    }
    const size_t pairs = sample.size() / 2;
    if (pairs >= 2) {
        if (zeroOdd * 10 >= pairs * 3 && zeroEven * 20 <= zeroOdd) return Shape::utf16LE;
        if (zeroEven * 10 >= pairs * 3 && zeroOdd * 20 <= zeroEven) return Shape::utf16BE;
    }
    // A stray zero byte or a few control characters happen in text files
    // (a pasted escape, a truncated write); binary data has them throughout.
    const size_t stray = zeroEven + zeroOdd + controls;
    if (stray * 50 > sample.size() && (stray > 4 || stray * 8 > sample.size())) return Shape::binary;
    return Shape::text;
}

// Binary data read as UTF-16 gives control characters.
bool mostlyControls(std::u16string_view text) {
    size_t controls = 0;
    const size_t n = std::min(text.size(), kSampleSize);
    for (size_t i = 0; i < n; ++i) {
        const char16_t c = text[i];
        controls += (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || c == 0xFFFE || c == 0xFFFF;
    }
    return controls * 100 > n;
}

// --- Scoring a reading -----------------------------------------------------
//
// Each non-ASCII character of a reading earns or loses points for how much it
// looks like real writing: letters inside words of one script and one case,
// ideographs next to ideographs, punctuation where punctuation goes. A wrong
// reading breaks these patterns: "caf" + "È", "Bonjoъr", "ÈÍÑ", "пРИВЕТ",
// an ideograph glued between Latin letters.

enum class Cls : unsigned char { other, control, latin, cyrillic, greek, cjk, halfwidthKana, letter, mark };

bool isCJKCode(UChar32 c) {
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xA960 && c <= 0xA97F) ||
           (c >= 0xAC00 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF01 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFF);
}

Cls classify(UChar32 c) {
    if (c < 0x80) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return Cls::latin;
        return Cls::other;
    }
    if (u_iscntrl(c) || (c >= 0xE000 && c <= 0xF8FF) || u_charType(c) == U_UNASSIGNED) return Cls::control;
    if (c >= 0xFF61 && c <= 0xFF9F) return Cls::halfwidthKana;
    if (isCJKCode(c)) return Cls::cjk;
    // Letters to Unicode, symbols in use: they follow numbers ("1º", "5 µs").
    if (c == 0xAA || c == 0xBA || c == 0xB5) return Cls::mark;
    if (u_isalpha(c)) {
        UErrorCode s = U_ZERO_ERROR;
        switch (uscript_getScript(c, &s)) {
        case USCRIPT_LATIN: return Cls::latin;
        case USCRIPT_CYRILLIC: return Cls::cyrillic;
        case USCRIPT_GREEK: return Cls::greek;
        default: return Cls::letter;
        }
    }
    return Cls::mark;
}

// ICU's case properties, looked up in a table for the alphabets the legacy
// encodings write (the scoring asks for them several times a letter).
constexpr UChar32 kCaseTableSize = 0x600;
enum CaseFlag : unsigned char { upperCase = 1, lowerCase = 2, cased = 4 };

[[gnu::noinline]] std::array<unsigned char, kCaseTableSize> buildCaseTable() {
    std::array<unsigned char, kCaseTableSize> flags{};
    for (UChar32 c = 0; c < kCaseTableSize; ++c)
        flags[c] = (u_isupper(c) ? upperCase : 0) | (u_islower(c) ? lowerCase : 0) |
                   (u_hasBinaryProperty(c, UCHAR_CASED) ? cased : 0);
    return flags;
}
const std::array<unsigned char, kCaseTableSize>& caseTable() {
    static const auto flags = buildCaseTable();
    return flags;
}
bool isUpper(UChar32 c) { return c < kCaseTableSize ? caseTable()[c] & upperCase : u_isupper(c); }
bool isLower(UChar32 c) { return c < kCaseTableSize ? caseTable()[c] & lowerCase : u_islower(c); }
bool isCased(UChar32 c) { return c < kCaseTableSize ? caseTable()[c] & cased : u_hasBinaryProperty(c, UCHAR_CASED); }

bool isLetterCls(Cls c) {
    return c == Cls::latin || c == Cls::cyrillic || c == Cls::greek || c == Cls::letter;
}

bool isBlank(UChar32 c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == 0xA0; }
bool isDigit(UChar32 c) { return c >= '0' && c <= '9'; }

// Length of the run of letters ending just before `i` (going left) or starting
// just after it (going right).
template <typename Classes>
size_t letterRun(const Classes& cls, size_t i, int direction) {
    size_t n = 0;
    for (size_t j = i + direction; j < cls.size() && isLetterCls(cls[j]); j += direction) ++n;
    return n;
}

template <typename CodePoints>
bool endsWithLL(const CodePoints& cps, size_t i) {
    return i >= 2 && (cps[i - 1] | 0x20) == 'l' && (cps[i - 2] | 0x20) == 'l';
}

// Where apostrophes stand inside words: after elided short words (l’, d’,
// qu’, dell’) and before the English endings (’s, ’t, ’re, ’ll, ’ve, ’d, ’m).
template <typename CodePoints, typename Classes>
bool typicalApostrophe(const CodePoints& cps, const Classes& cls, size_t i) {
    if (letterRun(cls, i, -1) <= 2 || endsWithLL(cps, i)) return true;
    const size_t after = letterRun(cls, i, 1);
    auto lower = [&](size_t k) { return i + k < cps.size() ? (cps[i + k] | 0x20) : 0; };
    if (after == 1) return lower(1) == 's' || lower(1) == 't' || lower(1) == 'd' || lower(1) == 'm';
    if (after == 2)
        return (lower(1) == 'r' && lower(2) == 'e') || (lower(1) == 'l' && lower(2) == 'l') ||
               (lower(1) == 'v' && lower(2) == 'e');
    return false;
}

// Whether a sentence starts at `i`: nothing but spaces since the start of the
// text or since a full stop, question or exclamation mark.
template <typename CodePoints>
bool startsSentence(const CodePoints& cps, size_t i) {
    size_t j = i;
    while (j > 1 && (cps[j - 1] == ' ' || cps[j - 1] == '\n' || cps[j - 1] == '\t')) --j;
    if (j <= 1) return true;
    const UChar32 p = cps[j - 1];
    return j < i && (p == '.' || p == '!' || p == '?');
}

bool isCommonMark(UChar32 c) {
    switch (c) {
    case 0xA0: case 0xA1: case 0xA2: case 0xA3: case 0xA5: case 0xA7: case 0xA9: case 0xAE:
    case 0xB0: case 0xB1: case 0xB2: case 0xB3: case 0xB5: case 0xB9: case 0xBC: case 0xBD:
    case 0xBE: case 0xBF: case 0xD7: case 0xAA: case 0xBA: case 0x2116:
    case 0x2013: case 0x2014: case 0x2022: case 0x2026: case 0x20AC: case 0x2122:
    case 0x201C: case 0x201D: case 0x2018: case 0x2019: case 0xAB: case 0xBB: case 0x201E:
        return true;
    default:
        return false;
    }
}

// Whether only blanks stand between `i` and the start of its line.
template <typename CodePoints>
bool startsLine(const CodePoints& cps, size_t i) {
    size_t j = i;
    while (j > 0 && (cps[j - 1] == ' ' || cps[j - 1] == '\t')) --j;
    return j == 0 || cps[j - 1] == '\n' || cps[j - 1] == '\r';
}

// The letters that are words on their own in the languages written with the
// legacy encodings (à, é, è; Icelandic á, í; Norwegian å; Hungarian ő;
// Russian, Ukrainian, Belarusian and Bulgarian в, и, с, у, я, і, ў...; Greek
// ο, η, ή). Any other letter standing alone is most likely a symbol read in
// the wrong encoding.
bool isOneLetterWord(UChar32 c) {
    switch (u_tolower(c)) {
    case 0xE0: case 0xE1: case 0xE8: case 0xE9: case 0xED: case 0xE5: case 0x151: case 0x12F:
    case 0x430: case 0x432: case 0x437: case 0x438: case 0x439: case 0x43A: case 0x43E: case 0x441:
    case 0x443: case 0x44F: case 0x454: case 0x456: case 0x45E:
    case 0x3BF: case 0x3B7: case 0x3AE: case 0x3C9:
        return true;
    default:
        return false;
    }
}

// Letters that make a word alone in the languages of Latin text: a, I, o, e,
// y ("a—I think", "ignored—e.g.").
bool isShortWord(UChar32 c) {
    return c == 'a' || c == 'A' || c == 'I' || c == 'i' || c == 'o' || c == 'O' || c == 'e' || c == 'y';
}

// How well a symbol or punctuation mark fits where it stands. Each has its
// places: a degree sign after a number, quotes against a word on the side
// they close, an apostrophe inside a word, a dash between spaces or numbers,
// a bullet starting a line, a currency sign next to an amount. There it is
// the strongest evidence a few non-ASCII bytes can give; elsewhere it says
// little, and glued between two letters it is a misreading.
template <typename CodePoints, typename Classes>
int markScore(const CodePoints& cps, const Classes& cls, size_t i) {
    const UChar32 c = cps[i], p = cps[i - 1], q = cps[i + 1];
    const UChar32 p2 = i >= 2 ? cps[i - 2] : ' ', q2 = i + 2 < cps.size() ? cps[i + 2] : ' ';
    const bool letterBefore = isLetterCls(cls[i - 1]) || cls[i - 1] == Cls::cjk;
    const bool letterAfter = isLetterCls(cls[i + 1]) || cls[i + 1] == Cls::cjk;
    const bool digitBefore = isDigit(p), digitAfter = isDigit(q);
    const bool wordBefore = letterBefore || digitBefore, wordAfter = letterAfter || digitAfter;
    const bool between = wordBefore && wordAfter;
    const bool spaceBefore = isBlank(p), spaceAfter = isBlank(q);
    // A number one space away on the same line: "20 °C", "5 €", "± 2".
    const bool numberBefore = digitBefore || ((p == ' ' || p == 0xA0) && isDigit(p2));
    const bool numberAfter = digitAfter || ((q == ' ' || q == 0xA0) && isDigit(q2));
    const bool closesAfter = p == '.' || p == ',' || p == '!' || p == '?' || p == ')';
    // Only apostrophes, dashes and a few joiners stand between two letters.
    const bool joinsLetters = c == 0x2019 || c == 0xB4 || c == 0x2018 || c == 0x2013 || c == 0x2014 ||
                              c == 0xB7 || c == 0xAD || c == 0xA0;
    if (letterBefore && letterAfter && !joinsLetters) return -3;
    switch (c) {
    case 0x2019:  // apostrophe and closing single quote
        if (letterBefore && letterAfter) return typicalApostrophe(cps, cls, i) ? 3 : 1;
        if (wordBefore || closesAfter) return 2;
        return letterAfter ? 1 : 0;
    case 0xB4:  // an acute accent typed for an apostrophe
        if (letterBefore && letterAfter) return typicalApostrophe(cps, cls, i) ? 1 : 0;
        return between ? -3 : -1;
    case 0x2018:
        if (wordAfter && !wordBefore) return 3;
        return wordBefore && !wordAfter ? 1 : 0;
    case 0x201C:
        if (wordAfter && !wordBefore) return 3;
        if (wordBefore && !wordAfter) return 2;  // closes German quotations
        return between ? -3 : 0;
    case 0x201D:
        if ((wordBefore || closesAfter) && !wordAfter) return 3;
        if (wordAfter && !wordBefore) return 2;  // opens Swedish and Finnish ones
        return between ? -3 : 0;
    case 0x201E:
        if (wordAfter && !wordBefore) return 3;
        return between ? -3 : -1;
    case 0xAB:
    case 0xBB:
        if (between) return -3;
        return wordBefore || wordAfter || spaceBefore || spaceAfter ? 2 : 1;
    case 0x2039:
    case 0x203A:
        if (between) return -3;
        return wordBefore != wordAfter ? 1 : -1;
    case 0x2013:
    case 0x2014:
        if (spaceBefore && spaceAfter) return 3;
        if (digitBefore && digitAfter) return c == 0x2013 ? 3 : 1;
        if (letterBefore && letterAfter) {
            // Dashes join words ("ignored—e.g.", "Paris–Rome"), not pieces
            // of one ("informaci—n", "G—mez").
            const size_t left = letterRun(cls, i, -1), right = letterRun(cls, i, 1);
            auto word = [&](size_t run, UChar32 letter) { return run >= 2 || isShortWord(letter); };
            const bool joinsWords = std::max(left, right) >= 3 && word(left, p) && word(right, q) &&
                                    (c == 0x2014 || std::min(left, right) >= 2);
            return joinsWords ? 2 : -1;
        }
        if (spaceAfter && startsLine(cps, i)) return 2;
        return 0;
    case 0x2026:
        if (between) return -2;
        return (wordBefore || closesAfter) && !wordAfter ? 3 : 1;
    case 0x2022:
        if (spaceAfter && startsLine(cps, i)) return 3;
        if (spaceAfter) return spaceBefore ? 2 : 1;
        return -1;
    case 0xB7:  // middle dot: inside Catalan words, or between items
        return (letterBefore && letterAfter) || (spaceBefore && spaceAfter) ? 2 : 0;
    case 0xB0:
        if (digitBefore) return 3;
        if (numberBefore) return 2;
        if ((p == 'N' || p == 'n') && !u_isalpha(p2)) return 2;  // numéro
        return -1;
    case 0xB1:
        if (numberAfter) return 3;
        return spaceBefore && spaceAfter ? 1 : -1;
    case 0xA9:
        if (between) return -3;
        return (spaceBefore || p == '(') && (spaceAfter || digitAfter) ? 2 : 1;
    case 0xAE:
        if (between) return -3;
        return wordBefore || p == ')' ? 3 : 1;
    case 0x2122:
        return (wordBefore || p == ')') && !letterAfter ? 3 : -1;
    case 0x20AC:
    case 0xA3:
    case 0xA5:
    case 0xA2:
        if (numberBefore || numberAfter) return 3;
        return between ? -3 : -1;
    case 0xA7:
    case 0xB6:
        if (letterBefore) return -2;
        return spaceAfter || digitAfter ? 2 : 0;
    case 0xD7:
    case 0xF7:
        return (digitBefore || spaceBefore) && (digitAfter || spaceAfter) ? 2 : -1;
    case 0xBC:
    case 0xBD:
    case 0xBE:
        return (digitBefore || spaceBefore) && !letterAfter ? 2 : -1;
    case 0xB2:
    case 0xB3:
    case 0xB9:
        return (wordBefore || p == ')') && !letterAfter ? 2 : -1;
    case 0xAA:
    case 0xBA:
        return digitBefore && !letterAfter ? 2 : -1;
    case 0xB5:  // micro: µs, µm, 5 µF
        if (letterAfter && !letterBefore) return 2;
        return digitBefore || spaceBefore ? 1 : -1;
    case 0xBF:
    case 0xA1:
        return letterAfter && !wordBefore ? 3 : -2;
    case 0xA0:
        return 1;
    case 0xAD:  // soft hyphen
        return letterBefore && letterAfter ? 1 : -1;
    default:
        if (between) return -3;
        return isCommonMark(c) ? 1 : -1;
    }
}

// Letters real text is made of: the Latin-1 letters, the Latin Extended-A
// letters (in full in the Central European, Baltic and Turkish encodings,
// whose languages they write; a weaker sign in the Western ones, where they
// are mostly what the other Western code page's letters read as), the
// Cyrillic alphabets of the languages that use it, the Greek alphabet.
// Anything else a code page calls a letter (ƒ, ˆ, fi, Ђ in Russian text) is a
// weaker sign.
int letterWeight(UChar32 c, Cls cls, bool extendedLatinIsNative) {
    switch (cls) {
    case Cls::latin:
        if (c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7) return 2;
        if (c >= 0x100 && c <= 0x17F) return extendedLatinIsNative ? 2 : 1;
        return 0;
    case Cls::cyrillic:
        if ((c >= 0x410 && c <= 0x44F) || c == 0x401 || c == 0x451) return 2;
        return (c >= 0x400 && c <= 0x45F) || c == 0x490 || c == 0x491 ? 1 : 0;
    case Cls::greek:
        return (c >= 0x386 && c <= 0x3CE) ? 2 : 0;
    default:
        return 1;
    }
}

using HanziSet = std::unordered_set<UChar32>;

const HanziSet& simplifiedHanzi() {
    static const HanziSet set = [] {
        HanziSet h;
        const icu::UnicodeString list(frequent_hanzi::kSimplified);
        for (int32_t i = 0; i < list.length(); i = list.moveIndex32(i, 1)) h.insert(list.char32At(i));
        return h;
    }();
    return set;
}

// The traditional forms come from ICU's Simplified-Traditional transliterator,
// run at build time: opening it at run time loads its whole registry, which
// costs more (some 20 ms) than guessing the encoding of dozens of files.
const HanziSet& traditionalHanzi() {
    static const HanziSet set = [] {
        HanziSet h;
        const icu::UnicodeString list(frequent_hanzi::kTraditional);
        for (int32_t i = 0; i < list.length(); i = list.moveIndex32(i, 1)) h.insert(list.char32At(i));
        return h;
    }();
    return set;
}

enum class Writing { other, japanese, simplifiedChinese, traditionalChinese, korean };

Writing writingOf(EncodingId id) {
    using namespace Encodings;
    if (id == shiftJIS || id == japaneseEUC || id == iso2022JP) return Writing::japanese;
    if (id == gb18030 || id == hzGB2312 || id == iso2022CN) return Writing::simplifiedChinese;
    if (id == big5 || id == big5HKSCS || id == eucTW) return Writing::traditionalChinese;
    if (id == eucKR || id == dosKorean || id == iso2022KR) return Writing::korean;
    return Writing::other;
}

bool isKana(UChar32 c) { return (c >= 0x3041 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF); }
bool isHangul(UChar32 c) { return (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3131 && c <= 0x318E); }
bool isHan(UChar32 c) { return (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x3FFFF); }

// What the East Asian writing systems tell apart: Japanese text always has
// kana, Chinese text never does, Korean text is mostly Hangul, and real
// Chinese text is mostly made of frequent characters.
long writingBonus(Writing w, const std::vector<UChar32>& cps) {
    if (w == Writing::other) return 0;
    long kana = 0, hangul = 0, han = 0, frequent = 0;
    const bool chinese = w == Writing::simplifiedChinese || w == Writing::traditionalChinese;
    const HanziSet* freq = nullptr;  // built on first need
    for (UChar32 c : cps) {
        if (isKana(c)) ++kana;
        else if (isHangul(c)) ++hangul;
        else if (isHan(c)) {
            ++han;
            if (!chinese) continue;
            if (!freq) freq = w == Writing::traditionalChinese ? &traditionalHanzi() : &simplifiedHanzi();
            frequent += freq->count(c);
        }
    }
    switch (w) {
    case Writing::japanese:
        return kana == 0 ? -2 * han : 0;
    case Writing::simplifiedChinese:
    case Writing::traditionalChinese:
        // A quarter of frequent characters is far below real text and far
        // above chance only for readings that are Chinese.
        return -4 * kana - ((han > 0 && frequent * 4 < han) ? 2 * han : 0);
    case Writing::korean:
        return han > hangul ? -2 * han : 0;
    default:
        return 0;
    }
}

// How a reading looks, from its non-ASCII characters (at `nonAscii`, in
// order) and their neighbours: `cps` and `cls` give the code points and their
// classes with a space before and after. Bonus of the writing system aside.
template <typename CodePoints, typename Classes>
long scoreReading(const CodePoints& cps, const Classes& cls, const std::vector<uint32_t>& nonAscii, EncodingId id) {
    const bool extendedLatinIsNative = !isWestern(id) && Charsets::isSingleByte(id);
    // How much of the reading looks like writing in another script than
    // Latin: letters in words of two or more letters of that script, and
    // ideographs or kana next to one another. Western words, for their part,
    // carry an accented letter or two among plain ones; a word made mostly of
    // them ("égópñ") is bytes of another encoding.
    const size_t nonAsciiCount = nonAscii.size();
    size_t nonLatin = 0, scriptLetters = 0, overAccented = 0;
    size_t wordEnd = 0;  // words are looked at once, from their first non-ASCII letter
    for (const size_t i : nonAscii) {
        const Cls k = cls[i];
        if (k == Cls::cjk || k == Cls::halfwidthKana) scriptLetters += cls[i - 1] == k || cls[i + 1] == k;
        nonLatin += k == Cls::cjk || k == Cls::halfwidthKana || (isLetterCls(k) && k != Cls::latin);
        if (!isLetterCls(k) || i < wordEnd) continue;
        // The spaces added at both ends stop these.
        size_t start = i, end = i + 1;
        while (isLetterCls(cls[start - 1])) --start;
        while (isLetterCls(cls[end])) ++end;
        wordEnd = end;
        bool oneScript = true;
        size_t accented = 0;
        for (size_t j = start; j < end; ++j) {
            oneScript &= cls[j] == cls[start];
            accented += cps[j] >= 0x80;
        }
        if (!oneScript) continue;
        if (cls[start] != Cls::latin && end - start >= 2) scriptLetters += end - start;
        if (cls[start] == Cls::latin && accented >= 3 && 2 * accented > end - start) overAccented += accented;
    }

    long score = 0;
    for (const size_t i : nonAscii) {
        const UChar32 c = cps[i];
        const UChar32 p = cps[i - 1], q = cps[i + 1];
        const Cls k = cls[i], kp = cls[i - 1], kq = cls[i + 1];
        switch (k) {
        case Cls::control:
            score -= 5;
            break;
        case Cls::cjk:
            // An ideograph stands for two or three bytes, a letter for one.
            // Bytes of Latin text read as pairs give ideographs glued to Latin
            // letters; real text puts them among ideographs, spaces, marks.
            if (kp == Cls::latin || kq == Cls::latin) score -= 3;
            else if (kp == Cls::cjk || kq == Cls::cjk) score += 4;
            else score -= 2;
            break;
        case Cls::halfwidthKana:
            score += (kp == Cls::halfwidthKana || kq == Cls::halfwidthKana) ? 1 : -2;
            break;
        case Cls::latin:
        case Cls::cyrillic:
        case Cls::greek:
        case Cls::letter: {
            const bool inWord = isLetterCls(kp) || isLetterCls(kq);
            if ((isLetterCls(kp) && kp != k) || (isLetterCls(kq) && kq != k)) {
                score -= 3;  // glued to a letter of another script
                break;
            }
            if (isUpper(c) && isLower(p)) {
                score -= 3;  // case breaks inside a word
                break;
            }
            if (isLower(c) && isUpper(q) && isLetterCls(kp)) {
                score -= 2;
                break;
            }
            if (isUpper(c) && !isLetterCls(kp) && isUpper(q) && i + 2 < cps.size() && isLower(cps[i + 2])) {
                score -= 2;  // "ÀQuiere": two capitals then small letters
                break;
            }
            if (k == Cls::latin && p >= 0x80 && q >= 0x80 && kp == Cls::latin && kq == Cls::latin) {
                score -= 2;  // Western words do not string three accented letters together
                break;
            }
            const int w = letterWeight(c, k, extendedLatinIsNative);
            // Sentences start with a capital; one letter alone says nothing.
            const bool sentenceGoesOn = isLetterCls(kq) || (q == ' ' && i + 2 < cps.size() && isLetterCls(cls[i + 2]));
            if (sentenceGoesOn && startsSentence(cps, i) && isCased(c))
                score += isUpper(c) ? 1 : -1;
            if (!inWord) {
                // A one-letter word: only the few letters that are words, in
                // a script the text has words of, capitals where sentences
                // start or among capitals.
                const bool capitalFits = !isUpper(c) || startsSentence(cps, i) ||
                                         (i >= 2 && isUpper(cps[i - 2])) ||
                                         (i + 2 < cps.size() && isUpper(cps[i + 2]));
                const bool plausible = w == 2 && isOneLetterWord(c) && capitalFits &&
                                       (k == Cls::latin || scriptLetters >= 2);
                score += plausible ? 2 : -2;
            } else if (isUpper(c) && isLetterCls(kp)) score += w / 2;  // capitals inside words are rarer
            else score += w;
            break;
        }
        case Cls::mark:
        case Cls::other:
            score += markScore(cps, cls, i);
            break;
        }
    }
    // A reading in another script needs text that looks like it, in
    // proportion to the non-ASCII characters it has: a symbol or two read as
    // stray letters among ASCII words is not Russian or Chinese.
    if (nonLatin > 0 && 2 * scriptLetters < nonAsciiCount)
        score -= static_cast<long>(nonAsciiCount - 2 * scriptLetters);
    score -= 3 * static_cast<long>(overAccented);
    return score;
}

// --- Readings of the sample --------------------------------------------------
//
// Every candidate encoding is scored on the whole sample, so a reading must
// cost little more than its non-ASCII characters. A single-byte encoding is
// not decoded at all: its reading is the sample's bytes looked up in a table
// of characters and classes built once per encoding, and whether it reads the
// sample strictly follows from which byte values occur. Other encodings are
// decoded into buffers each thread keeps: a sample is at most 64 KiB, so they
// stay under about a megabyte, and they are not allocated and faulted in
// again for every candidate of every file.

// A single-byte encoding's characters and their classes, by byte.
struct ByteTable {
    std::array<char16_t, 256> chars;  // 0xFFFF: no exact meaning
    std::array<Cls, 256> classes;
    // Bytes below 0x80 read as characters below 0x80 and the others as
    // characters from 0x80 up (true of nearly all): the non-ASCII characters
    // of a reading are then where the sample's non-ASCII bytes are.
    bool keepsAscii = true;
    bool spaceIsSpace = false;  // the space byte reads as a space
};

const ByteTable* byteTableOf(EncodingId id) {
    static std::mutex mutex;
    static std::unordered_map<EncodingId, std::unique_ptr<ByteTable>> tables;
    const std::lock_guard lock(mutex);
    auto [it, added] = tables.try_emplace(id);
    if (added) {
        if (const auto* chars = Charsets::singleByteCharacters(id)) {
            auto t = std::make_unique<ByteTable>();
            t->chars = *chars;
            for (int b = 0; b < 256; ++b) {
                const char16_t c = t->chars[b];
                t->classes[b] = c == 0xFFFF ? Cls::control : classify(c);
                if (c != 0xFFFF && (b < 0x80) != (c < 0x80)) t->keepsAscii = false;
            }
            t->spaceIsSpace = t->chars[' '] == ' ';
            it->second = std::move(t);
        }
    }
    return it->second.get();
}

// The sample seen through a byte table: `padded` is the sample with a space
// byte before and after (which reads as a space in every table it is used with).
struct ByteCodePoints {
    std::string_view padded;
    const ByteTable* table;
    size_t size() const { return padded.size(); }
    UChar32 operator[](size_t i) const { return table->chars[static_cast<unsigned char>(padded[i])]; }
};
struct ByteClasses {
    std::string_view padded;
    const ByteTable* table;
    size_t size() const { return padded.size(); }
    Cls operator[](size_t i) const { return table->classes[static_cast<unsigned char>(padded[i])]; }
};

// What the sample's bytes give every single-byte reading: which values occur,
// and where the non-ASCII ones stand (counted from 1, after the added space).
struct SampleBytes {
    std::array<bool, 256> occurs{};
    std::array<uint32_t, 256> counts{};
    std::vector<uint32_t> high;
    std::string padded;

    void take(std::string_view sample) {
        occurs.fill(false);
        counts.fill(0);
        high.clear();
        padded.clear();
        padded.reserve(sample.size() + 2);
        padded += ' ';
        padded += sample;
        padded += ' ';
        for (size_t i = 0; i < sample.size(); ++i) {
            const auto b = static_cast<unsigned char>(sample[i]);
            occurs[b] = true;
            ++counts[b];
            if (b >= 0x80) high.push_back(static_cast<uint32_t>(i + 1));
        }
    }
};

// Buffers one thread reuses from one candidate and one sample to the next.
struct Scratch {
    SampleBytes sampleBytes;
    std::u16string text;
    std::vector<UChar32> cps;
    std::vector<Cls> cls;
    std::vector<uint32_t> nonAscii;
};

Scratch& scratch() {
    thread_local Scratch s;
    return s;
}

// The score of reading the sample in a single-byte encoding, or nothing when
// some byte of the sample has no meaning in it.
std::optional<long> scoreSingleByte(EncodingId id, const ByteTable& t, std::string_view sample, Scratch& s) {
    for (int b = 0; b < 256; ++b)
        if (s.sampleBytes.occurs[b] && t.chars[b] == 0xFFFF) return std::nullopt;
    const ByteCodePoints cps{s.sampleBytes.padded, &t};
    const ByteClasses cls{s.sampleBytes.padded, &t};
    if (t.keepsAscii) return scoreReading(cps, cls, s.sampleBytes.high, id);
    s.nonAscii.clear();
    for (size_t i = 1; i <= sample.size(); ++i)
        if (cps[i] >= 0x80) s.nonAscii.push_back(static_cast<uint32_t>(i));
    return scoreReading(cps, cls, s.nonAscii, id);
}

// The score of reading the sample in another encoding, decoded strictly (the
// last character may be cut off when the sample is), or nothing.
std::optional<long> scoreDecoded(EncodingId id, std::string_view sample, bool cut, Scratch& s) {
    if (!(cut ? Charsets::decodePrefixInto(id, sample, s.text) : Charsets::decodeInto(id, sample, s.text)))
        return std::nullopt;
    const std::u16string& text = s.text;
    s.cps.clear();
    s.nonAscii.clear();
    s.cps.push_back(' ');
    for (size_t i = 0; i < text.size();) {
        UChar32 c;
        U16_NEXT(text.data(), i, text.size(), c);
        if (c >= 0x80) s.nonAscii.push_back(static_cast<uint32_t>(s.cps.size()));
        s.cps.push_back(c);
    }
    s.cps.push_back(' ');
    s.cls.resize(s.cps.size());
    for (size_t i = 0; i < s.cps.size(); ++i) s.cls[i] = classify(s.cps[i]);
    return scoreReading(s.cps, s.cls, s.nonAscii, id) + writingBonus(writingOf(id), s.cps);
}

// Encodings read the same texts differently enough to be told apart only by
// comparison; a detector naming one of them names its whole family.
std::vector<EncodingId> familyOf(EncodingId id) {
    using namespace Encodings;
    static const std::vector<std::vector<EncodingId>> families{
        {windowsCP1251, koi8R, macCyrillic, koi8U, isoLatinCyrillic, dosRussian, dosCyrillic},
        {eucKR, dosKorean},
        {gb18030, big5, big5HKSCS},
        {shiftJIS, japaneseEUC},
    };
    // UHC extends EUC-KR: same text whenever EUC-KR reads the bytes at all.
    if (id == dosKorean) return {eucKR, dosKorean};
    for (const auto& f : families)
        if (std::find(f.begin(), f.end(), id) != f.end()) {
            std::vector<EncodingId> out{id};
            for (EncodingId o : f)
                if (o != id) out.push_back(o);
            return out;
        }
    return {id};
}

// Adds a detector's proposal, with its family, to the candidates (the
// Western and Unicode encodings are there already or never apply).
void addWithFamily(std::vector<EncodingId>& candidates, EncodingId id) {
    if (isWestern(id) || isUnicode(id)) return;
    for (EncodingId m : familyOf(id))
        if (std::find(candidates.begin(), candidates.end(), m) == candidates.end()) candidates.push_back(m);
}

// Every encoding ICU's detector can name, as addWithFamily would add it: the
// charsets it lists, and the Windows code pages its ISO 8859 recognizers name
// instead when the text has bytes from 0x80 to 0x9F (which it does not list).
const std::vector<EncodingId>& icuProposable() {
    static const std::vector<EncodingId> list = [] {
        std::vector<EncodingId> out;
        using namespace Encodings;
        for (EncodingId id : {windowsCP1250, windowsCP1253, windowsCP1254, windowsHebrew}) addWithFamily(out, id);
        UErrorCode status = U_ZERO_ERROR;
        UCharsetDetector* csd = ucsdet_open(&status);
        if (U_FAILURE(status)) return out;
        UEnumeration* names = ucsdet_getAllDetectableCharsets(csd, &status);
        while (U_SUCCESS(status)) {
            const char* name = uenum_next(names, nullptr, &status);
            if (!name) break;
            if (auto id = Encodings::fromCharsetName(name)) addWithFamily(out, *id);
        }
        uenum_close(names);
        ucsdet_close(csd);
        return out;
    }();
    return list;
}

// The code pages of the regions whose old files are neither Western, nor
// Cyrillic, nor East Asian.
const std::vector<EncodingId>& regionalCandidates() {
    using namespace Encodings;
    static const std::vector<EncodingId> list{
        windowsCP1250, isoLatin2,     dosLatin2,      macCentralEurRoman, isoLatin10,   windowsBalticRim,
        isoLatin7,     isoLatin4,     windowsCP1254,  isoLatin5,          windowsHebrew, isoLatinHebrew,
        windowsCP1253, isoLatinGreek, windowsArabic,  isoLatinArabic,     dosThai,      isoLatinThai,
        dosLatinUS,    isoLatin6,     isoLatin3,      windowsVietnamese,
    };
    return list;
}

// --- Language statistics ---------------------------------------------------
//
// A reading in the wrong single-byte encoding has letters no one language
// uses together ("Pøíli¹ ¾luté", Cyrillic letters in Hebrew's proportions).
// How well a reading fits the language it fits best: the log-likelihood of
// its letters outside ASCII under that language's letter frequencies, counted
// in the machine's message catalogues at build time (LetterStatistics.h).
// Letters a language does not use cost a floor; symbols where the reading
// has no letter cost a little less, as symbols are few in text.

constexpr double kUnseenLetter = -11.0;  // about log(1/60000)
constexpr double kSymbol = -7.0;

struct LanguageModel {
    std::unordered_map<char32_t, double> logP;
};

const std::vector<LanguageModel>& languageModels() {
    static const std::vector<LanguageModel> models = [] {
        std::vector<LanguageModel> out;
        for (size_t i = 0; i < letter_statistics::kLanguageCount; ++i) {
            const auto& language = letter_statistics::kLanguages[i];
            // ASCII letters and the others as two distributions: which letters
            // outside ASCII a text has, given that it has them, does not depend
            // on how much English a language's catalogues leave untranslated.
            double ascii = 0, other = 0;
            for (size_t k = 0; k < language.size; ++k)
                (language.letters[k].letter < 0x80 ? ascii : other) += language.letters[k].count;
            LanguageModel m;
            for (size_t k = 0; k < language.size; ++k) {
                const auto& entry = language.letters[k];
                m.logP.emplace(entry.letter, std::log(static_cast<double>(entry.count) / (entry.letter < 0x80 ? ascii : other)));
            }
            out.push_back(std::move(m));
        }
        return out;
    }();
    return models;
}

// Letters for the statistics: Arabic and Hebrew vowel signs are what a
// misread accented letter becomes in those code pages, rarely what the text
// has (Thai vowel signs are letters of every Thai word).
bool countsAsLetter(const ByteTable& t, int b) {
    const char16_t c = t.chars[b];
    const bool vowelSign = (c >= 0x0591 && c <= 0x05C7) || (c >= 0x064B && c <= 0x065F) || c == 0x0670;
    return isLetterCls(t.classes[b]) && !vowelSign;
}

// The letters outside ASCII the Western European languages write.
const std::unordered_set<char32_t>& westernLetters() {
    static const std::unordered_set<char32_t> letters = [] {
        static const std::unordered_set<std::string_view> western{"de", "fr", "es", "it", "pt", "pt_BR", "nl", "sv",
                                                                  "da", "nb", "nn", "fi", "ca", "is", "ga", "eu",
                                                                  "gl", "af", "oc", "br", "cy"};
        std::unordered_set<char32_t> out;
        for (size_t i = 0; i < letter_statistics::kLanguageCount; ++i) {
            const auto& language = letter_statistics::kLanguages[i];
            if (!western.count(language.name)) continue;
            for (size_t k = 0; k < language.size; ++k)
                if (language.letters[k].letter >= 0x80) out.insert(language.letters[k].letter);
        }
        return out;
    }();
    return letters;
}

// Whether the challenger reads some byte the winner reads otherwise as a
// letter no Western European language writes: a Western reading that differs
// from another Western one only in which accented letters it shows is the
// Western preference's to decide.
bool readsNonWesternLetter(const ByteTable& winner, const ByteTable& challenger,
                           const std::array<uint32_t, 256>& counts) {
    for (int b = 0x80; b < 256; ++b) {
        if (!counts[b] || winner.chars[b] == challenger.chars[b] || !countsAsLetter(challenger, b)) continue;
        if (!westernLetters().count(static_cast<char32_t>(u_tolower(challenger.chars[b])))) return true;
    }
    return false;
}

// Whether most of the letters a byte table reads the sample's bytes from 0x80
// up as are Latin.
bool mostlyLatin(const ByteTable& t, const std::array<uint32_t, 256>& counts) {
    size_t latin = 0, other = 0;
    for (int b = 0x80; b < 256; ++b) {
        if (!counts[b] || !isLetterCls(t.classes[b])) continue;
        (t.classes[b] == Cls::latin ? latin : other) += counts[b];
    }
    return latin >= other;
}

// The best language's log-likelihood of a letter count.
double bestLanguage(const std::vector<std::pair<char32_t, uint32_t>>& letters) {
    double best = -1e300;
    for (const LanguageModel& m : languageModels()) {
        double ll = 0;
        for (const auto& [letter, n] : letters) {
            const auto it = m.logP.find(letter);
            ll += n * (it == m.logP.end() ? kUnseenLetter : it->second);
        }
        best = std::max(best, ll);
    }
    return best;
}

// How well the sample's bytes from 0x80 up (`counts`: occurrences per byte
// value) read as letters of one language in the winner's table and in a
// challenger's: {winner, challenger}, none without statistics or when a byte
// has no meaning in either. Only the bytes the winner reads as letters
// count: where it reads a quote or a dash, a letter in its place is no
// evidence (»Datei« is not Turkish ğDateiĞ), and where the challenger reads a
// symbol instead of the winner's letter it pays for one.
struct Fits {
    double winner, challenger;  // on the winner's letters
    double winnerAll, challengerAll;  // on every letter of either
};
std::optional<Fits> languageFits(const ByteTable& winner, const ByteTable& challenger,
                                 const std::array<uint32_t, 256>& counts) {
    if (languageModels().empty()) return std::nullopt;
    std::vector<std::pair<char32_t, uint32_t>> w, c, wAll, cAll;
    double challengerSymbols = 0, winnerSymbols = 0, challengerAllSymbols = 0;
    for (int b = 'A'; b < 0x80; ++b) {
        if (!counts[b] || !((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'))) continue;
        w.emplace_back(static_cast<char32_t>(b | 0x20), counts[b]);
        c.emplace_back(static_cast<char32_t>(b | 0x20), counts[b]);
    }
    for (int b = 0x80; b < 256; ++b) {
        if (!counts[b]) continue;
        if (winner.chars[b] == 0xFFFF || challenger.chars[b] == 0xFFFF) return std::nullopt;
        const bool winnerLetter = countsAsLetter(winner, b), challengerLetter = countsAsLetter(challenger, b);
        if (winnerLetter) wAll.emplace_back(static_cast<char32_t>(u_tolower(winner.chars[b])), counts[b]);
        else winnerSymbols += kSymbol * counts[b];
        if (challengerLetter) cAll.emplace_back(static_cast<char32_t>(u_tolower(challenger.chars[b])), counts[b]);
        else challengerAllSymbols += kSymbol * counts[b];
        if (!winnerLetter) continue;
        w.emplace_back(static_cast<char32_t>(u_tolower(winner.chars[b])), counts[b]);
        if (challengerLetter)
            c.emplace_back(static_cast<char32_t>(u_tolower(challenger.chars[b])), counts[b]);
        else
            challengerSymbols += kSymbol * counts[b];
    }
    for (int b = 'A'; b < 0x80; ++b) {
        if (!counts[b] || !((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'))) continue;
        wAll.emplace_back(static_cast<char32_t>(b | 0x20), counts[b]);
        cAll.emplace_back(static_cast<char32_t>(b | 0x20), counts[b]);
    }
    return Fits{bestLanguage(w), bestLanguage(c) + challengerSymbols, bestLanguage(wAll) + winnerSymbols,
                bestLanguage(cAll) + challengerAllSymbols};
}

// The same for a challenger without a winner: all its letters.
std::optional<double> languageFit(const ByteTable& t, const std::array<uint32_t, 256>& counts) {
    if (languageModels().empty()) return std::nullopt;
    std::vector<std::pair<char32_t, uint32_t>> letters;
    for (int b = 'A'; b < 0x80; ++b)
        if (counts[b] && ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z')))
            letters.emplace_back(static_cast<char32_t>(b | 0x20), counts[b]);
    for (int b = 0x80; b < 256; ++b) {
        if (!counts[b]) continue;
        if (t.chars[b] == 0xFFFF) return std::nullopt;
        if (countsAsLetter(t, b)) letters.emplace_back(static_cast<char32_t>(u_tolower(t.chars[b])), counts[b]);
    }
    return bestLanguage(letters);
}

// What the regional reading's fit must gain over the winner's, per byte from
// 0x80 up and at least: clearly better text, not a coin toss between two
// plausible readings of a few accented letters.
constexpr double kFitGainPerByte = 0.05;
constexpr double kFitGainMinimum = 9.0;

// Scores the candidates on the sample (each encoding once, however often it
// is asked for) and picks the best that also reads the whole input.
class Ranking {
public:
    struct Winner {
        EncodingId id;
        long score;    // after the cost of not being a preferred encoding
        size_t order;  // among the candidates
    };

    Ranking(std::string_view bytes, std::string_view sample, bool cut)
        : bytes_(bytes), sample_(sample), cut_(cut), scratch_(scratch()) {
        scratch_.sampleBytes.take(sample);
    }

    // What an encoding other than the preferred ones must score more than
    // they do (known once candidates have been picked from).
    long cost() const { return cost_; }

    std::optional<long> score(EncodingId id) {
        for (const auto& [known, score] : scores_)
            if (known == id) return score;
        const ByteTable* table = byteTableOf(id);
        if (table && !table->spaceIsSpace) table = nullptr;  // read it decoded instead
        const auto score = table ? scoreSingleByte(id, *table, sample_, scratch_)
                                 : scoreDecoded(id, sample_, cut_, scratch_);
        scores_.emplace_back(id, score);
        return score;
    }

    // The candidates that read the sample, best first.
    std::vector<Winner> order(const std::vector<EncodingId>& candidates) {
        std::vector<Winner> ranked;
        for (size_t i = 0; i < candidates.size(); ++i)
            if (const auto s = score(candidates[i])) ranked.push_back({candidates[i], *s, i});
        long preferredBest = 0;
        for (const Winner& r : ranked)
            if (isPreferred(r.id)) preferredBest = std::max(preferredBest, r.score);
        cost_ = std::max(kOtherEncodingCost, preferredBest / kOtherEncodingShare);
        for (Winner& r : ranked)
            if (!isPreferred(r.id)) r.score -= cost_;
        std::stable_sort(ranked.begin(), ranked.end(), [](const Winner& a, const Winner& b) {
            return a.score != b.score ? a.score > b.score : a.order < b.order;
        });
        return ranked;
    }

    // A regional code page whose reading is clearly better text than the
    // winner's (by the language statistics), reads the sample plausibly and
    // converts the whole input, or none. Its text is left in `buffer`.
    std::optional<EncodingId> betterLanguage(const EncodingId* winner, std::u16string& buffer) {
        const auto& counts = scratch_.sampleBytes.counts;
        size_t high = 0;
        for (int b = 0x80; b < 256; ++b) high += counts[b];
        if (high == 0) return std::nullopt;
        const ByteTable* winnerTable = winner ? byteTableOf(*winner) : nullptr;
        if (winner && (!winnerTable || !winnerTable->keepsAscii)) return std::nullopt;  // multi-byte winners stand
        const double needed = std::max(kFitGainMinimum, kFitGainPerByte * double(high));
        long winnerScore = 0;
        if (winner) {
            const auto s = score(*winner);
            if (!s) return std::nullopt;
            winnerScore = *s;
        }
        std::vector<std::pair<double, EncodingId>> better;
        // The preferred pair challenge too: a Mac OS Roman file the Western
        // reading took for Windows-1252 is not a regional one.
        std::vector<EncodingId> challengers{Encodings::windowsCP1252, Encodings::macOSRoman};
        challengers.insert(challengers.end(), regionalCandidates().begin(), regionalCandidates().end());
        for (EncodingId id : challengers) {
            if (winner && id == *winner) continue;
            const ByteTable* table = byteTableOf(id);
            if (!table || !table->keepsAscii || !table->spaceIsSpace) continue;
            double gain;
            const auto plausibility = score(id);
            if (!plausibility) continue;
            // The scorer knows little of scripts written without spaces
            // (Thai): a reading it finds implausible needs three times the
            // evidence, and to be in another script than Latin.
            const bool implausible = *plausibility <= 0;
            if (implausible && (mostlyLatin(*table, counts) || !winnerTable)) continue;
            // Between two Latin readings the places of the symbols and the case
            // of the letters say as much as the letters do: the challenger must
            // not be the less plausible reading.
            if (winnerTable && mostlyLatin(*winnerTable, counts) && mostlyLatin(*table, counts)) {
                if (*plausibility < winnerScore) continue;
                if (isPreferred(*winner) && *plausibility == winnerScore &&
                    !readsNonWesternLetter(*winnerTable, *table, counts))
                    continue;
            }
            if (winnerTable) {
                const auto fits = languageFits(*winnerTable, *table, counts);
                if (!fits) continue;
                gain = fits->challenger - fits->winner;
                // Where the winner reads symbols the challenger's letters count
                // only when its reading is also the more plausible one: then
                // those symbols stood where no symbol goes ("ben”tigt").
                if (gain < needed && *plausibility > winnerScore) gain = fits->challengerAll - fits->winnerAll;
                if (gain < (implausible ? 3 * needed : needed)) continue;
            } else {
                const auto fit = languageFit(*table, counts);
                if (!fit) continue;
                gain = *fit;
            }
            better.emplace_back(gain, id);
        }
        std::stable_sort(better.begin(), better.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        for (const auto& [gain, id] : better) {
            decodedInBuffer_.reset();
            if (Charsets::decodeInto(id, bytes_, buffer)) {
                decodedInBuffer_ = id;
                return id;
            }
        }
        return std::nullopt;
    }

    // The text of the winner is left in `buffer`.
    std::optional<Winner> pick(const std::vector<EncodingId>& candidates, std::u16string& buffer) {
        for (const Winner& r : order(candidates)) {
            if (std::find(unreadable_.begin(), unreadable_.end(), r.id) != unreadable_.end()) continue;
            if (decodedInBuffer_ == r.id) return r;
            decodedInBuffer_.reset();
            if (Charsets::decodeInto(r.id, bytes_, buffer)) {
                decodedInBuffer_ = r.id;
                return r;
            }
            unreadable_.push_back(r.id);
        }
        return std::nullopt;
    }

private:
    std::string_view bytes_, sample_;
    bool cut_;
    Scratch& scratch_;
    std::vector<std::pair<EncodingId, std::optional<long>>> scores_;
    std::vector<EncodingId> unreadable_;  // not the whole input
    std::optional<EncodingId> decodedInBuffer_;

public:
    // The encoding whose text the buffer holds, if any.
    std::optional<EncodingId> decoded() const { return decodedInBuffer_; }

private:
    long cost_ = kOtherEncodingCost;
};

}  // namespace

std::optional<Result> detectEscapedJapanese(std::string_view bytes) {
    if (std::memchr(bytes.data(), 0x1B, bytes.size()) == nullptr) return std::nullopt;
    bool switchesToJapanese = false;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b >= 0x80) return std::nullopt;
        if (b != 0x1B) continue;
        // ESC ( B and ESC ( J: ASCII and JIS Roman; ESC $ @ and ESC $ B: JIS X 0208.
        const std::string_view esc = bytes.substr(i + 1, 2);
        if (esc == "$B" || esc == "$@") switchesToJapanese = true;
        else if (esc != "(B" && esc != "(J") return std::nullopt;
        i += 2;
    }
    if (!switchesToJapanese) return std::nullopt;
    std::u16string text;
    if (!Charsets::decodeInto(Encodings::iso2022JP, bytes, text)) return std::nullopt;
    return Result{Encodings::iso2022JP, std::move(text)};
}

std::optional<Result> detect(std::string_view bytes, std::u16string buffer) {
    if (bytes.empty()) return std::nullopt;
    const std::string_view sample = sampleOf(bytes);

    switch (shapeOf(sample)) {
    case Shape::utf16LE:
    case Shape::utf16BE: {
        const EncodingId id = shapeOf(sample) == Shape::utf16LE ? Encodings::utf16LittleEndian
                                                                : Encodings::utf16BigEndian;
        if (Charsets::decodeInto(id, bytes, buffer) && !mostlyControls(buffer)) return Result{id, std::move(buffer)};
        return std::nullopt;
    }
    case Shape::binary:
        return std::nullopt;
    case Shape::text:
        break;
    }

    // Candidates in order of preference on equal scores: the Western pair,
    // what the statistical detectors propose, then the common legacy
    // encodings of Cyrillic and East Asian text.
    using namespace Encodings;
    const std::initializer_list<EncodingId> common{windowsCP1251, koi8R, shiftJIS, japaneseEUC, gb18030, big5, eucKR};
    std::vector<EncodingId> candidates{windowsCP1252, macOSRoman};
    if (auto u = uchardetGuess(sample)) addWithFamily(candidates, *u);
    const size_t guessed = candidates.size();
    for (EncodingId id : common) addWithFamily(candidates, id);

    // A sample cut from a longer input may end inside a character of the
    // right encoding; that last character is left out of its reading.
    Ranking ranking(bytes, sample, sample.size() < bytes.size());
    auto winner = ranking.pick(candidates, buffer);

    // ICU's detector costs more than everything else here together, and the
    // encodings it proposes only join the candidates after the Western pair
    // and uchardet's guess. When the winner is one of those and no encoding
    // ICU could propose reads the sample better, its proposals cannot change
    // the outcome; otherwise they are asked for.
    if (winner && winner->order < guessed) {
        const long best = winner->score;
        bool couldMatter = false;
        for (EncodingId id : icuProposable()) {
            if (std::find(candidates.begin(), candidates.end(), id) != candidates.end()) continue;
            const auto score = ranking.score(id);
            if (score && *score - ranking.cost() > best) {
                couldMatter = true;
                break;
            }
        }
        if (!couldMatter) {
            if (const auto regional = ranking.betterLanguage(&winner->id, buffer)) return Result{*regional, std::move(buffer)};
            if (ranking.decoded() != winner->id && !Charsets::decodeInto(winner->id, bytes, buffer)) return std::nullopt;
            return Result{winner->id, std::move(buffer)};
        }
    }
    candidates.resize(guessed);
    for (const auto& g : icuGuesses(sample))
        if (g.confidence >= 10) addWithFamily(candidates, g.id);
    for (EncodingId id : common) addWithFamily(candidates, id);
    winner = ranking.pick(candidates, buffer);
    if (const auto regional = ranking.betterLanguage(winner ? &winner->id : nullptr, buffer))
        return Result{*regional, std::move(buffer)};
    if (winner) {
        if (ranking.decoded() != winner->id && !Charsets::decodeInto(winner->id, bytes, buffer)) return std::nullopt;
        return Result{winner->id, std::move(buffer)};
    }
    return std::nullopt;
}

std::vector<EncodingId> likelyEncodings(std::string_view bytes, size_t count, bool cut) {
    using namespace Encodings;
    std::vector<EncodingId> out;
    auto reads = [&](EncodingId id, std::u16string& text) {
        return cut ? Charsets::decodePrefixInto(id, bytes, text) : Charsets::decodeInto(id, bytes, text);
    };
    auto add = [&](EncodingId id) {
        if (out.size() < count && std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
    };
    std::u16string text;
    const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // What opening would take first: a byte order mark, then UTF-8.
    if (bytes.starts_with("\xEF\xBB\xBF") || (!ascii && reads(utf8, text))) add(utf8);
    if (bytes.starts_with("\xFF\xFE")) add(utf16LittleEndian);
    if (bytes.starts_with("\xFE\xFF")) add(utf16BigEndian);
    if (!ascii && !cut)
        if (auto chosen = detect(bytes)) add(chosen->encoding);
    if (ascii) {
        if (detectEscapedJapanese(bytes)) add(iso2022JP);
        add(utf8);
        return out;
    }
    const std::string_view sample = sampleOf(bytes);
    switch (shapeOf(sample)) {
    case Shape::utf16LE: add(utf16LittleEndian); break;
    case Shape::utf16BE: add(utf16BigEndian); break;
    default: break;
    }
    std::vector<EncodingId> candidates{windowsCP1252, macOSRoman};
    if (auto u = uchardetGuess(sample)) addWithFamily(candidates, *u);
    for (const auto& g : icuGuesses(sample))
        if (g.confidence >= 10) addWithFamily(candidates, g.id);
    for (EncodingId id : {windowsCP1251, koi8R, shiftJIS, japaneseEUC, gb18030, big5, eucKR}) addWithFamily(candidates, id);
    for (EncodingId id : regionalCandidates()) addWithFamily(candidates, id);
    Ranking ranking(bytes, sample, cut || sample.size() < bytes.size());
    for (const auto& r : ranking.order(candidates)) {
        if (out.size() >= count) break;
        if (std::find(out.begin(), out.end(), r.id) == out.end() && reads(r.id, text)) add(r.id);
    }
    return out;
}

}  // namespace qwed::EncodingDetector
