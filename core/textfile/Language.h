#pragma once
// The syntax mode of a document: selects the editor page's colouring, the
// syntax checker and the status bar's language entry. Raw values are what the
// session stores and the editor page receives as mode names.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace qwed {

class Language {
public:
    enum Value : std::uint8_t {
        text, python, html, java, javascript, typescript, php, css, json, markdown, xml, shell
    };

    constexpr Language(Value value = text) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // Declaration order, which is menu order.
    static constexpr std::array<Value, 12> allCases{text,       python,     html, java, javascript, typescript,
                                                    php,        css,        json, markdown, xml,     shell};

    // Exactly one of the twelve lower-case raw values; anything else gives none.
    static std::optional<Language> fromRawValue(std::string_view raw);

    std::string_view rawValue() const;
    std::string_view id() const { return rawValue(); }
    std::string_view title() const;  // "Text", "Python", ..., "Shell Script"

    // Picks the language of a file: by its extension (case-insensitive), then
    // by the shell start-up file names, then by the first line's interpreter
    // and the text's opening ("<?php", "<!doctype html", "<html", "<?xml").
    // `fileName` is the last path component, or none for an untitled document.
    static Language detect(std::optional<std::u16string_view> fileName, std::u16string_view text);

private:
    Value value_;
};

}  // namespace qwed

template <>
struct std::hash<qwed::Language> {
    std::size_t operator()(qwed::Language l) const noexcept {
        return std::hash<std::string_view>{}(l.rawValue());
    }
};
