/*
 * Decides which language a text is in from its file name and its opening characters, and maps
 * languages to their raw identifiers and titles. A known extension settles the matter first, then
 * a few shell startup file names, then a "#!" line, then the markup the text opens with; whatever
 * matches none of these is plain text. Only the head of the text is examined, so the cost of
 * detection hardly grows with the file. The lookup table and the compiled pattern are built on
 * first use and then shared by later calls.
 */
#include "textfile/Language.h"

#include <unicode/regex.h>
#include <unicode/ubrk.h>
#include <unicode/ustring.h>

#include <memory>
#include <string>
#include <unordered_map>

namespace qwed {
namespace {

struct Info {
    std::string_view raw;
    std::string_view title;
};

// Indexed directly by Language::Value, so the rows must stand in the order of the enumerators'
// values: "json" is row 8 and answers for value 8. A row inserted here alone would shift the names
// of those after it.
constexpr std::array<Info, 12> kInfo{{
    {"text", "Text"},
    {"python", "Python"},
    {"html", "HTML"},
    {"java", "Java"},
    {"javascript", "JavaScript"},
    {"typescript", "TypeScript"},
    {"php", "PHP"},
    {"css", "CSS"},
    {"json", "JSON"},
    {"markdown", "Markdown"},
    {"xml", "XML"},
    {"shell", "Shell Script"},
}};

// Keys are lower case and have no dot, because detect() looks up the lowercased extension. emplace
// keeps the first entry, so an extension listed twice stays with the earlier language.
const std::unordered_map<std::u16string, Language::Value>& byExtension() {
    static const std::unordered_map<std::u16string, Language::Value> table = [] {
        std::unordered_map<std::u16string, Language::Value> m;
        auto add = [&](Language::Value v, std::initializer_list<const char16_t*> exts) {
            for (const char16_t* e : exts) m.emplace(e, v);
        };
        add(Language::python, {u"py", u"pyw", u"pyi"});
        add(Language::html, {u"html", u"htm", u"xhtml", u"shtml"});
        add(Language::java, {u"java"});
        add(Language::javascript, {u"js", u"mjs", u"cjs", u"jsx"});
        add(Language::typescript, {u"ts", u"tsx", u"mts"});
        add(Language::php, {u"php", u"phtml", u"php3", u"php4", u"php5", u"inc"});
        add(Language::css, {u"css"});
        add(Language::json, {u"json", u"jsonc"});
        add(Language::markdown, {u"md", u"markdown"});
        add(Language::xml, {u"xml", u"plist", u"svg", u"xsl", u"xslt"});
        add(Language::shell, {u"sh", u"bash", u"zsh", u"command"});
        return m;
    }();
    return table;
}

// Lowercasing can lengthen text (U+0130 becomes two units), hence the spare room; on overflow ICU
// reports the length needed and the loop runs again with it. The empty locale keeps the result
// independent of the user's language. If ICU fails, the text comes back unchanged.
std::u16string lowercased(std::u16string_view s) {
    std::u16string out(s.size() + 8, u'\0');
    for (;;) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t len = u_strToLower(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                                         reinterpret_cast<const UChar*>(s.data()), static_cast<int32_t>(s.size()),
                                         "", &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(static_cast<size_t>(len));
            continue;
        }
        if (U_FAILURE(status)) return std::u16string(s);
        out.resize(static_cast<size_t>(len));
        return out;
    }
}

// The path extension as file names use it: after the last dot, none for a
// name whose only dot is its first character.
std::u16string_view extensionOf(std::u16string_view name) {
    const size_t dot = name.rfind(u'.');
    // ".zshrc" has no extension and so reaches the startup names in detect().
    if (dot == std::u16string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

// The first `count` grapheme clusters of the text.
std::u16string_view headOf(std::u16string_view text, int count) {
    // Plain text without combining marks or surrogates: one unit per cluster.
    const size_t quick = std::min(text.size(), static_cast<size_t>(count) + 1);
    bool simple = true;
    for (size_t i = 0; i < quick && simple; ++i) simple = text[i] < 0x300 && text[i] != u'\r';
    if (simple) return text.substr(0, std::min(text.size(), static_cast<size_t>(count)));

    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* bi = ubrk_open(UBRK_CHARACTER, "", reinterpret_cast<const UChar*>(text.data()),
                                   static_cast<int32_t>(std::min(text.size(), size_t{INT32_MAX})), &status);
    if (U_FAILURE(status)) return text.substr(0, std::min(text.size(), static_cast<size_t>(count)));
    int32_t end = 0;
    for (int i = 0; i < count; ++i) {
        const int32_t next = ubrk_next(bi);
        if (next == UBRK_DONE) break;
        end = next;
    }
    ubrk_close(bi);
    return text.substr(0, static_cast<size_t>(end));
}

bool startsWith(std::u16string_view s, std::u16string_view prefix) {
    return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

// The word boundaries let "#!/bin/bash" match but not "#!/usr/bin/fish", where "sh" ends a longer
// word.
bool mentionsShell(std::u16string_view line) {
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexPattern> p(
            icu::RegexPattern::compile(icu::UnicodeString(u"\\b(sh|bash|zsh)\\b"), 0, status));
        return U_SUCCESS(status) ? std::move(p) : nullptr;
    }();
    if (!pattern) return false;
    UErrorCode status = U_ZERO_ERROR;
    // Aliases the line's memory instead of copying it, so both the line and `input` must outlive
    // the matcher.
    const icu::UnicodeString input(false, line.data(), static_cast<int32_t>(line.size()));
    std::unique_ptr<icu::RegexMatcher> m(pattern->matcher(input, status));
    if (U_FAILURE(status)) return false;
    const bool found = m->find(status);
    return U_SUCCESS(status) && found;
}

}  // namespace

std::optional<Language> Language::fromRawValue(std::string_view raw) {
    for (Value v : allCases)
        if (kInfo[v].raw == raw) return Language(v);
    return std::nullopt;
}

std::string_view Language::rawValue() const { return kInfo[value_].raw; }

std::string_view Language::title() const { return kInfo[value_].title; }

Language Language::detect(std::optional<std::u16string_view> fileName, std::u16string_view text) {
    if (fileName) {
        const std::u16string_view ext = extensionOf(*fileName);
        if (!ext.empty()) {
            const auto& table = byExtension();
            auto it = table.find(lowercased(ext));
            // An unknown extension decides nothing: "notes.txt" opening with "#!/bin/sh" still
            // becomes shell.
            if (it != table.end()) return it->second;
        }
        for (std::u16string_view startup : {u".zshrc", u".bashrc", u".zprofile", u".bash_profile", u".profile"})
            if (*fileName == startup) return shell;
    }

    const std::u16string_view head = headOf(text, 300);
    const std::u16string_view firstLine = head.substr(0, std::min(head.size(), head.find(u'\n')));
    if (startsWith(firstLine, u"#!")) {
        if (firstLine.find(u"python") != std::u16string_view::npos) return python;
        if (firstLine.find(u"node") != std::u16string_view::npos) return javascript;
        if (firstLine.find(u"php") != std::u16string_view::npos) return php;
        if (mentionsShell(firstLine)) return shell;
    }

    const std::u16string lower = lowercased(head);
    // The prefixes must be lower case to match the lowercased head, and they match only at the
    // very start, so leading white space prevents it.
    if (startsWith(lower, u"<?php")) return php;
    if (startsWith(lower, u"<!doctype html") || startsWith(lower, u"<html")) return html;
    if (startsWith(lower, u"<?xml")) return xml;
    return Language::text;
}

}  // namespace qwed
