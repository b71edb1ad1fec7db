/*
 * Finds the place in an edited text where an earlier search result should now be selected. The
 * work has two halves: around() gathers a few facts from a text at hand, namely where the match's
 * line excerpt now occurs or, failing that, one line. relocate() then decides from those facts
 * alone, so facts gathered elsewhere take the same path. Stored positions are clamped before use,
 * since a match may lie beyond the end of a text that has shrunk.
 */
#include "search/Relocate.h"

#include <algorithm>

namespace qwed {

namespace {

std::int64_t distance(std::int64_t a, std::int64_t b) {
    return a > b ? a - b : b - a;
}

// Where the match lies within its line excerpt, kept within the excerpt.
std::int64_t placeInLine(const SearchMatch& match) {
    return std::clamp<std::int64_t>(match.rangeInLine.location, 0, std::int64_t(match.lineText.size()));
}

}  // namespace

// A match at offset 120 that sits 5 units into its excerpt gives 115.
std::int64_t excerptStart(const SearchMatch& match) {
    return match.range.location - placeInLine(match);
}

namespace {

std::int64_t startWithin(const SearchMatch& match, std::int64_t size) {
    return std::clamp<std::int64_t>(excerptStart(match), 0, std::max<std::int64_t>(size, 0));
}

}  // namespace

TextAround around(std::u16string_view text, const SearchMatch& match) {
    TextAround out;
    out.size = std::int64_t(text.size());
    const std::u16string_view excerpt = match.lineText;
    if (!excerpt.empty()) {
        const auto at = size_t(startWithin(match, out.size));
        // An excerpt still in its place is found at `at` by both searches, so relocate() then sees
        // a distance of 0.
        const size_t before = text.rfind(excerpt, at);
        const size_t after = text.find(excerpt, at);
        if (before != std::u16string_view::npos) out.before = std::int64_t(before);
        if (after != std::u16string_view::npos) out.after = std::int64_t(after);
        if (out.before >= 0 || out.after >= 0) return out;  // the line is not needed
    }
    const std::vector<std::int64_t> starts = TextSearch::lineStartOffsets(text);
    const std::int64_t lineIndex = std::clamp<std::int64_t>(match.line - 1, 0, std::int64_t(starts.size()) - 1);
    out.lineStart = starts[size_t(lineIndex)];
    // The next line's start less one leaves out the break; the last line has none and runs to the
    // end.
    const std::int64_t lineEnd = size_t(lineIndex) + 1 < starts.size() ? starts[size_t(lineIndex) + 1] - 1 : out.size;
    out.line = std::u16string(text.substr(size_t(out.lineStart), size_t(lineEnd - out.lineStart)));
    return out;
}

TextRange relocate(const TextAround& text, const SearchMatch& match) {
    const std::int64_t size = std::max<std::int64_t>(text.size, 0);
    const std::u16string_view excerpt = match.lineText;
    const auto excerptSize = std::int64_t(excerpt.size());
    const std::int64_t inLine = placeInLine(match);
    const std::int64_t shownLength = std::clamp<std::int64_t>(match.rangeInLine.length, 0, excerptSize - inLine);
    const std::int64_t length = std::max<std::int64_t>(match.range.length, 0);

    // Answers from elsewhere are checked to lie where the excerpt fits.
    auto fits = [&](std::int64_t at) { return at >= 0 && at + excerptSize <= size; };
    if (excerptSize > 0) {
        const std::int64_t expected = startWithin(match, size);
        std::int64_t best = fits(text.after) ? text.after : -1;
        // A tie goes to the earlier place: with 100 expected, 90 wins over 110.
        if (fits(text.before) && (best < 0 || distance(text.before, expected) <= distance(best, expected)))
            best = text.before;
        if (best >= 0) {
            const std::int64_t from = best + inLine;
            return {from, std::min(length, size - from)};
        }
    }

    // The line itself changed: stay on its line number.
    const std::int64_t lineStart = std::clamp<std::int64_t>(text.lineStart, 0, size);
    // The line is cut to what the size leaves after its start, so no offset found in it can lead
    // past the end.
    const std::u16string_view line =
        std::u16string_view(text.line).substr(0, size_t(std::min<std::int64_t>(std::int64_t(text.line.size()), size - lineStart)));
    const auto lineSize = std::int64_t(line.size());
    const std::int64_t column = std::clamp<std::int64_t>(match.column - 1, 0, lineSize);
    if (shownLength > 0) {
        const std::u16string_view needle = excerpt.substr(size_t(inLine), size_t(shownLength));
        std::int64_t best = -1;
        // Stepping on by one tries overlapping places too: for "aa" in "aaaa" with column 1, the
        // offsets 0, 1 and 2 are compared and 1 wins.
        for (size_t at = line.find(needle); at != std::u16string_view::npos; at = line.find(needle, at + 1))
            if (best < 0 || distance(std::int64_t(at), column) < distance(best, column)) best = std::int64_t(at);
        if (best >= 0) return {lineStart + best, std::min(length, size - lineStart - best)};
    }
    return {lineStart + column, 0};
}

TextRange relocate(std::u16string_view text, const SearchMatch& match) {
    return relocate(around(text, match), match);
}

}  // namespace qwed
