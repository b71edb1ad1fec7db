/*
 * Turns the text printed by the Python, PHP and Node syntax checkers into CheckIssue lists, and
 * such lists into SearchMatch rows for a source text. There is one parser per tool, and what a
 * parser cannot read it skips or replaces with line or column 1 instead of failing. Only matches
 * sees the source itself: it clamps every position to the text, so the parsers need not know
 * whether a line or column exists.
 */
#include "syntax/SyntaxCheck.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace qwed::SyntaxCheck {

namespace {

// The pieces are views into text, so its buffer must outlive them. Empty pieces are kept and the
// result is never empty: "a\n\nb" gives "a", "", "b", and an empty text gives one empty piece,
// which is why parseNode may call lines.front().
std::vector<std::u16string_view> split(std::u16string_view text, char16_t separator) {
    std::vector<std::u16string_view> pieces;
    size_t start = 0;
    while (true) {
        const size_t at = text.find(separator, start);
        if (at == std::u16string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

// A decimal integer as a standard integer parser reads it: an optional sign,
// one or more ASCII digits, no overflow, nothing else.
std::optional<std::int64_t> parseInteger(std::u16string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (const char16_t c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        // Tests before multiplying, so the signed arithmetic cannot overflow. For
        // 9223372036854775808 the last digit is 8, the limit is 922337203685477579, and the value
        // so far, 922337203685477580, is above it.
        if (value > (INT64_MAX - (c - u'0')) / 10) return std::nullopt;
        value = value * 10 + (c - u'0');
    }
    return negative ? -value : value;
}

std::u16string_view trimSpacesAndTabs(std::u16string_view line) {
    size_t start = 0;
    size_t end = line.size();
    while (start < end && (line[start] == u' ' || line[start] == u'\t')) ++start;
    while (end > start && (line[end - 1] == u' ' || line[end - 1] == u'\t')) --end;
    return line.substr(start, end - start);
}

const icu::RegexPattern* phpPattern() {
    static const icu::RegexPattern* pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
            icu::UnicodeString(u"(?:PHP )?(Parse error|Fatal error):\\s*(.*?) in .* on line (\\d+)"), 0, parseError,
            status));
        return U_SUCCESS(status) ? compiled.release() : nullptr;
    }();
    return pattern;
}

// ICU calls do nothing once status holds a failure, so a caller can fetch several groups and test
// status once afterwards.
std::u16string group(icu::RegexMatcher& matcher, int32_t number, UErrorCode& status) {
    const icu::UnicodeString value = matcher.group(number, status);
    if (U_FAILURE(status)) return {};
    return std::u16string(value.getBuffer(), static_cast<size_t>(value.length()));
}

}  // namespace

// Reads lines of the form line:column:message. Only the first two colons split, so the message may
// hold more of them; lines without two leading integers are skipped, and a 0 or negative position
// becomes 1.
std::vector<CheckIssue> parsePython(std::u16string_view output) {
    std::vector<CheckIssue> issues;
    for (const auto line : split(output, u'\n')) {
        if (line.empty()) continue;
        const size_t first = line.find(u':');
        if (first == std::u16string_view::npos) continue;
        const size_t second = line.find(u':', first + 1);
        if (second == std::u16string_view::npos) continue;
        const auto lineNumber = parseInteger(line.substr(0, first));
        const auto column = parseInteger(line.substr(first + 1, second - first - 1));
        if (!lineNumber || !column) continue;
        issues.push_back({std::max<std::int64_t>(*lineNumber, 1), std::max<std::int64_t>(*column, 1),
                          CheckIssue::Severity::error, std::u16string(line.substr(second + 1))});
    }
    return issues;
}

std::vector<CheckIssue> parsePHP(std::u16string_view output) {
    std::vector<CheckIssue> issues;
    const icu::RegexPattern* pattern = phpPattern();
    if (!pattern) return issues;
    // Aliases the output without copying it. The matcher refers to input, so both must stay alive
    // until the loop ends.
    const icu::UnicodeString input(false, output.data(), static_cast<int32_t>(output.size()));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
    if (U_FAILURE(status)) return issues;
    while (matcher->find(status) && U_SUCCESS(status)) {
        const std::u16string kind = group(*matcher, 1, status);
        const std::u16string detail = group(*matcher, 2, status);
        const auto lineNumber = parseInteger(group(*matcher, 3, status));
        if (U_FAILURE(status)) break;
        issues.push_back({lineNumber.value_or(1), 1, CheckIssue::Severity::error, kind + u": " + detail});
    }
    return issues;
}

std::vector<CheckIssue> parseNode(std::u16string_view output) {
    const auto lines = split(output, u'\n');
    const auto errorLine = std::find_if(lines.begin(), lines.end(), [](std::u16string_view line) {
        return line.find(u"Error:") != std::u16string_view::npos;
    });
    if (errorLine == lines.end()) return {};

    // The tool's first line is "path:line".
    std::int64_t lineNumber = 1;
    // Searching from the right skips colons inside the path itself.
    const size_t colon = lines.front().rfind(u':');
    if (colon != std::u16string_view::npos)
        lineNumber = parseInteger(lines.front().substr(colon + 1)).value_or(1);

    // The caret line points at the column.
    std::int64_t column = 1;
    for (const auto line : lines) {
        const auto trimmed = trimSpacesAndTabs(line);
        if (!trimmed.empty() && trimmed.front() == u'^') {
            // Counted in the untrimmed line, since its indentation is what carries the column: "
            // ^" gives 5.
            column = static_cast<std::int64_t>(line.find(u'^')) + 1;
            break;
        }
    }
    return {CheckIssue{lineNumber, column, CheckIssue::Severity::error, std::u16string(trimSpacesAndTabs(*errorLine))}};
}

std::vector<SearchMatch> matches(const std::vector<CheckIssue>& issues, std::u16string_view text) {
    std::vector<SearchMatch> rows;
    rows.reserve(issues.size());
    const auto starts = TextSearch::lineStartOffsets(text);
    const std::int64_t lastIndex = static_cast<std::int64_t>(starts.size()) - 1;
    for (const CheckIssue& issue : issues) {
        const std::int64_t k = std::clamp<std::int64_t>(issue.line - 1, 0, lastIndex);
        const std::int64_t start = starts[static_cast<size_t>(k)];
        std::int64_t end = k < lastIndex ? starts[static_cast<size_t>(k) + 1] - 1
                                         : static_cast<std::int64_t>(text.size());
        if (end > start && text[static_cast<size_t>(end) - 1] == u'\r') --end;
        const std::int64_t length = end - start;
        const std::int64_t c = std::clamp<std::int64_t>(issue.column - 1, 0, length);

        SearchMatch row;
        row.range = {start + c, 0};
        row.line = k + 1;
        row.column = c + 1;
        row.lineText = Excerpt(text.substr(static_cast<size_t>(start), static_cast<size_t>(std::min<std::int64_t>(length, 300))));
        // The excerpt is cut from at most 300 units of the line, so a column beyond it is moved to
        // the excerpt's end, while row.column keeps the real one.
        row.rangeInLine = {std::min<std::int64_t>(c, static_cast<std::int64_t>(row.lineText.size())), 0};
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace qwed::SyntaxCheck
