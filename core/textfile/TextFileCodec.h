#pragma once
// Turns the bytes of a file into editable text and back.
//
// Inside the editor every line break is a single LF; a file's own convention
// is reported by decode() and applied again by encode(). Bytes travel as
// std::string / std::string_view (a byte container, not UTF-8 text), text as
// UTF-16.
#include <optional>
#include <string>
#include <string_view>

#include "textfile/TextEncoding.h"

namespace qwed::TextFileCodec {

// Never fails. A byte order mark decides the encoding (UTF-8, UTF-16 LE/BE);
// otherwise the bytes are read as UTF-8, except 7-bit bytes holding
// well-formed ISO-2022-JP escape sequences, which are read as ISO-2022-JP
// (and encode back to the same bytes). Bytes that are not strictly valid in
// that encoding go to EncodingDetector (which prefers Windows-1252, then Mac
// OS Roman); when it finds nothing the bytes are read as ISO Latin 1, where
// every byte is a character. The result's text has LF breaks only; its line
// ending is the file's majority convention.
DecodedText decode(std::string_view bytes);

// The bytes read in the given encoding, strictly (nothing substituted),
// with the line breaks turned into LF and the majority convention reported;
// none when some bytes have no meaning in it or this build cannot convert it.
// A byte order mark of that encoding (UTF-8, UTF-16 LE or BE) is left out of
// the text and reported in the result's encoding.
std::optional<DecodedText> decodeAs(std::string_view bytes, EncodingId encoding);

// The usual file (UTF-8, with or without its byte order mark, LF breaks only,
// no byte that could start a 7-bit Japanese escape) decoded straight into
// `out`, which has room for bytes.size() units, in one pass and without a
// string of its own: the units written and the encoding, exactly what
// decode() gives for it (its line ending is lf). No value for any other
// file, whatever `out` then holds: decode() is the way for those.
struct PlainDecoded {
    TextEncoding encoding;
    size_t units = 0;
};
std::optional<PlainDecoded> decodePlainInto(std::string_view bytes, char16_t* out);

// The majority convention of the text's line breaks: CR LF wins every tie it
// is part of, LF wins a tie with CR, and a text without breaks gives lf.
LineEnding detectLineEnding(std::u16string_view text);

// Every CR LF pair, then every remaining CR, becomes LF. A text without CR is
// returned as it came (moved, not copied).
std::u16string normalizeLineEndings(std::u16string text);

// The bytes to store: the encoding's byte order mark (if it has one and the
// flag is set), then the text with its LF breaks turned into `lineEnding`,
// converted without loss. Throws TextFileCodecError::notRepresentable when a
// character (a lone surrogate included) has no exact representation, or when
// this build cannot convert the encoding at all.
std::string encode(std::u16string_view text, const TextEncoding& encoding, LineEnding lineEnding);

}  // namespace qwed::TextFileCodec
