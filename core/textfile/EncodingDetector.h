#pragma once
// Guesses the encoding of bytes that are not valid UTF-8.
//
// The answer is an identifier from the encoding table together with the text
// converted strictly (without any substitution), or nothing. Without evidence
// for another encoding it prefers Windows-1252, then Mac OS Roman.
//
// How: two statistical detectors vote first. uchardet is reliable on short
// Cyrillic, Greek and CJK texts; ICU's detector on longer ones. A candidate
// they propose must convert the whole input strictly and read like words of
// its script. Western texts are then settled by our own comparison of
// Windows-1252 and Mac OS Roman: which reading turns the high bytes into
// letters that sit inside words, in a consistent case, or into punctuation in
// plausible places.
#include <optional>
#include <string>
#include <string_view>

#include "textfile/TextEncoding.h"

namespace qwed::EncodingDetector {

struct Result {
    EncodingId encoding;
    std::u16string text;
};

// `buffer` lends its memory to the result's text (pass the buffer of a failed
// decoding attempt to save allocating and clearing it again).
std::optional<Result> detect(std::string_view bytes, std::u16string buffer = {});

}  // namespace qwed::EncodingDetector
