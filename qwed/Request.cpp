/*
 * Turns command-line words into links and packs a list of links into the bytes sent to the editor.
 * File arguments are checked against the disk first, then their absolute paths are percent-encoded
 * into links, and the finished list is framed in one go. The functions share no state; only
 * `readFileArgument` touches the disk.
 */
#include "Request.h"

#include <cstdint>
#include <sys/stat.h>

namespace qwed::command {

namespace {
// `stat` follows links, so a link whose target is gone counts as missing, as does a path that
// cannot be examined.
bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

void appendBigEndian32(std::string& out, std::uint32_t value) {
    out.push_back(char(value >> 24));
    out.push_back(char(value >> 16));
    out.push_back(char(value >> 8));
    out.push_back(char(value));
}

// UTF-8 to UTF-16 code units; a malformed byte becomes U+FFFD.
std::u16string utf16(const std::string& text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = text[i];
        std::uint32_t cp = 0xFFFD;
        std::size_t length = 1;
        if (lead < 0x80) {
            // C0 and C1 could only begin overlong forms, and bytes above F4 would pass U+10FFFF.
            cp = lead;
        } else if (lead >= 0xC2 && lead <= 0xF4) {
            length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            // Keeps the lead byte's payload bits: 5, 4 or 3 for lengths 2, 3 and 4. For E2 82 AC
            // the value goes 0x2, 0x82, 0x20AC.
            std::uint32_t value = lead & (0x7F >> length);
            bool ok = i + length <= text.size();
            for (std::size_t k = 1; ok && k < length; ++k) {
                const unsigned char c = text[i + k];
                ok = (c & 0xC0) == 0x80;
                value = (value << 6) | (c & 0x3F);
            }
            const std::uint32_t minimum = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
            // Overlong forms and encoded surrogates are refused too. After a failure only the lead
            // byte is consumed, so E2 82 41 gives U+FFFD twice and then "A"; skipping the whole
            // length would swallow the letter.
            if (ok && value >= minimum && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF))
                cp = value;
            else
                length = 1;
        }
        if (cp >= 0x10000) {
            // U+1F600 less 0x10000 is 0xF600: its top ten bits give D83D, its low ten DE00.
            out.push_back(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
        i += length;
    }
    return out;
}
}  // namespace

std::string percentEncoded(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // Works on bytes, so "é" in UTF-8 becomes "%C3%A9". Unsigned matters: a negative `char` would
    // index outside `hex`.
    for (unsigned char c : text) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            out.push_back(char(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

std::string openLink(const std::string& absolutePath, std::optional<long> line) {
    // A "&" inside the path is encoded, so it cannot be mistaken for the start of the line
    // parameter.
    std::string link = "qwtexteditor://open?path=" + percentEncoded(absolutePath);
    if (line) link += "&line=" + std::to_string(*line);
    return link;
}

std::string newLink(const std::string& absolutePath) {
    return "qwtexteditor://new?file=" + percentEncoded(absolutePath);
}

FileArgument readFileArgument(const std::string& argument) {
    // Comes first so that a file really named "a:12" opens as itself.
    if (exists(argument)) return {argument, std::nullopt};
    const std::size_t colon = argument.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == argument.size()) return {argument, std::nullopt};
    const std::string digits = argument.substr(colon + 1);
    // Nine digits at most, 999999999, fit even a 32-bit `long`, so `std::stol` below cannot throw.
    if (digits.size() > 9) return {argument, std::nullopt};
    for (char c : digits)
        if (c < '0' || c > '9') return {argument, std::nullopt};
    const std::string name = argument.substr(0, colon);
    if (!exists(name)) return {argument, std::nullopt};
    return {name, std::stol(digits)};
}

std::string requestFrame(const std::vector<std::string>& utf8Texts) {
    std::string payload;
    appendBigEndian32(payload, std::uint32_t(utf8Texts.size()));
    for (const std::string& text : utf8Texts) {
        const std::u16string units = utf16(text);
        // The length counts bytes, not code units. The list {"A"} gives count 1, length 2 and
        // bytes 00 41: a 10-byte payload, and the frame's own length says 10, leaving out its four
        // bytes.
        appendBigEndian32(payload, std::uint32_t(units.size() * 2));
        for (char16_t unit : units) {
            payload.push_back(char(unit >> 8));
            payload.push_back(char(unit & 0xFF));
        }
    }
    std::string frame;
    appendBigEndian32(frame, std::uint32_t(payload.size()));
    return frame + payload;
}

}  // namespace qwed::command
