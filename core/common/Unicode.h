#pragma once
// Small conversions between the UTF-8 the outside world uses (file names,
// settings, JSON) and the UTF-16 text the core works on.
#include <string>
#include <string_view>

namespace qwed {

// Malformed input never fails: each bad sequence becomes U+FFFD.
std::u16string utf8ToUtf16(std::string_view utf8);
std::string utf16ToUtf8(std::u16string_view utf16);

// True when every code unit of the text forms a valid UTF-16 sequence.
bool isWellFormedUtf16(std::u16string_view text);

}  // namespace qwed
