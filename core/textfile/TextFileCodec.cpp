/*
 * Decoding first settles the encoding, from a byte order mark, strict UTF-8 or the detector, and
 * then rewrites CR LF and lone CR to LF while counting which convention the file used. Encoding
 * runs the other way: mark, line breaks, then conversion. A stricter variant takes the encoding
 * from the caller, and a fast one handles plain UTF-8 and leaves everything else to decode(). No
 * state is kept between calls.
 */
#include "textfile/TextFileCodec.h"

#include <cstring>

#include "textfile/Charsets.h"
#include "textfile/EncodingDetector.h"

namespace qwed::TextFileCodec {
namespace {

bool startsWith(std::string_view bytes, std::string_view prefix) {
    return bytes.size() >= prefix.size() && bytes.compare(0, prefix.size(), prefix) == 0;
}

// Position of the first CR, or npos. Tests whole blocks so the compiler can
// vectorise the common case of a text without any.
size_t findCR(std::u16string_view text) {
    const char16_t* p = text.data();
    const size_t n = text.size();
    size_t i = 0;
    constexpr size_t block = 64;
    // A block containing a CR only stops this loop; the one below finds the exact position and
    // also covers the tail shorter than a block. With 130 units and a CR at 70, the second block
    // breaks at i = 64 and the next loop returns 70.
    for (; i + block <= n; i += block) {
        bool any = false;
        for (size_t j = 0; j < block; ++j) any |= (p[i + j] == u'\r');
        if (any) break;
    }
    for (; i < n; ++i)
        if (p[i] == u'\r') return i;
    return std::u16string_view::npos;
}

struct BreakCounts {
    size_t crlf = 0, lf = 0, cr = 0;
};

// If CR LF is not among the largest counts, the larger of the other two is the majority. So crlf
// 2, lf 2 gives crlf; crlf 1, lf 2, cr 2 gives lf; all zero gives lf.
LineEnding decide(const BreakCounts& c) {
    if (c.crlf > 0 && c.crlf >= c.lf && c.crlf >= c.cr) return LineEnding::crlf;
    if (c.cr > c.lf) return LineEnding::cr;
    return LineEnding::lf;
}

// Counts the breaks from `from` on (nothing before it is a CR) and, in the
// same pass, turns CR LF and lone CR into LF in place.
LineEnding countAndNormalize(std::u16string& text, size_t from) {
    BreakCounts c;
    // LFs before the first CR.
    for (size_t i = 0; i < from; ++i) c.lf += (text[i] == u'\n');
    char16_t* p = text.data();
    const size_t n = text.size();
    // Each step reads at least one unit and writes exactly one, so w never overtakes r and no
    // unread unit is overwritten. For "a\r\nb\r" with `from` 1 the text shrinks from 5 units to
    // "a\nb\n", with one crlf and one cr counted, which decide() settles as crlf.
    size_t w = from;
    size_t r = from;
    while (r < n) {
        const char16_t ch = p[r++];
        if (ch == u'\r') {
            if (r < n && p[r] == u'\n') {
                ++c.crlf;
                ++r;
            } else {
                ++c.cr;
            }
            p[w++] = u'\n';
        } else {
            c.lf += (ch == u'\n');
            p[w++] = ch;
        }
    }
    text.resize(w);
    return decide(c);
}

std::u16string latin1(std::string_view bytes) {
    std::u16string text(bytes.size(), u'\0');
    // Without the cast, a signed char such as E9 would be sign-extended to FFE9 instead of
    // becoming U+00E9.
    for (size_t i = 0; i < bytes.size(); ++i) text[i] = static_cast<unsigned char>(bytes[i]);
    return text;
}

}  // namespace

DecodedText decode(std::string_view bytes) {
    DecodedText result;
    std::u16string& text = result.text;
    bool ok = false;
    bool fromUtf8 = false;
    std::string_view body = bytes;

    // `ok` says whether the text was decoded. `fromUtf8` says that `body` holds the UTF-8 bytes of
    // that text, which is what allows the byte search for CR further down.
    if (startsWith(bytes, "\xEF\xBB\xBF")) {
        result.encoding = {Encodings::utf8, true};
        body = bytes.substr(3);
        ok = fromUtf8 = Charsets::decodeUtf8(body, text);
    } else if (startsWith(bytes, "\xFF\xFE")) {
        result.encoding = {Encodings::utf16LittleEndian, true};
        ok = Charsets::decodeUtf16(bytes.substr(2), false, text);
    } else if (startsWith(bytes, "\xFE\xFF")) {
        result.encoding = {Encodings::utf16BigEndian, true};
        ok = Charsets::decodeUtf16(bytes.substr(2), true, text);
    } else {
        result.encoding = TextEncoding::utf8;
        ok = fromUtf8 = Charsets::decodeUtf8(bytes, text);
        // 7-bit ISO-2022-JP is valid UTF-8 too, but would show its escapes.
        if (ok) {
            if (auto japanese = EncodingDetector::detectEscapedJapanese(bytes)) {
                result.encoding = {japanese->encoding, false};
                text = std::move(japanese->text);
                fromUtf8 = false;
            }
        }
    }

    if (!ok) {
        fromUtf8 = false;
        // The detector gets all the bytes, a mark included, and the encoding is set anew without
        // the flag. A file that starts with EF BB BF but is invalid later is therefore not
        // reported as marked UTF-8.
        if (auto detected = EncodingDetector::detect(bytes, std::move(text))) {
            result.encoding = {detected->encoding, false};
            text = std::move(detected->text);
        } else {
            result.encoding = {Encodings::isoLatin1, false};
            text = latin1(bytes);  // `text` was moved from: starts afresh
        }
    }

    // Only texts with a CR need counting or rewriting; in UTF-8 the CR byte is
    // the CR character, and the byte search is the fastest test there is.
    size_t firstCR;
    if (fromUtf8) {
        const void* hit = std::memchr(body.data(), '\r', body.size());
        // The byte offset cannot serve as a text index: after "é", which takes two bytes, a CR is
        // at byte 2 but at unit 1. So the text is searched again, only when there is a CR.
        firstCR = hit ? findCR(text) : std::u16string::npos;
    } else {
        firstCR = findCR(text);
    }
    if (firstCR == std::u16string::npos) {
        result.lineEnding = LineEnding::lf;
    } else {
        result.lineEnding = countAndNormalize(text, firstCR);
    }
    return result;
}

std::optional<DecodedText> decodeAs(std::string_view bytes, EncodingId encoding) {
    DecodedText result;
    result.encoding = {encoding, false};
    std::string_view body = bytes;
    // A mark of the encoding's own is the file's way of saying so, not text.
    const TextEncoding marked{encoding, true};
    // The check for an empty mark matters because startsWith() accepts an empty prefix: without
    // it, every encoding that has no mark would be reported as marked.
    if (!marked.bomBytes().empty() && startsWith(bytes, marked.bomBytes())) {
        result.encoding = marked;
        body = bytes.substr(marked.bomBytes().size());
    }
    if (!Charsets::decodeInto(encoding, body, result.text)) return std::nullopt;
    const size_t firstCR = findCR(result.text);
    // The explicit LineEnding gives both branches one type; the bare enumerator converts in either
    // direction and would be ambiguous.
    result.lineEnding = firstCR == std::u16string::npos ? LineEnding(LineEnding::lf) : countAndNormalize(result.text, firstCR);
    return result;
}

std::optional<PlainDecoded> decodePlainInto(std::string_view bytes, char16_t* out) {
    if (startsWith(bytes, "\xFF\xFE") || startsWith(bytes, "\xFE\xFF")) return std::nullopt;
    PlainDecoded result{TextEncoding::utf8, 0};
    std::string_view body = bytes;
    // A marked file skips the escape test because decode() does not look for Japanese escapes
    // after a mark either.
    if (startsWith(bytes, "\xEF\xBB\xBF")) {
        result.encoding = {Encodings::utf8, true};
        body = bytes.substr(3);
    } else if (std::memchr(bytes.data(), 0x1B, bytes.size()) != nullptr) {
        return std::nullopt;  // perhaps ISO-2022-JP
    }
    // A CR would have to be counted and rewritten, which this single pass does not do.
    if (std::memchr(body.data(), '\r', body.size()) != nullptr) return std::nullopt;
    const std::optional<size_t> units = Charsets::decodeUtf8Into(body, out);
    if (!units) return std::nullopt;
    result.units = *units;
    return result;
}

// A CR is held back until the next unit shows whether it starts a pair. "\r\r\n" thus counts one
// cr and one crlf. The text is only read, unlike in countAndNormalize().
LineEnding detectLineEnding(std::u16string_view text) {
    BreakCounts c;
    bool afterCR = false;
    for (char16_t ch : text) {
        if (ch == u'\r') {
            if (afterCR) ++c.cr;
            afterCR = true;
        } else if (ch == u'\n') {
            if (afterCR) ++c.crlf;
            else ++c.lf;
            afterCR = false;
        } else {
            if (afterCR) ++c.cr;
            afterCR = false;
        }
    }
    // A CR at the very end has no next unit to settle it.
    if (afterCR) ++c.cr;
    return decide(c);
}

std::u16string normalizeLineEndings(std::u16string text) {
    const size_t firstCR = findCR(text);
    if (firstCR != std::u16string::npos) countAndNormalize(text, firstCR);
    return text;
}

std::string encode(std::u16string_view text, const TextEncoding& encoding, LineEnding lineEnding) {
    std::string out(encoding.bomBytes());
    bool ok;
    if (lineEnding == LineEnding::lf) {
        ok = Charsets::encodeAppending(encoding.encoding, text, out);
    } else {
        const std::u16string_view brk = lineEnding.characters();
        size_t breaks = 0;
        for (char16_t ch : text) breaks += (ch == u'\n');
        std::u16string withBreaks;
        // Room for the exact final size: "a\nb\n" with CR LF needs 4 + 2 × 1 = 6 units, while CR
        // adds none.
        withBreaks.reserve(text.size() + breaks * (brk.size() - 1));
        size_t start = 0;
        for (size_t lf = text.find(u'\n'); lf != std::u16string_view::npos; lf = text.find(u'\n', start)) {
            withBreaks.append(text.substr(start, lf - start));
            withBreaks.append(brk);
            start = lf + 1;
        }
        withBreaks.append(text.substr(start));
        ok = Charsets::encodeAppending(encoding.encoding, withBreaks, out);
    }
    // The exception discards `out`, so a caller never receives a mark or a partly converted text.
    if (!ok) throw TextFileCodecError::notRepresentable(encoding.title());
    return out;
}

}  // namespace qwed::TextFileCodec
