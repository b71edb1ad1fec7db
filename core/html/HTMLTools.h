#pragma once
// HTML tokenizing, character references and the conversions between plain
// text and HTML. Everything here is a pure function of its input: any text is
// accepted and nothing ever fails. Offsets count UTF-16 code units from 0.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qwed::HTMLTools {

struct Token {
    enum class Kind {
        text,          // a run outside markup, or the raw content of script/style
        open,          // start tag not ending in "/"
        close,         // end tag
        selfClosing,   // start tag ending in "/"
        unterminated,  // a tag without ">" or a comment without "-->"; always last
        comment,       // "<!--" ... "-->"
        doctype,       // any other "<!" construct (DOCTYPE, CDATA)
        processing,    // "<?" ... "?>"
    };

    Kind kind = Kind::text;
    // `text`: the run, verbatim (entities not decoded).
    // `unterminated`: what was left open, "tag" or "comment".
    std::u16string text;
    // `open`, `close`, `selfClosing`: the tag name, lower-cased.
    std::u16string name;
    // `open`, `selfClosing`: the raw rest of the tag after the name, unchanged
    // (leading whitespace and, for `selfClosing`, the final "/" included).
    std::u16string attributes;
    // Position of the token's "<", or of the first unit of a text run.
    std::int64_t offset = 0;

    bool operator==(const Token&) const = default;
};

// Cuts any text into tokens in one left-to-right pass; never fails.
std::vector<Token> tokenize(std::u16string_view text);

// Replaces character references (named, decimal, hexadecimal) by the
// characters they stand for, in a single pass.
std::u16string decodeEntities(std::u16string_view text);

// name -> code point (140 names, case-sensitive).
const std::unordered_map<std::u16string, std::uint32_t>& entityValues();
// code point -> name: the inverse of entityValues() without "apos" (139 entries).
const std::unordered_map<std::uint32_t, std::u16string>& entityNames();

struct TextToHTMLOptions {
    enum class LineBreaks { keep, br, paragraphs };

    // Both choices are always given; there are no defaults.
    TextToHTMLOptions(bool entities, LineBreaks lineBreaks) : entities(entities), lineBreaks(lineBreaks) {}

    bool entities;           // write every non-ASCII character as a reference
    LineBreaks lineBreaks;

    bool operator==(const TextToHTMLOptions&) const = default;
};

// "keep", "br", "paragraphs": the values stored in the settings.
std::string_view rawValue(TextToHTMLOptions::LineBreaks lineBreaks);
std::optional<TextToHTMLOptions::LineBreaks> lineBreaksFromRawValue(std::string_view raw);

std::u16string textToHTML(std::u16string_view text, const TextToHTMLOptions& options);
std::u16string htmlToText(std::u16string_view html);
std::u16string removeMarkup(std::u16string_view html);

}  // namespace qwed::HTMLTools
