#include "html/HTMLTools.h"

#include "html/TokenScanner.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>

namespace qwed::HTMLTools {

namespace detail {

bool isWhiteSpaceUnit(char16_t c) {
    // All White_Space characters are in the BMP, so single units are exact.
    if (c < 0x80) return c == u' ' || (c >= u'\t' && c <= u'\r');
    return u_isUWhiteSpace(c) != 0;
}

void lowercaseInto(std::u16string& buffer, std::u16string_view name) {
    buffer.assign(name);
    bool ascii = true;
    for (char16_t& c : buffer) {
        if (c >= 0x80) {
            ascii = false;
            break;
        }
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    }
    if (ascii) return;
    // One character may become several (U+0130 becomes two units).
    std::u16string lower(name.size() * 3 + 4, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), name.data(),
                                        static_cast<int32_t>(name.size()), "", &status);
    if (U_FAILURE(status)) {
        buffer.assign(name);
        return;
    }
    lower.resize(static_cast<size_t>(length));
    buffer = std::move(lower);
}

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

size_t countMarkupStarts(std::u16string_view s) {
    size_t count = 0;
    for (size_t i = 0; i + 1 < s.size(); ++i) count += s[i] == u'<' && startsMarkup(s[i + 1]);
    return count;
}

}  // namespace detail

std::vector<Token> tokenize(std::u16string_view s) {
    std::vector<Token> out;
    // Every token but a trailing text run or raw text follows a markup start;
    // the bound keeps a text full of "<a" from reserving far more than it uses.
    const size_t estimate = 2 * detail::countMarkupStarts(s) + 2;
    out.reserve(std::min(estimate, s.size() / 8 + 16));
    detail::scanTokens(s, [&](const detail::TokenView& view) {
        Token& token = out.emplace_back();
        token.kind = view.kind;
        token.offset = view.offset;
        token.text.assign(view.text);
        token.name.assign(view.name);
        token.attributes.assign(view.attributes);
    });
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
