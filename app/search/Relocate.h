#pragma once
// Where a result lies in a document's text now, which may have been edited
// since the result was found.
#include "search/TextSearch.h"

#include <string_view>

namespace qwed {

// In order: the stored place when the match's line excerpt still stands
// there; else the excerpt's occurrence nearest to that place (text moved by
// edits elsewhere); else the match's own text on the same line number,
// nearest to its column; else a caret on that line (the last line when the
// text has fewer), at the column or the line's end. Never outside the text.
TextRange relocate(std::u16string_view text, const SearchMatch& match);

}  // namespace qwed
