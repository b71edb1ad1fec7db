// Names for the rows of table-driven (parameterised) tests.
//
// GoogleTest's default names either print the row's value (raw bytes, pointer values
// for C strings, which change from build to build) or a bare index. `caseName` makes a
// name that stays the same from build to build, says which row it is at a glance, and
// is unique because it starts with the row's index: "07_Tom_Jerry_b".
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>

namespace qwed::test {

namespace detail {
inline void appendNamePart(std::string& out, char32_t c) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (alnum) {
        out += static_cast<char>(c);
    } else if (!out.empty() && out.back() != '_') {
        out += '_';
    }
}
}  // namespace detail

// Up to 32 letters and digits of `text` (anything else becomes one underscore),
// after the row's index.
template <class Char>
std::string caseName(std::size_t index, std::basic_string_view<Char> text) {
    char number[24];
    std::snprintf(number, sizeof number, "%02zu", index);
    std::string words;
    for (Char c : text) {
        if (words.size() >= 32) break;
        detail::appendNamePart(words, static_cast<char32_t>(static_cast<std::make_unsigned_t<Char>>(c)));
    }
    while (!words.empty() && words.back() == '_') words.pop_back();
    if (words.empty() || words.front() != '_') words.insert(words.begin(), '_');
    return number + (words == "_" ? std::string() : words);
}

inline std::string caseName(std::size_t index, const char* text) {
    return caseName(index, std::string_view(text ? text : ""));
}
inline std::string caseName(std::size_t index, const std::string& text) {
    return caseName(index, std::string_view(text));
}
inline std::string caseName(std::size_t index, const std::u16string& text) {
    return caseName(index, std::u16string_view(text));
}

// A name generator for INSTANTIATE_TEST_SUITE_P that names each row by one of its
// fields: `QWED_CASE_NAMES(input)`.
#define QWED_CASE_NAMES(field) \
    [](const auto& info) { return ::qwed::test::caseName(info.index, info.param.field); }

}  // namespace qwed::test
