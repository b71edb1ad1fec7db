#include "textfile/Charsets.h"

#include "common/Unicode.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <sys/mman.h>

namespace qwed {
namespace {

enum class Kind {
    utf8,
    utf16LE,
    utf16BE,
    icuUnicode,  // ICU's own UTF-16/UTF-32 converters: strict and exact, no tables
    singleByte,  // one byte, one character: our own 256-entry table built from ICU
    icuTable,    // multi-byte and stateful table converters: ICU, verified by a round trip
};

struct SingleByteTable {
    // 0xFFFF marks a byte that has no exact, reversible meaning.
    std::array<char16_t, 256> toUnicode{};
    // Indexed by UTF-16 code unit; 0xFFFF when the character has no byte.
    // Built from toUnicode on the first encoding: reading a file (and
    // guessing its encoding, which reads it in many) never needs it.
    std::vector<std::uint16_t> fromUnicode;
    std::once_flag fromUnicodeOnce;

    const std::vector<std::uint16_t>& reverse() {
        std::call_once(fromUnicodeOnce, [this] {
            fromUnicode.assign(0x10000, 0xFFFF);
            for (int b = 0; b < 256; ++b)
                if (toUnicode[b] != 0xFFFF) fromUnicode[toUnicode[b]] = static_cast<std::uint16_t>(b);
        });
        return fromUnicode;
    }
};

struct Entry {
    EncodingId id;
    const char* icuName;  // nullptr for the encodings converted without ICU
    const char* displayName;
    Kind kind;
    std::vector<const char*> aliases;  // further charset names detectors use

    // Filled on first use.
    mutable std::once_flag once;
    mutable bool available = false;
    mutable std::unique_ptr<SingleByteTable> table;
};

std::string normalizeName(std::string_view name) {
    std::string out;
    for (char c : name) {
        if (c >= 'A' && c <= 'Z') out += static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += c;
    }
    return out;
}

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// A fresh converter that stops at the first byte or character it cannot map
// exactly (converters are not thread-safe, so each conversion opens its own;
// ICU caches the shared tables).
ConverterPtr openStrict(const char* name) {
    UErrorCode status = U_ZERO_ERROR;
    ConverterPtr cnv(ucnv_open(name, &status));
    if (U_FAILURE(status) || !cnv) return nullptr;
    ucnv_setToUCallBack(cnv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setFromUCallBack(cnv.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setFallback(cnv.get(), false);
    if (U_FAILURE(status)) return nullptr;
    return cnv;
}

// With `pending`, the input may end inside a character: those last bytes are
// left unconverted and counted there instead of failing the conversion. The
// text goes into `out`, whose memory is reused.
bool icuToUnicode(const char* name, std::string_view bytes, std::u16string& out, size_t* pending = nullptr) {
    ConverterPtr cnv = openStrict(name);
    if (!cnv) return false;
    out.resize(bytes.size() + 16);
    const char* src = bytes.data();
    const char* srcEnd = src + bytes.size();
    size_t written = 0;
    for (;;) {
        UChar* dst = reinterpret_cast<UChar*>(out.data()) + written;
        UChar* dstStart = dst;
        UChar* dstEnd = reinterpret_cast<UChar*>(out.data()) + out.size();
        UErrorCode status = U_ZERO_ERROR;
        ucnv_toUnicode(cnv.get(), &dst, dstEnd, &src, srcEnd, nullptr, pending == nullptr, &status);
        written += static_cast<size_t>(dst - dstStart);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(out.size() * 2);
            continue;
        }
        if (U_FAILURE(status)) return false;
        break;
    }
    if (pending) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t left = ucnv_toUCountPending(cnv.get(), &status);
        *pending = U_SUCCESS(status) && left > 0 ? static_cast<size_t>(left) : 0;
    }
    out.resize(written);
    return true;
}

std::optional<std::u16string> icuToUnicode(const char* name, std::string_view bytes) {
    std::u16string out;
    if (!icuToUnicode(name, bytes, out)) return std::nullopt;
    return out;
}

// Whether the text converts back to exactly `bytes`. Converted piece by piece
// into a small buffer and compared as it goes: no copy of the whole input, and
// a mismatch stops the work early.
bool icuConvertsBackTo(const char* name, std::u16string_view text, std::string_view bytes) {
    ConverterPtr cnv = openStrict(name);
    if (!cnv) return false;
    char buffer[16 * 1024];
    const UChar* src = reinterpret_cast<const UChar*>(text.data());
    const UChar* srcEnd = src + text.size();
    size_t compared = 0;
    for (;;) {
        char* dst = buffer;
        UErrorCode status = U_ZERO_ERROR;
        ucnv_fromUnicode(cnv.get(), &dst, buffer + sizeof buffer, &src, srcEnd, nullptr, true, &status);
        if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR) return false;
        const size_t produced = static_cast<size_t>(dst - buffer);
        if (bytes.substr(compared, produced) != std::string_view(buffer, produced)) return false;
        compared += produced;
        if (status != U_BUFFER_OVERFLOW_ERROR) break;
    }
    return compared == bytes.size();
}

std::optional<std::string> icuFromUnicode(const char* name, std::u16string_view text) {
    ConverterPtr cnv = openStrict(name);
    if (!cnv) return std::nullopt;
    std::string out;
    out.resize(text.size() * 2 + 16);
    const UChar* src = reinterpret_cast<const UChar*>(text.data());
    const UChar* srcEnd = src + text.size();
    size_t written = 0;
    for (;;) {
        char* dst = out.data() + written;
        char* dstStart = dst;
        char* dstEnd = out.data() + out.size();
        UErrorCode status = U_ZERO_ERROR;
        ucnv_fromUnicode(cnv.get(), &dst, dstEnd, &src, srcEnd, nullptr, true, &status);
        written += static_cast<size_t>(dst - dstStart);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(out.size() * 2);
            continue;
        }
        if (U_FAILURE(status)) return std::nullopt;
        break;
    }
    out.resize(written);
    return out;
}

// Builds the byte table from ICU, keeping only bytes whose character converts
// back to the same byte. Windows code pages leave some bytes undefined, and
// ICU gives those the C1 control of the same number; they are not text.
// ISO 8859-16 (Romanian), which builds of ICU without its table lack: the
// standard's characters for A0 to FF, where it differs from ISO Latin 1.
std::unique_ptr<SingleByteTable> isoLatin10Table() {
    auto table = std::make_unique<SingleByteTable>();
    for (int b = 0; b < 256; ++b) table->toUnicode[b] = static_cast<char16_t>(b);
    static constexpr std::pair<unsigned char, char16_t> differences[] = {
        {0xA1, 0x0104}, {0xA2, 0x0105}, {0xA3, 0x0141}, {0xA4, 0x20AC}, {0xA5, 0x201E}, {0xA6, 0x0160},
        {0xA8, 0x0161}, {0xAA, 0x0218}, {0xAC, 0x0179}, {0xAE, 0x017A}, {0xAF, 0x017B}, {0xB2, 0x010C},
        {0xB3, 0x0142}, {0xB4, 0x017D}, {0xB5, 0x201D}, {0xB8, 0x017E}, {0xB9, 0x010D}, {0xBA, 0x0219},
        {0xBC, 0x0152}, {0xBD, 0x0153}, {0xBE, 0x0178}, {0xBF, 0x017C}, {0xC3, 0x0102}, {0xC5, 0x0106},
        {0xD0, 0x0110}, {0xD1, 0x0143}, {0xD5, 0x0150}, {0xD7, 0x015A}, {0xD8, 0x0170}, {0xDD, 0x0118},
        {0xDE, 0x021A}, {0xE3, 0x0103}, {0xE5, 0x0107}, {0xF0, 0x0111}, {0xF1, 0x0144}, {0xF5, 0x0151},
        {0xF7, 0x015B}, {0xF8, 0x0171}, {0xFD, 0x0119}, {0xFE, 0x021B},
    };
    for (const auto& [b, c] : differences) table->toUnicode[b] = c;
    return table;
}

// Where ICU's tables part from what every other reader on the system (the
// C library's iconv, the web's encoding standard) gives, the others win; each
// change keeps one byte per character, so every file still saves back to the
// very same bytes.
void correctSingleByteTable(const Entry& e, SingleByteTable& t) {
    const std::string_view name = e.icuName;
    auto set = [&t](unsigned char b, char16_t c) {
        if (c != 0xFFFF)
            for (int other = 0; other < 256; ++other)
                if (other != b && t.toUnicode[other] == c) return;  // would read two bytes the same
        t.toUnicode[b] = c;
    };
    if (name.starts_with("IBM")) {
        // ICU's IBM control rotation (1A, 1C and 7F read as each other):
        // every other reader gives these bytes their ASCII meaning.
        for (unsigned char b : {0x1A, 0x1C, 0x7F}) t.toUnicode[b] = b;
    }
    if (name == "IBM437") set(0xE6, 0x00B5);  // micro sign, not Greek mu: "5 µs"
    if (name == "IBM852" && t.toUnicode[0xAA] == 0xFFFF) set(0xAA, 0x00AC);
    if (name == "windows-1253") set(0xAA, 0xFFFF);  // undefined, not ª
    if (name == "windows-874")
        for (int b : {0xDB, 0xDC, 0xDD, 0xDE, 0xFC, 0xFD, 0xFE, 0xFF})
            if (t.toUnicode[b] >= 0xE000 && t.toUnicode[b] <= 0xF8FF) set(static_cast<unsigned char>(b), 0xFFFF);
}

std::unique_ptr<SingleByteTable> buildSingleByteTable(const Entry& e) {
    ConverterPtr probe = openStrict(e.icuName);
    if (!probe && e.id == Encodings::isoLatin10) return isoLatin10Table();
    if (!probe || ucnv_getMaxCharSize(probe.get()) != 1) return nullptr;
    const bool windowsCodePage = std::strncmp(e.icuName, "windows-", 8) == 0;
    auto table = std::make_unique<SingleByteTable>();
    // One converter for all 256 bytes, set back to its initial state before
    // each (opening one per byte made a table cost a millisecond).
    UConverter* cnv = probe.get();
    for (int b = 0; b < 256; ++b) {
        table->toUnicode[b] = 0xFFFF;
        const char byte = static_cast<char>(b);
        const char* src = &byte;
        UChar text[8];
        UChar* dst = text;
        UErrorCode status = U_ZERO_ERROR;
        ucnv_resetToUnicode(cnv);
        ucnv_toUnicode(cnv, &dst, text + 8, &src, src + 1, nullptr, true, &status);
        if (U_FAILURE(status) || dst - text != 1) continue;
        const char16_t c = text[0];
        if (c == 0xFFFF || U16_IS_SURROGATE(c)) continue;
        if (windowsCodePage && c >= 0x80 && c <= 0x9F) continue;
        const UChar* from = text;
        char back[8];
        char* out = back;
        ucnv_resetFromUnicode(cnv);
        ucnv_fromUnicode(cnv, &out, back + 8, &from, text + 1, nullptr, true, &status);
        if (U_FAILURE(status) || out - back != 1 || static_cast<unsigned char>(back[0]) != b) continue;
        table->toUnicode[b] = c;
    }
    correctSingleByteTable(e, *table);
    return table;
}

const std::vector<std::unique_ptr<Entry>>& entries() {
    static const std::vector<std::unique_ptr<Entry>> list = [] {
        std::vector<std::unique_ptr<Entry>> v;
        auto add = [&](EncodingId id, const char* icu, const char* display, Kind kind,
                       std::vector<const char*> aliases = {}) {
            auto e = std::make_unique<Entry>();
            e->id = id;
            e->icuName = icu;
            e->displayName = display;
            e->kind = kind;
            e->aliases = std::move(aliases);
            v.push_back(std::move(e));
        };
        using namespace Encodings;
        const Kind sb = Kind::singleByte;
        const Kind mb = Kind::icuTable;
        add(utf8, nullptr, "Unicode (UTF-8)", Kind::utf8, {"utf8"});
        add(utf16, "UTF-16", "Unicode (UTF-16)", Kind::icuUnicode, {"utf16"});
        add(utf16LittleEndian, nullptr, "Unicode (UTF-16 LE)", Kind::utf16LE, {"utf16le"});
        add(utf16BigEndian, nullptr, "Unicode (UTF-16 BE)", Kind::utf16BE, {"utf16be"});
        add(utf32, "UTF-32", "Unicode (UTF-32)", Kind::icuUnicode, {"utf32"});
        add(utf32LittleEndian, "UTF-32LE", "Unicode (UTF-32 LE)", Kind::icuUnicode, {"utf32le"});
        add(utf32BigEndian, "UTF-32BE", "Unicode (UTF-32 BE)", Kind::icuUnicode, {"utf32be"});
        add(macOSRoman, "macintosh", "Western (Mac OS Roman)", sb, {"macintosh", "macroman", "xmacroman"});
        add(windowsCP1252, "windows-1252", "Western (Windows Latin 1)", sb, {"windows1252", "cp1252"});
        add(isoLatin1, "ISO-8859-1", "Western (ISO Latin 1)", sb, {"iso88591", "latin1", "l1"});
        add(ascii, "US-ASCII", "Western (ASCII)", sb, {"usascii", "ascii"});
        add(isoLatin9, "ISO-8859-15", "Western (ISO Latin 9)", sb, {"iso885915", "latin9"});
        add(isoLatin3, "ISO-8859-3", "Western (ISO Latin 3)", sb, {"iso88593"});
        add(dosLatinUS, "IBM437", "Latin-US (DOS)", sb, {"ibm437", "cp437"});
        add(windowsCP1250, "windows-1250", "Central European (Windows Latin 2)", sb, {"windows1250", "cp1250"});
        add(isoLatin2, "ISO-8859-2", "Central European (ISO Latin 2)", sb, {"iso88592", "latin2"});
        add(isoLatin4, "ISO-8859-4", "Central European (ISO Latin 4)", sb, {"iso88594"});
        add(macCentralEurRoman, "x-mac-centraleurroman", "Central European (Mac OS)", sb,
            {"xmaccentraleurroman", "maccentraleurope", "maccentraleurroman"});
        add(dosLatin2, "IBM852", "Central European (DOS Latin 2)", sb, {"ibm852", "cp852"});
        add(isoLatin10, "ISO-8859-16", "Romanian (ISO Latin 10)", sb, {"iso885916"});
        add(windowsCP1251, "windows-1251", "Cyrillic (Windows)", sb, {"windows1251", "cp1251"});
        add(koi8R, "KOI8-R", "Cyrillic (KOI8-R)", sb, {"koi8r"});
        add(koi8U, "KOI8-U", "Ukrainian (KOI8-U)", sb, {"koi8u"});
        add(isoLatinCyrillic, "ISO-8859-5", "Cyrillic (ISO 8859-5)", sb, {"iso88595"});
        add(macCyrillic, "x-mac-cyrillic", "Cyrillic (Mac OS)", sb, {"xmaccyrillic", "maccyrillic"});
        add(dosRussian, "IBM866", "Russian (DOS)", sb, {"ibm866", "cp866"});
        add(dosCyrillic, "IBM855", "Cyrillic (DOS)", sb, {"ibm855", "cp855"});
        add(windowsCP1253, "windows-1253", "Greek (Windows)", sb, {"windows1253", "cp1253"});
        add(isoLatinGreek, "ISO-8859-7", "Greek (ISO 8859-7)", sb, {"iso88597"});
        add(windowsCP1254, "windows-1254", "Turkish (Windows Latin 5)", sb, {"windows1254", "cp1254"});
        add(isoLatin5, "ISO-8859-9", "Turkish (ISO Latin 5)", sb, {"iso88599", "latin5"});
        add(isoLatin6, "ISO-8859-10", "Nordic (ISO Latin 6)", sb, {"iso885910", "latin6"});
        add(windowsBalticRim, "windows-1257", "Baltic (Windows)", sb, {"windows1257", "cp1257"});
        add(isoLatin7, "ISO-8859-13", "Baltic (ISO Latin 7)", sb, {"iso885913", "latin7"});
        add(windowsHebrew, "windows-1255", "Hebrew (Windows)", sb, {"windows1255", "cp1255"});
        add(isoLatinHebrew, "ISO-8859-8", "Hebrew (ISO 8859-8)", sb, {"iso88598", "iso88598i"});
        add(windowsArabic, "windows-1256", "Arabic (Windows)", sb, {"windows1256", "cp1256"});
        add(isoLatinArabic, "ISO-8859-6", "Arabic (ISO 8859-6)", sb, {"iso88596"});
        add(dosThai, "windows-874", "Thai (Windows, DOS)", sb, {"windows874", "cp874", "tis620"});
        add(isoLatinThai, "ISO-8859-11", "Thai (ISO 8859-11)", sb, {"iso885911"});
        add(windowsVietnamese, "windows-1258", "Vietnamese (Windows)", sb, {"windows1258", "cp1258"});
        add(shiftJIS, "Shift_JIS", "Japanese (Shift JIS)", mb, {"shiftjis", "sjis"});
        add(japaneseEUC, "EUC-JP", "Japanese (EUC)", mb, {"eucjp"});
        add(iso2022JP, "ISO-2022-JP", "Japanese (ISO 2022-JP)", mb, {"iso2022jp"});
        add(gb18030, "GB18030", "Chinese (GB 18030)", mb, {"gb18030"});
        add(hzGB2312, "HZ-GB-2312", "Chinese (GB 2312 HZ)", mb, {"hzgb2312", "hz"});
        add(iso2022CN, "ISO-2022-CN", "Chinese (ISO 2022-CN)", mb, {"iso2022cn"});
        add(big5, "Big5", "Traditional Chinese (Big 5)", mb, {"big5"});
        add(big5HKSCS, "Big5-HKSCS", "Traditional Chinese (Big 5 HKSCS)", mb, {"big5hkscs"});
        add(eucTW, "EUC-TW", "Traditional Chinese (EUC)", mb, {"euctw"});
        add(eucKR, "EUC-KR", "Korean (EUC)", mb, {"euckr"});
        add(dosKorean, "windows-949", "Korean (Windows, DOS)", mb, {"windows949", "cp949", "uhc"});
        add(iso2022KR, "ISO-2022-KR", "Korean (ISO 2022-KR)", mb, {"iso2022kr"});
        return v;
    }();
    return list;
}

const Entry* findEntry(EncodingId id) {
    static const std::unordered_map<EncodingId, const Entry*> byId = [] {
        std::unordered_map<EncodingId, const Entry*> m;
        for (const auto& e : entries()) m.emplace(e->id, e.get());
        return m;
    }();
    auto it = byId.find(id);
    return it == byId.end() ? nullptr : it->second;
}

// The entry with its conversions ready, or nullptr when this build of ICU
// lacks the converter.
const Entry* readyEntry(EncodingId id) {
    const Entry* e = findEntry(id);
    if (!e) return nullptr;
    std::call_once(e->once, [e] {
        switch (e->kind) {
        case Kind::utf8:
        case Kind::utf16LE:
        case Kind::utf16BE:
            e->available = true;
            break;
        case Kind::singleByte:
            e->table = buildSingleByteTable(*e);
            e->available = e->table != nullptr;
            break;
        case Kind::icuUnicode:
        case Kind::icuTable:
            e->available = openStrict(e->icuName) != nullptr;
            break;
        }
    });
    return e->available ? e : nullptr;
}

// Shift JIS as the other readers have it, over ICU's table: bytes 1A, 1C and
// 7F are themselves (ICU rotates them, as IBM's tables do), and 8160 is the
// WAVE DASH U+301C that Japanese input gives, not the FULLWIDTH TILDE U+FF5E.
// The two texts correspond one to one (U+FF5E itself has no byte left), so
// files still save back to their very bytes.
bool remapsShiftJis(const Entry& e) { return e.id == Encodings::shiftJIS; }

void shiftJisFromIcu(std::u16string& text) {
    for (char16_t& c : text) {
        switch (c) {
        case 0x001C: c = 0x001A; break;
        case 0x007F: c = 0x001C; break;
        case 0x001A: c = 0x007F; break;
        case 0xFF5E: c = 0x301C; break;
        default: break;
        }
    }
}

std::optional<std::u16string> shiftJisToIcu(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& c : out) {
        switch (c) {
        case 0x001A: c = 0x001C; break;
        case 0x001C: c = 0x007F; break;
        case 0x007F: c = 0x001A; break;
        case 0x301C: c = 0xFF5E; break;
        case 0xFF5E: return std::nullopt;
        default: break;
        }
    }
    return out;
}

bool decodeSingleByte(const SingleByteTable& t, std::string_view bytes, std::u16string& out) {
    out.resize(bytes.size());
    const auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
    char16_t* dst = out.data();
    const size_t n = bytes.size();
    // Look up in blocks and test each block once: keeps the loop tight.
    size_t i = 0;
    while (i < n) {
        const size_t end = std::min(n, i + 256);
        unsigned bad = 0;
        for (; i < end; ++i) {
            const char16_t c = t.toUnicode[src[i]];
            dst[i] = c;
            bad |= (c == 0xFFFF);
        }
        if (bad) return false;
    }
    return true;
}

// The encoders append to `out` (which may already hold a byte order mark) and
// return false when a character has no exact representation.

bool encodeSingleByte(SingleByteTable& t, std::u16string_view text, std::string& out) {
    const std::vector<std::uint16_t>& fromUnicode = t.reverse();
    const size_t base = out.size();
    out.resize(base + text.size());
    char* dst = out.data() + base;
    for (size_t i = 0; i < text.size(); ++i) {
        const std::uint16_t b = fromUnicode[text[i]];
        if (b == 0xFFFF) return false;
        dst[i] = static_cast<char>(b);
    }
    return true;
}

bool encodeUtf16(std::u16string_view text, bool bigEndian, std::string& out) {
    if (!isWellFormedUtf16(text)) return false;
    const size_t base = out.size();
    out.resize(base + text.size() * 2);
    char* dst = out.data() + base;
    const bool swap = bigEndian == (std::endian::native == std::endian::little);
    if (!swap) {
        std::memcpy(dst, text.data(), text.size() * 2);
    } else {
        for (size_t i = 0; i < text.size(); ++i) {
            const char16_t c = text[i];
            dst[2 * i] = static_cast<char>(c >> 8);
            dst[2 * i + 1] = static_cast<char>(c & 0xFF);
        }
    }
    return true;
}

// A fresh large buffer costs a page fault per 4 KiB page touched, and on a
// busy machine those faults cost more than converting the text: huge pages
// (2 MiB) make them 512 times fewer. Advice only; without it, small pages.
void adviseHugePages(const void* data, size_t bytes) {
    constexpr uintptr_t huge = uintptr_t{2} << 20;
    if (bytes < 2 * huge) return;
    const uintptr_t from = (reinterpret_cast<uintptr_t>(data) + huge - 1) & ~(huge - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(huge - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

// UTF-16 to UTF-8 into `dst`, which has room for three bytes per unit. Runs
// of ASCII go sixteen units at a time. Answers the number of bytes written,
// or -1 at a lone surrogate.
ptrdiff_t unitsToUtf8(const char16_t* src, size_t n, unsigned char* dst) {
    unsigned char* const start = dst;
    size_t i = 0;
    while (i < n) {
#if defined(__SSE2__)
        while (i + 16 <= n) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 8));
            // Any unit from 0x80 up has a bit set outside the low seven.
            const __m128i high = _mm_and_si128(_mm_or_si128(a, b), _mm_set1_epi16(static_cast<short>(0xFF80)));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) != 0xFFFF) break;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(a, b));
            i += 16;
            dst += 16;
        }
        if (i >= n) break;
#endif
        const char16_t c = src[i++];
        if (c < 0x80) {
            *dst++ = static_cast<unsigned char>(c);
        } else if (c < 0x800) {
            *dst++ = static_cast<unsigned char>(0xC0 | (c >> 6));
            *dst++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else if (!U16_IS_SURROGATE(c)) {
            *dst++ = static_cast<unsigned char>(0xE0 | (c >> 12));
            *dst++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            *dst++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else {
            if (!U16_IS_LEAD(c) || i >= n || !U16_IS_TRAIL(src[i])) return -1;
            const char32_t cp = U16_GET_SUPPLEMENTARY(c, src[i]);
            ++i;
            *dst++ = static_cast<unsigned char>(0xF0 | (cp >> 18));
            *dst++ = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
            *dst++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            *dst++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        }
    }
    return dst - start;
}

bool encodeUtf8(std::u16string_view text, std::string& out) {
    // Converted in pieces into a small buffer that stays in the cache and
    // appended to a string reserved once at the exact size: the output is
    // written a single time, never cleared first, and keeps no spare memory.
    size_t length = 0;
    for (char16_t c : text) length += 1 + (c >= 0x80) + (c >= 0x800 && !U16_IS_SURROGATE(c));
    out.reserve(out.size() + length);
    adviseHugePages(out.data() + out.size(), out.capacity() - out.size());
    constexpr size_t piece = 16 * 1024;
    unsigned char buffer[3 * piece];
    size_t pos = 0;
    while (pos < text.size()) {
        size_t len = std::min(piece, text.size() - pos);
        // Never split a surrogate pair.
        if (pos + len < text.size() && U16_IS_LEAD(text[pos + len - 1])) --len;
        const ptrdiff_t produced = unitsToUtf8(text.data() + pos, len, buffer);
        if (produced < 0) return false;
        out.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(produced));
        pos += len;
    }
    return true;
}

bool appendBytes(std::optional<std::string> bytes, std::string& out) {
    if (!bytes) return false;
    if (out.empty()) out = std::move(*bytes);
    else out.append(*bytes);
    return true;
}

}  // namespace

namespace Charsets {

namespace {

// Strict UTF-8 (the well-formed byte sequences of the Unicode standard: no
// overlong forms, no surrogates, nothing above U+10FFFF) to UTF-16, written
// into `dst`, which has room for one unit per byte. Runs of ASCII, nearly all
// of most files, go sixteen bytes at a time. Answers the number of units
// written, or -1 at the first ill-formed or cut-off sequence.
ptrdiff_t utf8ToUnits(const unsigned char* src, size_t n, char16_t* dst) {
    char16_t* const start = dst;
    size_t i = 0;
    while (i < n) {
#if defined(__SSE2__)
        while (i + 16 <= n) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
            if (_mm_movemask_epi8(chunk) != 0) break;
            const __m128i zero = _mm_setzero_si128();
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_unpacklo_epi8(chunk, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 8), _mm_unpackhi_epi8(chunk, zero));
            i += 16;
            dst += 16;
        }
        if (i >= n) break;
#endif
        const unsigned char b0 = src[i];
        if (b0 < 0x80) {
            *dst++ = b0;
            ++i;
            continue;
        }
        auto trail = [&](size_t k) { return (src[i + k] & 0xC0) == 0x80; };
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            if (i + 1 >= n || !trail(1)) return -1;
            *dst++ = static_cast<char16_t>(((b0 & 0x1F) << 6) | (src[i + 1] & 0x3F));
            i += 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            if (i + 2 >= n || !trail(1) || !trail(2)) return -1;
            const unsigned char b1 = src[i + 1];
            // E0 needs A0..BF (no overlong form), ED needs 80..9F (no surrogate).
            if ((b0 == 0xE0 && b1 < 0xA0) || (b0 == 0xED && b1 > 0x9F)) return -1;
            *dst++ = static_cast<char16_t>(((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (src[i + 2] & 0x3F));
            i += 3;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            if (i + 3 >= n || !trail(1) || !trail(2) || !trail(3)) return -1;
            const unsigned char b1 = src[i + 1];
            // F0 needs 90..BF (no overlong form), F4 needs 80..8F (up to U+10FFFF).
            if ((b0 == 0xF0 && b1 < 0x90) || (b0 == 0xF4 && b1 > 0x8F)) return -1;
            const char32_t c = (char32_t(b0 & 0x07) << 18) | (char32_t(b1 & 0x3F) << 12) |
                               (char32_t(src[i + 2] & 0x3F) << 6) | char32_t(src[i + 3] & 0x3F);
            *dst++ = static_cast<char16_t>(0xD7C0 + (c >> 10));
            *dst++ = static_cast<char16_t>(0xDC00 | (c & 0x3FF));
            i += 4;
        } else {
            return -1;
        }
    }
    return dst - start;
}

}  // namespace

bool decodeUtf8(std::string_view bytes, std::u16string& out) {
    // Converted in pieces into a small buffer that stays in the cache and
    // appended to a string reserved once: the output is written a single
    // time, never cleared first. UTF-16 never needs more units than UTF-8 has
    // bytes.
    out.clear();
    out.reserve(bytes.size());
    adviseHugePages(out.data(), out.capacity() * sizeof(char16_t));
    constexpr size_t piece = 16 * 1024;
    char16_t buffer[piece + 4];
    const auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t len = std::min(piece, bytes.size() - pos);
        // Cut before a lead byte so no sequence is split between pieces.
        if (pos + len < bytes.size()) {
            size_t back = 0;
            while (back < 3 && (src[pos + len - back] & 0xC0) == 0x80) ++back;
            len -= back;
        }
        const ptrdiff_t produced = utf8ToUnits(src + pos, len, buffer);
        if (produced < 0) return false;
        out.append(buffer, static_cast<size_t>(produced));
        pos += len;
    }
    // Text much shorter than its bytes (CJK) would otherwise keep up to three
    // times the memory for as long as the document lives.
    if (out.capacity() > (size_t{1} << 20) && out.capacity() > 2 * out.size()) out.shrink_to_fit();
    return true;
}

std::optional<size_t> decodeUtf8Into(std::string_view bytes, char16_t* out) {
    const ptrdiff_t produced = utf8ToUnits(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out);
    if (produced < 0) return std::nullopt;
    return static_cast<size_t>(produced);
}

bool decodeUtf16(std::string_view bytes, bool bigEndian, std::u16string& out) {
    if (bytes.size() % 2 != 0) return false;
    const size_t n = bytes.size() / 2;
    out.resize(n);
    const bool swap = bigEndian == (std::endian::native == std::endian::little);
    if (!swap) {
        std::memcpy(out.data(), bytes.data(), bytes.size());
    } else {
        const auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
        for (size_t i = 0; i < n; ++i)
            out[i] = static_cast<char16_t>((src[2 * i] << 8) | src[2 * i + 1]);
    }
    return isWellFormedUtf16(out);
}

bool decodeInto(EncodingId id, std::string_view bytes, std::u16string& out) {
    const Entry* e = readyEntry(id);
    if (!e) return false;
    switch (e->kind) {
    case Kind::utf8:
        return decodeUtf8(bytes, out);
    case Kind::utf16LE:
    case Kind::utf16BE:
        return decodeUtf16(bytes, e->kind == Kind::utf16BE, out);
    case Kind::singleByte:
        return decodeSingleByte(*e->table, bytes, out);
    case Kind::icuUnicode:
        return icuToUnicode(e->icuName, bytes, out) && isWellFormedUtf16(out);
    case Kind::icuTable:
        // Tables map some byte sequences to a character that converts back
        // differently (duplicates, vendor variants): such bytes would not
        // survive a save, so they do not count as this encoding.
        if (!icuToUnicode(e->icuName, bytes, out) || !icuConvertsBackTo(e->icuName, out, bytes)) return false;
        if (remapsShiftJis(*e)) shiftJisFromIcu(out);
        return true;
    }
    return false;
}

std::optional<std::u16string> decode(EncodingId id, std::string_view bytes) {
    std::u16string out;
    if (!decodeInto(id, bytes, out)) return std::nullopt;
    return out;
}

bool decodePrefixInto(EncodingId id, std::string_view bytes, std::u16string& out) {
    const Entry* e = readyEntry(id);
    if (!e) return false;
    switch (e->kind) {
    case Kind::singleByte:
        return decodeInto(id, bytes, out);
    case Kind::utf8:
    case Kind::utf16LE:
    case Kind::utf16BE:
        // No character of these is longer than four bytes.
        for (size_t cut = 0; cut < 4 && cut <= bytes.size(); ++cut)
            if (decodeInto(id, bytes.substr(0, bytes.size() - cut), out)) return true;
        return false;
    case Kind::icuUnicode:
    case Kind::icuTable: {
        size_t pending = 0;
        if (!icuToUnicode(e->icuName, bytes, out, &pending) || pending > bytes.size()) return false;
        if (e->kind == Kind::icuUnicode) return isWellFormedUtf16(out);
        if (!icuConvertsBackTo(e->icuName, out, bytes.substr(0, bytes.size() - pending))) return false;
        if (remapsShiftJis(*e)) shiftJisFromIcu(out);
        return true;
    }
    }
    return false;
}

std::optional<std::u16string> decodePrefix(EncodingId id, std::string_view bytes) {
    std::u16string out;
    if (!decodePrefixInto(id, bytes, out)) return std::nullopt;
    return out;
}

const std::array<char16_t, 256>* singleByteCharacters(EncodingId id) {
    const Entry* e = readyEntry(id);
    return e && e->kind == Kind::singleByte ? &e->table->toUnicode : nullptr;
}

bool encodeAppending(EncodingId id, std::u16string_view text, std::string& out) {
    const Entry* e = readyEntry(id);
    if (!e) return false;
    switch (e->kind) {
    case Kind::utf8:
        return encodeUtf8(text, out);
    case Kind::utf16LE:
    case Kind::utf16BE:
        return encodeUtf16(text, e->kind == Kind::utf16BE, out);
    case Kind::singleByte:
        return encodeSingleByte(*e->table, text, out);
    case Kind::icuUnicode:
        if (!isWellFormedUtf16(text)) return false;
        return appendBytes(icuFromUnicode(e->icuName, text), out);
    case Kind::icuTable: {
        std::optional<std::u16string> remapped;
        if (remapsShiftJis(*e)) {
            remapped = shiftJisToIcu(text);
            if (!remapped) return false;
        }
        const std::u16string_view icuText = remapped ? std::u16string_view(*remapped) : text;
        auto bytes = icuFromUnicode(e->icuName, icuText);
        if (!bytes) return false;
        // Refuse fallbacks: the bytes must read back as exactly this text.
        auto back = icuToUnicode(e->icuName, *bytes);
        if (!back || *back != icuText) return false;
        return appendBytes(std::move(bytes), out);
    }
    }
    return false;
}

std::optional<std::string> encode(EncodingId id, std::u16string_view text) {
    std::string out;
    if (!encodeAppending(id, text, out)) return std::nullopt;
    return out;
}

bool isSingleByte(EncodingId id) {
    const Entry* e = findEntry(id);
    return e && e->kind == Kind::singleByte;
}

}  // namespace Charsets

namespace Encodings {

const std::vector<EncodingId>& supported() {
    static const std::vector<EncodingId> list = [] {
        std::vector<EncodingId> v;
        for (const auto& e : entries())
            if (readyEntry(e->id)) v.push_back(e->id);
        return v;
    }();
    return list;
}

bool isSupported(EncodingId id) { return readyEntry(id) != nullptr; }

std::string displayName(EncodingId id) {
    if (const Entry* e = findEntry(id)) return e->displayName;
    return "Unknown Encoding (" + std::to_string(id) + ")";
}

std::optional<EncodingId> fromCharsetName(std::string_view name) {
    static const std::unordered_map<std::string, EncodingId> byName = [] {
        std::unordered_map<std::string, EncodingId> m;
        for (const auto& e : entries()) {
            if (e->icuName) m.emplace(normalizeName(e->icuName), e->id);
            for (const char* a : e->aliases) m.emplace(normalizeName(a), e->id);
        }
        return m;
    }();
    auto it = byName.find(normalizeName(name));
    if (it == byName.end()) return std::nullopt;
    return it->second;
}

}  // namespace Encodings
}  // namespace qwed
