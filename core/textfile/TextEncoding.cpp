/*
 * Ties each line-break convention and encoding to its stored name, its menu title and the
 * characters or bytes written to a file. The views returned here point at string literals, so they
 * stay valid for the whole run. The codec's error is built here too, from the title of the
 * encoding that could not hold the text.
 */
#include "textfile/TextEncoding.h"

namespace qwed {

// Compares with rawValue() itself, so reading a stored name cannot drift from writing it. A new
// enumerator is found only once it is in allCases.
std::optional<LineEnding> LineEnding::fromRawValue(std::string_view raw) {
    for (Value v : allCases)
        if (LineEnding(v).rawValue() == raw) return LineEnding(v);
    return std::nullopt;
}

std::string_view LineEnding::rawValue() const {
    switch (value_) {
    case lf: return "lf";
    case crlf: return "crlf";
    case cr: return "cr";
    }
    return "lf";
}

std::string_view LineEnding::title() const {
    switch (value_) {
    case lf: return "Unix (LF)";
    case crlf: return "Windows (CRLF)";
    case cr: return "Classic Mac (CR)";
    }
    return "Unix (LF)";
}

std::u16string_view LineEnding::characters() const {
    switch (value_) {
    case lf: return u"\n";
    case crlf: return u"\r\n";
    case cr: return u"\r";
    }
    return u"\n";
}

// Built on the first call and kept, so the reference stays valid. Equality includes the mark flag:
// UTF-16 without a mark equals no entry.
const std::vector<TextEncoding>& TextEncoding::choices() {
    static const std::vector<TextEncoding> list{
        {Encodings::utf8, false},
        {Encodings::utf8, true},
        {Encodings::utf16LittleEndian, true},
        {Encodings::utf16BigEndian, true},
        {Encodings::macOSRoman, false},
        {Encodings::windowsCP1252, false},
        {Encodings::isoLatin1, false},
        {Encodings::ascii, false},
    };
    return list;
}

std::string TextEncoding::title() const {
    switch (encoding) {
    case Encodings::utf8:
        return byteOrderMark ? "Unicode (UTF-8 with BOM)" : "Unicode (UTF-8)";
    case Encodings::utf16LittleEndian:
        return "Unicode (UTF-16 LE)";
    case Encodings::utf16BigEndian:
        return "Unicode (UTF-16 BE)";
    default:
        return Encodings::displayName(encoding);
    }
}

std::string_view TextEncoding::bomBytes() const {
    if (!byteOrderMark) return {};
    // The literals are measured up to their first NUL. These marks contain none; one with a zero
    // byte would be cut short.
    switch (encoding) {
    case Encodings::utf8: return "\xEF\xBB\xBF";
    case Encodings::utf16LittleEndian: return "\xFF\xFE";
    case Encodings::utf16BigEndian: return "\xFE\xFF";
    default: return {};
    }
}

// The base class is initialised first, so the message reads `encoding` before the last initialiser
// moves it away.
TextFileCodecError::TextFileCodecError(Kind kind, std::string encoding)
    : std::runtime_error("The document contains characters that can't be saved as " + encoding + "."),
      kind_(kind),
      encoding_(std::move(encoding)) {}

TextFileCodecError TextFileCodecError::notRepresentable(std::string encodingTitle) {
    return TextFileCodecError(Kind::notRepresentable, std::move(encodingTitle));
}

}  // namespace qwed
