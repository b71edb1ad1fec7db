// Entity decoding, checked against a plain reading of the rules over
// user-perceived characters (ICU grapheme clusters).
#include "html/HTMLTools.h"
#include "FuzzInput.h"
#include "common/Unicode.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace qwed;

namespace {
using fuzz::textFrom;

// The sign is optional and single: "+65" gives 65, "-0" gives 0, while "-5", "+-5" and a lone sign
// give nothing.
std::optional<uint32_t> number(std::u16string digits, unsigned base) {
    bool negative = false;
    if (!digits.empty() && (digits[0] == u'+' || digits[0] == u'-')) {
        negative = digits[0] == u'-';
        digits.erase(0, 1);
    }
    if (digits.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char16_t c : digits) {
        int d = -1;
        if (c >= u'0' && c <= u'9') d = c - u'0';
        if (c >= u'a' && c <= u'f') d = c - u'a' + 10;
        if (c >= u'A' && c <= u'F') d = c - u'A' + 10;
        // A hex letter in a decimal number ends here too: "a" is 10, which is not below base 10.
        if (d < 0 || static_cast<unsigned>(d) >= base) return std::nullopt;
        value = value * base + static_cast<unsigned>(d);
        // Checked after each digit, so value is at most 0xFFFFFFFF before the next multiplication
        // and the 64-bit sum cannot wrap, however many digits follow.
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    if (negative && value) return std::nullopt;
    return static_cast<uint32_t>(value);
}

std::optional<uint32_t> valueOf(const std::u16string& body) {
    // The hex form must be tried before the decimal one, which would reject the "x". "#x41" gives
    // 65; "#x" leaves no digits and gives nothing.
    if (body.size() >= 2 && body[0] == u'#' && (body[1] == u'x' || body[1] == u'X')) return number(body.substr(2), 16);
    if (!body.empty() && body[0] == u'#') return number(body.substr(1), 10);
    const auto& table = HTMLTools::entityValues();
    const auto found = table.find(body);
    if (found == table.end()) return std::nullopt;
    return found->second;
}

std::u16string reference(const std::u16string& text) {
    if (text.find(u'&') == std::u16string::npos) return text;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) std::abort();
    // This aliases the buffer of text without copying it, so text must stay alive and unchanged
    // while breaks is in use.
    const icu::UnicodeString u(false, text.data(), static_cast<int32_t>(text.size()));
    breaks->setText(u);
    std::vector<std::u16string> chars;
    for (int32_t start = breaks->first(), end = breaks->next(); end != icu::BreakIterator::DONE;
         start = end, end = breaks->next())
        chars.push_back(text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
    std::u16string out;
    for (size_t i = 0; i < chars.size();) {
        // Whole clusters are compared, so an "&" followed by a combining mark is ordinary text,
        // and a ";" carrying one closes nothing.
        if (chars[i] != u"&") {
            out += chars[i++];
            continue;
        }
        // Zero can mean "not found" because the search starts at i + 1. It ends at i + 11, which
        // leaves room for at most ten characters between "&" and ";".
        size_t semi = 0;
        for (size_t j = i + 1; j < std::min(chars.size(), i + 12); ++j)
            if (chars[j] == u";") {
                semi = j;
                break;
            }
        if (semi == 0) {
            out += u"&";
            ++i;
            continue;
        }
        std::u16string body;
        for (size_t j = i + 1; j < semi; ++j) body += chars[j];
        const auto value = valueOf(body);
        if (value && *value < 0x110000 && (*value < 0xD800 || *value > 0xDFFF)) {
            if (*value <= 0xFFFF) {
                out.push_back(static_cast<char16_t>(*value));
            } else {
                out.push_back(U16_LEAD(*value));
                out.push_back(U16_TRAIL(*value));
            }
            // Decoded output is not read again: "&#38;#65;" becomes "&#65;", not "A".
            i = semi + 1;
        } else {
            // Only the "&" is copied, so a reference starting inside the rejected body still
            // counts: "&&#65;" becomes "&A".
            out += u"&";
            ++i;
        }
    }
    return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string text = textFrom(data, size);
    const std::u16string decoded = HTMLTools::decodeEntities(text);
    if (decoded.size() > text.size()) std::abort();
    if (decoded != reference(text)) std::abort();
    return 0;
}
