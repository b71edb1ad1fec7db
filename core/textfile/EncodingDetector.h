#pragma once
// Guesses the encoding of bytes that are not valid UTF-8.
//
// The answer is an identifier from the encoding table together with the text
// converted strictly (without any substitution), or nothing. Without evidence
// for another encoding it prefers Windows-1252, then Mac OS Roman.
//
// How: uchardet (reliable on short Cyrillic and East Asian texts) and ICU's
// detector propose encodings (ICU's only asked when what it could propose
// might change the outcome); Windows-1252, Mac OS Roman and the common
// Cyrillic and East Asian encodings are always considered. Each candidate that
// reads a sample strictly is scored on the text it gives: letters inside words
// of one script and a consistent case, punctuation where punctuation goes,
// ideographs among ideographs, kana in Japanese, frequent characters in
// Chinese, Hangul in Korean; a reading in another script than Latin must have
// words of that script in proportion to its non-ASCII characters. Encodings
// other than Windows-1252 and Mac OS Roman must win by a margin. The best
// reading that also converts the whole input strictly wins; ties go to
// Windows-1252, then Mac OS Roman. Then the regional single-byte code pages
// (Central European, Baltic, Turkish, Hebrew, Greek, Arabic, Thai, DOS)
// challenge a single-byte winner with language statistics (letter
// frequencies per language, LetterStatistics.h): one takes over when its
// letters are clearly the better text in some language, and, between Latin
// readings, it is as plausible; against the Western pair on equal
// plausibility it must show a letter no Western European language writes. A sample cut from a long input may end
// inside a character of any candidate. Binary data (zero bytes and control
// characters throughout) gives nothing; a stray zero byte or a few control
// characters in text do not; text with zero bytes in every other place is
// read as UTF-16.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "textfile/TextEncoding.h"

namespace qwed::EncodingDetector {

struct Result {
    EncodingId encoding;
    std::u16string text;
};

// `buffer` lends its memory to the result's text (pass the buffer of a failed
// decoding attempt to save allocating and clearing it again).
std::optional<Result> detect(std::string_view bytes, std::u16string buffer = {});

// The encodings most likely to be the bytes' own, best first, at most
// `count`: each reads all of the bytes strictly (with `cut`, the bytes are
// the start of a longer file and may end inside a character). The encoding
// detect() would choose comes first; a byte order mark or valid UTF-8 puts
// that encoding before every guess. Bytes that are all ASCII give UTF-8 (or
// ISO-2022-JP for its escapes).
std::vector<EncodingId> likelyEncodings(std::string_view bytes, size_t count, bool cut = false);

// ISO-2022-JP, which mail and older Japanese files use: bytes that are all
// 7-bit (and so also valid UTF-8) and switch to Japanese with that encoding's
// escape sequences. Gives the text only when every escape sequence is one of
// ISO-2022-JP's, at least one switches to Japanese, and the text converts
// back to the very same bytes; anything else (no escapes, terminal colour
// codes, broken sequences) gives nothing.
std::optional<Result> detectEscapedJapanese(std::string_view bytes);

}  // namespace qwed::EncodingDetector
