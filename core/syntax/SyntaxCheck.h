#pragma once
// Syntax checks: the built-in HTML checker, JSON and XML well-formedness,
// readers for the output of outside checker tools, and the conversion of
// issues into result rows. All are pure functions that accept any text and
// never fail: a clean input gives an empty list.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "search/TextSearch.h"

namespace qwed {

// One syntax issue. Lines and columns start at 1; the HTML checker counts
// columns in UTF-16 units, the other checks use what their parser reports.
struct CheckIssue {
    enum class Severity { error, warning };

    // Always built with all four fields.
    CheckIssue(std::int64_t line, std::int64_t column, Severity severity, std::u16string message)
        : line(line), column(column), severity(severity), message(std::move(message)) {}

    std::int64_t line;
    std::int64_t column;
    Severity severity;
    std::u16string message;

    bool operator==(const CheckIssue&) const = default;
};

// "error" / "warning": what the editor page receives.
std::string_view rawValue(CheckIssue::Severity severity);
std::optional<CheckIssue::Severity> severityFromRawValue(std::string_view raw);

namespace SyntaxCheck {

// Elements that never take content; their end tags are ignored.
const std::unordered_set<std::u16string>& voidElements();
// Elements that may be left open without an issue.
const std::unordered_set<std::u16string>& optionalEnd();
// Start tags that close an open <p> directly on top of the stack.
const std::unordered_set<std::u16string>& closesParagraph();
// Start tag name -> open element names it closes implicitly.
const std::unordered_map<std::u16string, std::unordered_set<std::u16string>>& siblingCloses();

// Built-in HTML checker: unclosed and stray elements, duplicate ids, images
// without alt text, a missing doctype. Sorted by line, then column.
std::vector<CheckIssue> checkHTML(std::u16string_view text);

// Strict JSON (any top-level value). At most one error.
std::vector<CheckIssue> checkJSON(std::u16string_view text);

// XML well-formedness, without network access, external entities or DTDs.
// At most one error. A well-formed document passes whatever its size, depth
// of nesting or length of text and attribute values. Entities are never
// substituted; entity references that would stand for far more text than the
// document holds (more than ten times its size and over 32 MB, as in an
// entity-expansion attack) are reported as an error, never expanded.
std::vector<CheckIssue> checkXML(std::u16string_view text);

// Readers for the captured output of the outside checkers.
std::vector<CheckIssue> parsePython(std::u16string_view output);
std::vector<CheckIssue> parsePHP(std::u16string_view output);
std::vector<CheckIssue> parseNode(std::u16string_view output);

// One result row per issue, in the same order, placed on the issue's line
// and column (both clamped into the text).
std::vector<SearchMatch> matches(const std::vector<CheckIssue>& issues, std::u16string_view text);

// The program the Python checker runs: compiles the file named by its first
// argument and prints "line:column:ErrorClass: message" for a syntax error.
inline constexpr std::u16string_view pythonScript =
    u"import sys\n"
    u"src = open(sys.argv[1], encoding='utf-8', errors='replace').read()\n"
    u"try:\n"
    u"    compile(src, sys.argv[1], 'exec')\n"
    u"except SyntaxError as e:\n"
    u"    print(f\"{e.lineno or 1}:{e.offset or 1}:{type(e).__name__}: {e.msg}\")";

}  // namespace SyntaxCheck
}  // namespace qwed
