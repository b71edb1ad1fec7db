// HTML checker: issues are sorted, positioned inside the text, and turn into
// result rows.
#include "syntax/SyntaxCheck.h"
#include "FuzzInput.h"
#include "common/Unicode.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace qwed;

using fuzz::textFrom;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string text = textFrom(data, size);
    const auto issues = SyntaxCheck::checkHTML(text);
    const auto lines = TextSearch::lineStartOffsets(text);
    for (size_t k = 0; k < issues.size(); ++k) {
        const auto& issue = issues[k];
        if (issue.line < 1 || issue.column < 1 || issue.line > static_cast<std::int64_t>(lines.size())) std::abort();
        if (issue.message.empty()) std::abort();
        if (k > 0 && (issues[k - 1].line > issue.line ||
                      (issues[k - 1].line == issue.line && issues[k - 1].column > issue.column)))
            std::abort();
    }
    const auto rows = SyntaxCheck::matches(issues, text);
    if (rows.size() != issues.size()) std::abort();
    for (size_t k = 0; k < rows.size(); ++k) {
        // The checker's positions lie inside the text, so rows keep them.
        if (issues[k].line != rows[k].line) std::abort();
        if (rows[k].range.location > static_cast<std::int64_t>(text.size())) std::abort();
    }
    return 0;
}
