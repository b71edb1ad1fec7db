#pragma once
// Where a result lies in a document's text now, which may have been edited
// since the result was found.
#include "search/TextSearch.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace qwed {

// All that relocating a match needs to know of the text. A text held
// elsewhere (the editor page) answers just these questions, so a long
// document need not be handed over whole to open one result.
struct TextAround {
    std::int64_t size = 0;  // the text's length
    // Where the match's line excerpt starts nearest to excerptStart() kept
    // within the text: the last place at or before it and the first at or
    // after it; -1 for none (always for an empty excerpt). When either is
    // known the line below may be left out.
    std::int64_t before = -1;
    std::int64_t after = -1;
    // The line with the match's line number (the last line when the text has
    // fewer): where it starts, and its text without the line break.
    std::int64_t lineStart = 0;
    std::u16string line;
};

// Where the match's line excerpt started when it was found: the place the
// excerpt is looked for from, once kept within the text (0 to its length);
// a text held elsewhere is asked with this value and keeps it within itself.
std::int64_t excerptStart(const SearchMatch& match);

// The answers, taken from a text at hand.
TextAround around(std::u16string_view text, const SearchMatch& match);

// In order: the stored place when the match's line excerpt still stands
// there; else the excerpt's occurrence nearest to that place (text moved by
// edits elsewhere); else the match's own text on the same line number,
// nearest to its column; else a caret on that line (the last line when the
// text has fewer), at the column or the line's end. Never outside the text.
TextRange relocate(const TextAround& text, const SearchMatch& match);
TextRange relocate(std::u16string_view text, const SearchMatch& match);

}  // namespace qwed
