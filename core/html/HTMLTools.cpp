#include "html/HTMLTools.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <array>

namespace qwed::HTMLTools {

namespace {

using Kind = Token::Kind;

bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Tag names end at a character with the Unicode White_Space property; all of
// those are in the BMP, so looking at single code units is exact.
bool isWhiteSpaceUnit(char16_t c) { return u_isUWhiteSpace(c) != 0; }

std::u16string lowercased(std::u16string_view s) {
    std::u16string out(s);
    bool ascii = true;
    for (char16_t& c : out) {
        if (c >= 0x80) {
            ascii = false;
            break;
        }
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    }
    if (ascii) return out;
    // Full Unicode mapping (one character may become several), root locale.
    std::u16string buffer(s.size() * 3 + 4, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = u_strToLower(buffer.data(), static_cast<int32_t>(buffer.size()), s.data(),
                                  static_cast<int32_t>(s.size()), "", &status);
    if (U_FAILURE(status)) return std::u16string(s);
    buffer.resize(static_cast<size_t>(length));
    return buffer;
}

// Finds "</" + name with ASCII case-insensitive matching of the name.
size_t findEndTag(std::u16string_view s, std::u16string_view name, size_t from) {
    const size_t need = 2 + name.size();
    size_t at = from;
    while (true) {
        at = s.find(u"</", at);
        if (at == std::u16string_view::npos || s.size() - at < need) return std::u16string_view::npos;
        bool same = true;
        for (size_t k = 0; k < name.size(); ++k) {
            char16_t c = s[at + 2 + k];
            if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
            if (c != name[k]) {
                same = false;
                break;
            }
        }
        if (same) return at;
        at += 1;
    }
}

Token makeToken(Kind kind, std::int64_t offset) {
    Token t;
    t.kind = kind;
    t.offset = offset;
    return t;
}

}  // namespace

std::vector<Token> tokenize(std::u16string_view s) {
    std::vector<Token> out;
    const size_t n = s.size();
    size_t i = 0;
    size_t textStart = 0;
    auto emitText = [&](size_t from, size_t to) {
        Token t = makeToken(Kind::text, static_cast<std::int64_t>(from));
        t.text.assign(s.substr(from, to - from));
        out.push_back(std::move(t));
    };

    while (i < n) {
        if (s[i] != u'<' || i + 1 == n) {
            ++i;
            continue;
        }
        const char16_t next = s[i + 1];
        if (!isAsciiLetter(next) && next != u'!' && next != u'/' && next != u'?') {
            ++i;
            continue;
        }
        if (textStart < i) emitText(textStart, i);

        size_t resume = n;
        std::u16string rawElement;
        if (s.substr(i, 4) == u"<!--") {
            const size_t end = s.find(u"-->", i + 4);
            if (end == std::u16string_view::npos) {
                Token t = makeToken(Kind::unterminated, static_cast<std::int64_t>(i));
                t.text = u"comment";
                out.push_back(std::move(t));
                return out;
            }
            out.push_back(makeToken(Kind::comment, static_cast<std::int64_t>(i)));
            resume = end + 3;
        } else if (next == u'!') {
            const size_t end = s.find(u'>', i + 2);
            out.push_back(makeToken(Kind::doctype, static_cast<std::int64_t>(i)));
            resume = end == std::u16string_view::npos ? n : end + 1;
        } else if (next == u'?') {
            const size_t end = s.find(u"?>", i + 2);
            out.push_back(makeToken(Kind::processing, static_cast<std::int64_t>(i)));
            resume = end == std::u16string_view::npos ? n : end + 2;
        } else {
            const size_t h = s.find(u'>', i + 1);
            if (h == std::u16string_view::npos) {
                Token t = makeToken(Kind::unterminated, static_cast<std::int64_t>(i));
                t.text = u"tag";
                out.push_back(std::move(t));
                return out;
            }
            const std::u16string_view inner = s.substr(i + 1, h - i - 1);
            if (!inner.empty() && inner.front() == u'/') {
                size_t end = 1;
                while (end < inner.size() && !isWhiteSpaceUnit(inner[end])) ++end;
                Token t = makeToken(Kind::close, static_cast<std::int64_t>(i));
                t.name = lowercased(inner.substr(1, end - 1));
                out.push_back(std::move(t));
            } else {
                size_t end = 0;
                while (end < inner.size() && !isWhiteSpaceUnit(inner[end]) && inner[end] != u'/') ++end;
                const bool selfClosing = !inner.empty() && inner.back() == u'/';
                Token t = makeToken(selfClosing ? Kind::selfClosing : Kind::open,
                                    static_cast<std::int64_t>(i));
                t.name = lowercased(inner.substr(0, end));
                t.attributes.assign(inner.substr(end));
                if (!selfClosing && (t.name == u"script" || t.name == u"style")) rawElement = t.name;
                out.push_back(std::move(t));
            }
            resume = h + 1;
        }
        i = textStart = resume;

        // The content of script and style is raw text up to the matching end tag.
        if (!rawElement.empty() && resume < n) {
            size_t q = findEndTag(s, rawElement, resume);
            if (q == std::u16string_view::npos) q = n;
            emitText(resume, q);
            i = textStart = q;
        }
    }
    if (textStart < n) emitText(textStart, n);
    return out;
}

// MARK: - Entities

namespace {

constexpr std::string_view latin1Literal =
    "nbsp iexcl cent pound curren yen brvbar sect uml copy ordf laquo not shy reg macr deg "
    "plusmn sup2 sup3 acute micro para middot cedil sup1 ordm raquo frac14 frac12 frac34 iquest "
    "Agrave Aacute Acirc Atilde Auml Aring AElig Ccedil Egrave Eacute Ecirc Euml Igrave Iacute "
    "Icirc Iuml ETH Ntilde Ograve Oacute Ocirc Otilde Ouml times Oslash Ugrave Uacute Ucirc Uuml "
    "Yacute THORN szlig agrave aacute acirc atilde auml aring aelig ccedil egrave eacute ecirc "
    "euml igrave iacute icirc iuml eth ntilde ograve oacute ocirc otilde ouml divide oslash "
    "ugrave uacute ucirc uuml yacute thorn yuml";

struct NamedValue {
    const char* name;
    std::uint32_t value;
};

constexpr std::array<NamedValue, 44> otherNames{{
    {"amp", 38},       {"lt", 60},        {"gt", 62},        {"quot", 34},
    {"apos", 39},      {"OElig", 338},    {"oelig", 339},    {"Scaron", 352},
    {"scaron", 353},   {"Yuml", 376},     {"fnof", 402},     {"circ", 710},
    {"tilde", 732},    {"ensp", 8194},    {"emsp", 8195},    {"thinsp", 8201},
    {"ndash", 8211},   {"mdash", 8212},   {"lsquo", 8216},   {"rsquo", 8217},
    {"sbquo", 8218},   {"ldquo", 8220},   {"rdquo", 8221},   {"bdquo", 8222},
    {"dagger", 8224},  {"Dagger", 8225},  {"bull", 8226},    {"hellip", 8230},
    {"permil", 8240},  {"lsaquo", 8249},  {"rsaquo", 8250},  {"euro", 8364},
    {"trade", 8482},   {"larr", 8592},    {"uarr", 8593},    {"rarr", 8594},
    {"darr", 8595},    {"harr", 8596},    {"minus", 8722},   {"infin", 8734},
    {"ne", 8800},      {"le", 8804},      {"ge", 8805},      {"hearts", 9829},
}};

std::u16string asciiToUtf16(std::string_view s) { return std::u16string(s.begin(), s.end()); }

std::vector<std::u16string> latin1Names() {
    std::vector<std::u16string> names;
    size_t start = 0;
    while (start <= latin1Literal.size()) {
        size_t space = latin1Literal.find(' ', start);
        if (space == std::string_view::npos) space = latin1Literal.size();
        if (space > start) names.push_back(asciiToUtf16(latin1Literal.substr(start, space - start)));
        start = space + 1;
    }
    return names;
}

// The code point ending just before `at`, or 0 at the start.
UChar32 codePointBefore(std::u16string_view s, size_t at) {
    if (at == 0) return 0;
    UChar32 c = s[at - 1];
    if (U16_IS_TRAIL(c) && at >= 2 && U16_IS_LEAD(s[at - 2])) c = U16_GET_SUPPLEMENTARY(s[at - 2], c);
    return c;
}

UChar32 codePointAt(std::u16string_view s, size_t at) {
    UChar32 c = s[at];
    if (U16_IS_LEAD(c) && at + 1 < s.size() && U16_IS_TRAIL(s[at + 1]))
        c = U16_GET_SUPPLEMENTARY(c, s[at + 1]);
    return c;
}

int graphemeBreak(UChar32 c) { return u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK); }

// References are recognised on user-perceived characters. A reference's
// characters are all ASCII, so the only ways one stops being a character of its
// own are a prepended mark glued in front of the "&" or an extending mark
// glued onto the ";".
bool gluedToPrevious(std::u16string_view s, size_t amp) {
    return amp > 0 && graphemeBreak(codePointBefore(s, amp)) == U_GCB_PREPEND;
}

bool extendsPrevious(std::u16string_view s, size_t at) {
    if (at >= s.size()) return false;
    const int gcb = graphemeBreak(codePointAt(s, at));
    return gcb == U_GCB_EXTEND || gcb == U_GCB_ZWJ || gcb == U_GCB_SPACING_MARK;
}

// Reads digits the way a standard unsigned integer parser does: an optional
// "+" (or "-" when the value is zero), at least one digit, no overflow.
std::optional<std::uint32_t> parseNumber(std::u16string_view digits, unsigned base) {
    bool negative = false;
    if (!digits.empty() && (digits.front() == u'+' || digits.front() == u'-')) {
        negative = digits.front() == u'-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char16_t c : digits) {
        unsigned d;
        if (c >= u'0' && c <= u'9') d = c - u'0';
        else if (c >= u'a' && c <= u'z') d = c - u'a' + 10;
        else if (c >= u'A' && c <= u'Z') d = c - u'A' + 10;
        else return std::nullopt;
        if (d >= base) return std::nullopt;
        value = value * base + d;
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    if (negative && value != 0) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

std::optional<std::uint32_t> referenceValue(std::u16string_view body) {
    for (char16_t c : body)
        if (c >= 0x80) return std::nullopt;
    if (body.size() >= 2 && body[0] == u'#' && (body[1] == u'x' || body[1] == u'X'))
        return parseNumber(body.substr(2), 16);
    if (!body.empty() && body[0] == u'#') return parseNumber(body.substr(1), 10);
    const auto& table = entityValues();
    const auto found = table.find(std::u16string(body));
    if (found == table.end()) return std::nullopt;
    return found->second;
}

}  // namespace

const std::unordered_map<std::u16string, std::uint32_t>& entityValues() {
    static const auto table = [] {
        std::unordered_map<std::u16string, std::uint32_t> map;
        for (const auto& entry : otherNames) map.emplace(asciiToUtf16(entry.name), entry.value);
        const auto latin1 = latin1Names();
        for (size_t k = 0; k < latin1.size(); ++k)
            map[latin1[k]] = static_cast<std::uint32_t>(160 + k);
        return map;
    }();
    return table;
}

const std::unordered_map<std::uint32_t, std::u16string>& entityNames() {
    static const auto table = [] {
        std::unordered_map<std::uint32_t, std::u16string> map;
        for (const auto& [name, value] : entityValues())
            if (name != u"apos") map[value] = name;
        return map;
    }();
    return table;
}

std::u16string decodeEntities(std::u16string_view s) {
    size_t amp = s.find(u'&');
    if (amp == std::u16string_view::npos) return std::u16string(s);

    std::u16string out;
    out.reserve(s.size());
    size_t i = 0;
    while (amp != std::u16string_view::npos) {
        out.append(s.substr(i, amp - i));
        out.push_back(u'&');
        i = amp + 1;
        if (!gluedToPrevious(s, amp)) {
            // The window is "&" plus at most 11 more characters.
            const size_t windowEnd = std::min(s.size(), amp + 12);
            const size_t semi = s.substr(0, windowEnd).find(u';', amp + 1);
            if (semi != std::u16string_view::npos && !extendsPrevious(s, semi + 1)) {
                const auto value = referenceValue(s.substr(amp + 1, semi - amp - 1));
                if (value && *value < 0x110000 && (*value < 0xD800 || *value > 0xDFFF)) {
                    out.pop_back();
                    if (*value <= 0xFFFF) {
                        out.push_back(static_cast<char16_t>(*value));
                    } else {
                        out.push_back(U16_LEAD(*value));
                        out.push_back(U16_TRAIL(*value));
                    }
                    i = semi + 1;
                }
            }
        }
        amp = s.find(u'&', i);
    }
    out.append(s.substr(i));
    return out;
}

}  // namespace qwed::HTMLTools
