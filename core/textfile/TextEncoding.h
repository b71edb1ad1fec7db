#pragma once
// How a text file is stored on disk: its character encoding (with or without a
// byte order mark) and its line-break convention.
//
// Encodings are identified by the numbers the session file stores (the
// NSStringEncoding numbering, see EncodingId below). Titles and raw values are
// UTF-8 strings; texts are UTF-16.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qwed {

// ---------------------------------------------------------------------------
// LineEnding

class LineEnding {
public:
    enum Value : std::uint8_t { lf, crlf, cr };

    constexpr LineEnding(Value value = lf) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // lf, crlf, cr: the order menus list them in.
    static constexpr std::array<Value, 3> allCases{lf, crlf, cr};

    // Exactly "lf", "crlf" or "cr" (case-sensitive); anything else gives none.
    static std::optional<LineEnding> fromRawValue(std::string_view raw);

    std::string_view rawValue() const;
    std::string_view title() const;           // "Unix (LF)", "Windows (CRLF)", "Classic Mac (CR)"
    std::u16string_view characters() const;   // the break sequence written to files

private:
    Value value_;
};

// ---------------------------------------------------------------------------
// Encoding identifiers

using EncodingId = std::uint64_t;

namespace Encodings {
// Numbers stored in sessions; never change them.
inline constexpr EncodingId ascii = 1;
inline constexpr EncodingId japaneseEUC = 3;
inline constexpr EncodingId utf8 = 4;
inline constexpr EncodingId isoLatin1 = 5;
inline constexpr EncodingId shiftJIS = 8;
inline constexpr EncodingId isoLatin2 = 9;
inline constexpr EncodingId utf16 = 10;  // with byte order mark, either order
inline constexpr EncodingId windowsCP1251 = 11;
inline constexpr EncodingId windowsCP1252 = 12;
inline constexpr EncodingId windowsCP1253 = 13;
inline constexpr EncodingId windowsCP1254 = 14;
inline constexpr EncodingId windowsCP1250 = 15;
inline constexpr EncodingId iso2022JP = 21;
inline constexpr EncodingId macOSRoman = 30;
inline constexpr EncodingId utf16BigEndian = 0x90000100;
inline constexpr EncodingId utf16LittleEndian = 0x94000100;
inline constexpr EncodingId utf32 = 0x8C000100;
inline constexpr EncodingId utf32BigEndian = 0x98000100;
inline constexpr EncodingId utf32LittleEndian = 0x9C000100;
// Further encodings use 0x80000000 plus the Core Foundation encoding number.
inline constexpr EncodingId fromCFEncoding(std::uint32_t cf) { return 0x80000000u | cf; }
inline constexpr EncodingId macCyrillic = fromCFEncoding(0x0007);
inline constexpr EncodingId macCentralEurRoman = fromCFEncoding(0x001D);
inline constexpr EncodingId isoLatin3 = fromCFEncoding(0x0203);
inline constexpr EncodingId isoLatin4 = fromCFEncoding(0x0204);
inline constexpr EncodingId isoLatinCyrillic = fromCFEncoding(0x0205);
inline constexpr EncodingId isoLatinArabic = fromCFEncoding(0x0206);
inline constexpr EncodingId isoLatinGreek = fromCFEncoding(0x0207);
inline constexpr EncodingId isoLatinHebrew = fromCFEncoding(0x0208);
inline constexpr EncodingId isoLatin5 = fromCFEncoding(0x0209);
inline constexpr EncodingId isoLatin6 = fromCFEncoding(0x020A);
inline constexpr EncodingId isoLatinThai = fromCFEncoding(0x020B);
inline constexpr EncodingId isoLatin7 = fromCFEncoding(0x020D);
inline constexpr EncodingId isoLatin9 = fromCFEncoding(0x020F);
inline constexpr EncodingId isoLatin10 = fromCFEncoding(0x0210);
inline constexpr EncodingId dosLatinUS = fromCFEncoding(0x0400);
inline constexpr EncodingId dosLatin2 = fromCFEncoding(0x0411);
inline constexpr EncodingId dosCyrillic = fromCFEncoding(0x0413);
inline constexpr EncodingId dosRussian = fromCFEncoding(0x0415);
inline constexpr EncodingId dosThai = fromCFEncoding(0x041D);
inline constexpr EncodingId dosKorean = fromCFEncoding(0x0422);
inline constexpr EncodingId windowsHebrew = fromCFEncoding(0x0505);
inline constexpr EncodingId windowsArabic = fromCFEncoding(0x0506);
inline constexpr EncodingId windowsBalticRim = fromCFEncoding(0x0507);
inline constexpr EncodingId windowsVietnamese = fromCFEncoding(0x0508);
inline constexpr EncodingId gb18030 = fromCFEncoding(0x0632);
inline constexpr EncodingId iso2022CN = fromCFEncoding(0x0830);
inline constexpr EncodingId iso2022KR = fromCFEncoding(0x0840);
inline constexpr EncodingId eucKR = fromCFEncoding(0x0940);
inline constexpr EncodingId eucTW = fromCFEncoding(0x0931);
inline constexpr EncodingId koi8R = fromCFEncoding(0x0A02);
inline constexpr EncodingId big5 = fromCFEncoding(0x0A03);
inline constexpr EncodingId hzGB2312 = fromCFEncoding(0x0A05);
inline constexpr EncodingId big5HKSCS = fromCFEncoding(0x0A06);
inline constexpr EncodingId koi8U = fromCFEncoding(0x0A08);

// Every identifier this build can convert, in a stable menu-friendly order.
const std::vector<EncodingId>& supported();
// Whether conversions exist for the identifier. Unknown identifiers (from an
// older or foreign session, say) are still valid values: decoding them is
// never asked for, and encoding to them throws notRepresentable.
bool isSupported(EncodingId id);
// Display name such as "Western (Mac OS Roman)"; unknown identifiers get
// "Unknown Encoding (<number>)".
std::string displayName(EncodingId id);
// Identifier for a charset name as detectors and IANA spell it ("windows-1251",
// "SHIFT_JIS", "Big5"); none when the table has no such encoding.
std::optional<EncodingId> fromCharsetName(std::string_view name);
}  // namespace Encodings

// ---------------------------------------------------------------------------
// TextEncoding

struct TextEncoding {
    EncodingId encoding = Encodings::utf8;
    bool byteOrderMark = false;

    constexpr TextEncoding() = default;
    constexpr TextEncoding(EncodingId encoding, bool byteOrderMark)
        : encoding(encoding), byteOrderMark(byteOrderMark) {}

    friend constexpr bool operator==(const TextEncoding&, const TextEncoding&) = default;

    // UTF-8 without mark: new documents, and files without a mark.
    static const TextEncoding utf8;
    // The eight encodings offered for conversion, in menu order.
    static const std::vector<TextEncoding>& choices();

    // "Unicode (UTF-8)", "Unicode (UTF-8 with BOM)", "Unicode (UTF-16 LE)",
    // "Unicode (UTF-16 BE)", else Encodings::displayName.
    std::string title() const;
    // The bytes written before the text: EF BB BF, FF FE or FE FF when the flag
    // is set on UTF-8, UTF-16 LE or UTF-16 BE; empty otherwise.
    std::string_view bomBytes() const;
};

inline constexpr TextEncoding TextEncoding::utf8{Encodings::utf8, false};

// ---------------------------------------------------------------------------
// DecodedText

struct DecodedText {
    std::u16string text;  // line breaks already turned into LF
    TextEncoding encoding;
    LineEnding lineEnding;

    friend bool operator==(const DecodedText&, const DecodedText&) = default;
};

// ---------------------------------------------------------------------------
// TextFileCodecError: the only error of the codec. what() is the message shown
// to the user (UTF-8).

class TextFileCodecError : public std::runtime_error {
public:
    enum class Kind { notRepresentable };

    static TextFileCodecError notRepresentable(std::string encodingTitle);

    Kind kind() const { return kind_; }
    // The title of the encoding that could not hold the text.
    const std::string& encoding() const { return encoding_; }
    // "The document contains characters that can't be saved as <title>."
    std::string errorDescription() const { return what(); }

private:
    TextFileCodecError(Kind kind, std::string encoding);
    Kind kind_;
    std::string encoding_;
};

}  // namespace qwed

template <>
struct std::hash<qwed::LineEnding> {
    std::size_t operator()(qwed::LineEnding e) const noexcept {
        return std::hash<std::string_view>{}(e.rawValue());
    }
};

template <>
struct std::hash<qwed::TextEncoding> {
    std::size_t operator()(const qwed::TextEncoding& e) const noexcept {
        std::size_t h = std::hash<qwed::EncodingId>{}(e.encoding);
        return h ^ (std::hash<bool>{}(e.byteOrderMark) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2));
    }
};
