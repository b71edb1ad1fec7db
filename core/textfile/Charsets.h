#pragma once
// Strict, lossless conversions between bytes and UTF-16 text for every
// encoding identifier the table knows (see Encodings::supported()).
//
// "Strict" means: a byte sequence that is malformed, unassigned, or that
// converts to text which would not give back the very same bytes fails; a
// character without an exact representation fails. Nothing is ever
// substituted. All functions are thread-safe.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "textfile/TextEncoding.h"

namespace qwed::Charsets {

// The text for the bytes, or none. Byte order marks are not stripped, except
// by the encodings whose definition includes one (UTF-16 and UTF-32 without a
// stated order). Unsupported identifiers give none.
std::optional<std::u16string> decode(EncodingId id, std::string_view bytes);

// The same for a piece cut from a longer input, which may end inside a
// character: that incomplete last character is left out of the text (and
// nothing else is forgiven).
std::optional<std::u16string> decodePrefix(EncodingId id, std::string_view bytes);
bool decodePrefixInto(EncodingId id, std::string_view bytes, std::u16string& out);

// The same as decode, into `out`, reusing its memory (a large buffer from a
// failed attempt need not be allocated and cleared again). On failure `out`
// holds unspecified text.
bool decodeInto(EncodingId id, std::string_view bytes, std::u16string& out);

// The bytes for the text, or none when some character has no exact
// representation (lone surrogates included). Adds no byte order mark, except
// for the encodings that are defined with one (UTF-16 and UTF-32 without a
// stated order). Unsupported identifiers give none.
std::optional<std::string> encode(EncodingId id, std::u16string_view text);

// The same, appended to `out` (after a byte order mark, say). On failure `out`
// holds unspecified bytes.
bool encodeAppending(EncodingId id, std::u16string_view text, std::string& out);

// Strict UTF-8 and UTF-16 decoding into an existing string (reused by the
// codec's fast paths). False when the input is malformed; `out` is then
// unspecified.
bool decodeUtf8(std::string_view bytes, std::u16string& out);
// The same into `out`, which has room for bytes.size() units: the units
// written, none when the bytes are not strictly valid UTF-8.
std::optional<size_t> decodeUtf8Into(std::string_view bytes, char16_t* out);
bool decodeUtf16(std::string_view bytes, bool bigEndian, std::u16string& out);

// True when the encoding maps each byte to one character on its own (ASCII,
// the ISO 8859 family, Windows and Mac code pages, KOI8).
bool isSingleByte(EncodingId id);

// The character of each byte of a single-byte encoding, 0xFFFF for the bytes
// that have no exact, reversible meaning in it; nullptr for other encodings
// and those this build of ICU lacks.
const std::array<char16_t, 256>* singleByteCharacters(EncodingId id);

}  // namespace qwed::Charsets
