#pragma once
// The tokenizer as a streaming scan: each token is handed to a visitor as
// views into the input, so callers that look at tokens one at a time
// (conversions, the HTML checker) make no token list and copy no text.
// HTMLTools::tokenize collects the same tokens into owned values.
#include "html/HTMLTools.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace qwed::HTMLTools::detail {

struct TokenView {
    Token::Kind kind = Token::Kind::text;
    std::u16string_view text;        // text payload, or "tag" / "comment" for unterminated
    std::u16string_view name;        // lower-cased; valid only during the visit
    std::u16string_view attributes;  // raw rest of a start tag
    std::int64_t offset = 0;
};

// Tag names end at a character with the Unicode White_Space property.
bool isWhiteSpaceUnit(char16_t c);
// Writes the lower-cased name into buffer (full Unicode mapping, root locale).
void lowercaseInto(std::u16string& buffer, std::u16string_view name);
// "</" + name, the name matched ASCII case-insensitively; npos if absent.
std::size_t findEndTag(std::u16string_view text, std::u16string_view lowerName, std::size_t from);
// Positions where markup may start ("<" then a letter, "!", "/" or "?").
std::size_t countMarkupStarts(std::u16string_view text);

inline bool startsMarkup(char16_t next) {
    return (next >= u'a' && next <= u'z') || (next >= u'A' && next <= u'Z') || next == u'!' || next == u'/' ||
           next == u'?';
}

template <typename Visit>
void scanTokens(std::u16string_view s, Visit&& visit) {
    using Kind = Token::Kind;
    constexpr auto npos = std::u16string_view::npos;
    const std::size_t n = s.size();
    std::size_t i = 0;
    std::size_t textStart = 0;
    std::u16string name;

    auto emit = [&](Kind kind, std::size_t offset, std::u16string_view text = {},
                    std::u16string_view attributes = {}, bool withName = false) {
        TokenView view;
        view.kind = kind;
        view.offset = static_cast<std::int64_t>(offset);
        view.text = text;
        view.attributes = attributes;
        if (withName) view.name = name;
        visit(static_cast<const TokenView&>(view));
    };

    while (i < n) {
        // Skip ahead to the next "<" that can start markup.
        const std::size_t lt = s.find(u'<', i);
        if (lt == npos || lt + 1 >= n) break;
        if (!startsMarkup(s[lt + 1])) {
            i = lt + 1;
            continue;
        }
        i = lt;
        const char16_t next = s[i + 1];
        if (textStart < i) emit(Kind::text, textStart, s.substr(textStart, i - textStart));

        std::size_t resume = n;
        bool rawText = false;
        if (s.substr(i, 4) == u"<!--") {
            const std::size_t end = s.find(u"-->", i + 4);
            if (end == npos) {
                emit(Kind::unterminated, i, u"comment");
                return;
            }
            emit(Kind::comment, i);
            resume = end + 3;
        } else if (next == u'!') {
            const std::size_t end = s.find(u'>', i + 2);
            emit(Kind::doctype, i);
            resume = end == npos ? n : end + 1;
        } else if (next == u'?') {
            const std::size_t end = s.find(u"?>", i + 2);
            emit(Kind::processing, i);
            resume = end == npos ? n : end + 2;
        } else {
            const std::size_t h = s.find(u'>', i + 1);
            if (h == npos) {
                emit(Kind::unterminated, i, u"tag");
                return;
            }
            const std::u16string_view inner = s.substr(i + 1, h - i - 1);
            if (inner.front() == u'/') {
                std::size_t end = 1;
                while (end < inner.size() && !isWhiteSpaceUnit(inner[end])) ++end;
                lowercaseInto(name, inner.substr(1, end - 1));
                emit(Kind::close, i, {}, {}, true);
            } else {
                std::size_t end = 0;
                while (end < inner.size() && !isWhiteSpaceUnit(inner[end]) && inner[end] != u'/') ++end;
                const bool selfClosing = inner.back() == u'/';
                lowercaseInto(name, inner.substr(0, end));
                rawText = !selfClosing && (name == u"script" || name == u"style");
                emit(selfClosing ? Kind::selfClosing : Kind::open, i, {}, inner.substr(end), true);
            }
            resume = h + 1;
        }
        i = textStart = resume;

        // The content of script and style is raw text up to the matching end tag.
        if (rawText && resume < n) {
            std::size_t q = findEndTag(s, name, resume);
            if (q == npos) q = n;
            emit(Kind::text, resume, s.substr(resume, q - resume));
            i = textStart = q;
        }
    }
    if (textStart < n) emit(Kind::text, textStart, s.substr(textStart));
}

}  // namespace qwed::HTMLTools::detail
