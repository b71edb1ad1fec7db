#include "search/Relocate.h"

#include <algorithm>
#include <cstdint>

namespace qwed {

namespace {

std::int64_t distance(std::int64_t a, std::int64_t b) {
    return a > b ? a - b : b - a;
}

}  // namespace

TextRange relocate(std::u16string_view text, const SearchMatch& match) {
    const auto size = std::int64_t(text.size());
    const std::u16string_view excerpt = match.lineText;
    const auto excerptSize = std::int64_t(excerpt.size());
    const std::int64_t inLine = std::clamp<std::int64_t>(match.rangeInLine.location, 0, excerptSize);
    const std::int64_t shownLength = std::clamp<std::int64_t>(match.rangeInLine.length, 0, excerptSize - inLine);
    const std::int64_t length = std::max<std::int64_t>(match.range.length, 0);

    if (excerptSize > 0) {
        const std::int64_t expected = match.range.location - inLine;
        std::int64_t best = -1;
        if (expected >= 0 && expected <= size) {
            const size_t after = text.find(excerpt, size_t(expected));
            if (after != std::u16string_view::npos) best = std::int64_t(after);
            const size_t before = text.rfind(excerpt, size_t(expected));
            if (before != std::u16string_view::npos &&
                (best < 0 || distance(std::int64_t(before), expected) <= distance(best, expected)))
                best = std::int64_t(before);
        } else {
            const size_t found = expected < 0 ? text.find(excerpt) : text.rfind(excerpt);
            if (found != std::u16string_view::npos) best = std::int64_t(found);
        }
        if (best >= 0) {
            const std::int64_t from = best + inLine;
            return {from, std::min(length, size - from)};
        }
    }

    // The line itself changed: stay on its line number.
    const std::vector<std::int64_t> starts = TextSearch::lineStartOffsets(text);
    const std::int64_t lineIndex = std::clamp<std::int64_t>(match.line - 1, 0, std::int64_t(starts.size()) - 1);
    const std::int64_t lineStart = starts[size_t(lineIndex)];
    const std::int64_t lineEnd = size_t(lineIndex) + 1 < starts.size() ? starts[size_t(lineIndex) + 1] - 1 : size;
    const std::u16string_view line = text.substr(size_t(lineStart), size_t(lineEnd - lineStart));
    const std::int64_t column = std::clamp<std::int64_t>(match.column - 1, 0, lineEnd - lineStart);
    if (shownLength > 0) {
        const std::u16string_view needle = excerpt.substr(size_t(inLine), size_t(shownLength));
        std::int64_t best = -1;
        for (size_t at = line.find(needle); at != std::u16string_view::npos; at = line.find(needle, at + 1))
            if (best < 0 || distance(std::int64_t(at), column) < distance(best, column)) best = std::int64_t(at);
        if (best >= 0) return {lineStart + best, std::min(length, size - lineStart - best)};
    }
    return {lineStart + column, 0};
}

}  // namespace qwed
