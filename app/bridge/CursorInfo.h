#pragma once

namespace qwed {

// Where the caret is, as the editor page reports it. Lines and columns start
// at 1; `selected` counts selected UTF-16 units over all ranges.
struct CursorInfo {
    int line = 1;
    int column = 1;
    int selected = 0;
    int ranges = 1;
    int lines = 1;

    friend bool operator==(const CursorInfo&, const CursorInfo&) = default;
};

}  // namespace qwed
