#include "html/HTMLTools.h"

#include "html/TokenScanner.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <string>
#include <unordered_set>

namespace qwed::HTMLTools {

namespace {

using Kind = Token::Kind;

void appendAscii(std::u16string& out, std::string_view ascii) { out.append(ascii.begin(), ascii.end()); }

std::u16string escape(std::u16string_view text, bool entities) {
    std::u16string out;
    out.reserve(text.size() + text.size() / 8);
    const auto& names = entityNames();
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        switch (unit) {
        case u'"': appendAscii(out, "&quot;"); continue;
        case u'&': appendAscii(out, "&amp;"); continue;
        case u'<': appendAscii(out, "&lt;"); continue;
        case u'>': appendAscii(out, "&gt;"); continue;
        default: break;
        }
        if (unit < 0x80 || !entities) {
            out.push_back(unit);
            continue;
        }
        UChar32 c = unit;
        if (U16_IS_LEAD(unit) && i + 1 < text.size() && U16_IS_TRAIL(text[i + 1])) {
            c = U16_GET_SUPPLEMENTARY(unit, text[i + 1]);
            ++i;
        } else if (U16_IS_SURROGATE(unit)) {
            // An unpaired surrogate is not a character; it shows as U+FFFD.
            c = 0xFFFD;
        }
        const auto name = names.find(static_cast<std::uint32_t>(c));
        out.push_back(u'&');
        if (name != names.end()) {
            out.append(name->second);
        } else {
            out.push_back(u'#');
            appendAscii(out, std::to_string(c));
        }
        out.push_back(u';');
    }
    return out;
}

std::vector<std::u16string_view> splitLines(std::u16string_view text) {
    std::vector<std::u16string_view> pieces;
    size_t start = 0;
    while (true) {
        const size_t lf = text.find(u'\n', start);
        if (lf == std::u16string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, lf - start));
        start = lf + 1;
    }
}

// Blanks are the tab and the Unicode space separators.
bool isBlankLine(std::u16string_view line) {
    for (size_t i = 0; i < line.size(); ++i) {
        UChar32 c = line[i];
        if (U16_IS_LEAD(line[i]) && i + 1 < line.size() && U16_IS_TRAIL(line[i + 1])) {
            c = U16_GET_SUPPLEMENTARY(line[i], line[i + 1]);
            ++i;
        }
        if (c != u'\t' && u_charType(c) != U_SPACE_SEPARATOR) return false;
    }
    return true;
}

std::u16string withBreaks(std::u16string_view escaped) {
    const auto pieces = splitLines(escaped);
    const size_t count = pieces.size();
    const bool endsWithBreak = pieces.back().empty();
    std::u16string out;
    out.reserve(escaped.size() + count * 4);
    for (size_t k = 0; k < count; ++k) {
        out.append(pieces[k]);
        const bool last = k + 1 == count;
        const bool beforeFinalBreak = endsWithBreak && k + 2 == count;
        if (!last && !beforeFinalBreak) appendAscii(out, "<br>");
        if (!last) out.push_back(u'\n');
    }
    return out;
}

std::u16string withParagraphs(std::u16string_view escaped) {
    const bool endsWithBreak = !escaped.empty() && escaped.back() == u'\n';
    std::u16string out;
    out.reserve(escaped.size() + escaped.size() / 4);
    std::vector<std::u16string_view> paragraph;
    bool first = true;
    auto closeParagraph = [&] {
        if (paragraph.empty()) return;
        if (!first) appendAscii(out, "\n\n");
        first = false;
        appendAscii(out, "<p>");
        for (size_t k = 0; k < paragraph.size(); ++k) {
            if (k > 0) out.push_back(u'\n');
            out.append(paragraph[k]);
        }
        appendAscii(out, "</p>");
        paragraph.clear();
    };
    for (const auto piece : splitLines(escaped)) {
        if (isBlankLine(piece)) closeParagraph();
        else paragraph.push_back(piece);
    }
    closeParagraph();
    if (endsWithBreak) out.push_back(u'\n');
    return out;
}

bool isParagraphTag(std::u16string_view name) {
    static constexpr std::u16string_view tags[] = {u"p",  u"h1",    u"h2", u"h3", u"h4",         u"h5",
                                                   u"h6", u"table", u"ul", u"ol", u"blockquote", u"pre"};
    for (const auto tag : tags)
        if (name == tag) return true;
    return false;
}

const std::unordered_set<std::u16string>& blockTags() {
    static const std::unordered_set<std::u16string> tags{
        u"p",       u"div",    u"br",     u"li",      u"ul",      u"ol",         u"dl",
        u"dt",      u"dd",     u"h1",     u"h2",      u"h3",      u"h4",         u"h5",
        u"h6",      u"tr",     u"table",  u"blockquote", u"pre",  u"section",    u"article",
        u"header",  u"footer", u"nav",    u"aside",   u"main",    u"hr",         u"form",
        u"fieldset", u"address", u"figure", u"figcaption", u"title", u"head",    u"body",
        u"html"};
    return tags;
}

// Whitespace runs collapse to one space within a text token; a no-break space
// is an ordinary space that never merges with its neighbours.
void appendCollapsed(std::u16string& out, std::u16string_view text) {
    bool inRun = false;
    for (const char16_t c : text) {
        if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r') {
            if (!inRun) out.push_back(u' ');
            inRun = true;
        } else if (c == 0x00A0) {
            out.push_back(u' ');
            inRun = false;
        } else {
            out.push_back(c);
            inRun = false;
        }
    }
}

std::u16string_view trimSpacesAndTabs(std::u16string_view line) {
    size_t start = 0;
    size_t end = line.size();
    while (start < end && (line[start] == u' ' || line[start] == u'\t')) ++start;
    while (end > start && (line[end - 1] == u' ' || line[end - 1] == u'\t')) --end;
    return line.substr(start, end - start);
}

std::u16string tidy(std::u16string_view raw) {
    std::vector<std::u16string_view> kept;
    for (const auto piece : splitLines(raw)) {
        const auto line = trimSpacesAndTabs(piece);
        if (!line.empty() || (!kept.empty() && !kept.back().empty())) kept.push_back(line);
    }
    while (!kept.empty() && kept.back().empty()) kept.pop_back();
    std::u16string out;
    for (const auto line : kept) {
        out.append(line);
        out.push_back(u'\n');
    }
    return out;
}

}  // namespace

std::string_view rawValue(TextToHTMLOptions::LineBreaks lineBreaks) {
    switch (lineBreaks) {
    case TextToHTMLOptions::LineBreaks::keep: return "keep";
    case TextToHTMLOptions::LineBreaks::br: return "br";
    case TextToHTMLOptions::LineBreaks::paragraphs: return "paragraphs";
    }
    return "keep";
}

std::optional<TextToHTMLOptions::LineBreaks> lineBreaksFromRawValue(std::string_view raw) {
    if (raw == "keep") return TextToHTMLOptions::LineBreaks::keep;
    if (raw == "br") return TextToHTMLOptions::LineBreaks::br;
    if (raw == "paragraphs") return TextToHTMLOptions::LineBreaks::paragraphs;
    return std::nullopt;
}

std::u16string textToHTML(std::u16string_view text, const TextToHTMLOptions& options) {
    std::u16string escaped = escape(text, options.entities);
    switch (options.lineBreaks) {
    case TextToHTMLOptions::LineBreaks::keep: return escaped;
    case TextToHTMLOptions::LineBreaks::br: return withBreaks(escaped);
    case TextToHTMLOptions::LineBreaks::paragraphs: return withParagraphs(escaped);
    }
    return escaped;
}

std::u16string htmlToText(std::u16string_view html) {
    std::u16string out;
    out.reserve(html.size() / 2);
    bool skip = false;
    detail::scanTokens(html, [&](const detail::TokenView& token) {
        if (skip) {
            skip = false;
            if (token.kind == Kind::text) return;  // script or style content
        }
        switch (token.kind) {
        case Kind::text:
            if (token.text.find(u'&') == std::u16string_view::npos) appendCollapsed(out, token.text);
            else appendCollapsed(out, decodeEntities(token.text));
            break;
        case Kind::open:
        case Kind::close: {
            const bool open = token.kind == Kind::open;
            const std::u16string_view name = token.name;
            if (open && (name == u"script" || name == u"style")) {
                skip = true;
            } else if (name == u"li") {
                if (open) out.append(u"\n\u2022 ");
            } else if (name == u"br") {
                out.push_back(u'\n');
            } else if (isParagraphTag(name)) {
                appendAscii(out, "\n\n");
            } else if (name == u"td" || name == u"th") {
                out.push_back(u'\t');
            } else if (blockTags().count(std::u16string(name))) {
                out.push_back(u'\n');
            }
            break;
        }
        default: break;
        }
    });
    return tidy(out);
}

std::u16string removeMarkup(std::u16string_view html) {
    std::u16string out;
    out.reserve(html.size());
    detail::scanTokens(html, [&](const detail::TokenView& token) {
        if (token.kind == Kind::text) out.append(token.text);
    });
    return out;
}

}  // namespace qwed::HTMLTools
