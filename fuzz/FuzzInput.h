#pragma once
// Turns fuzzer bytes into UTF-16 text: an even first byte reads the rest as
// UTF-8, an odd one as raw UTF-16 code units, so lone surrogates get tested too.
#include "common/Unicode.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qwed::fuzz {

inline std::u16string textFrom(const uint8_t* data, size_t size) {
    if (size == 0) return {};
    if (data[0] % 2 == 0) return utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    std::u16string text;
    for (size_t i = 1; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    return text;
}

}  // namespace qwed::fuzz
