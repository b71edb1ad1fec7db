// What python3, php and node print about a file, read into problems: any
// output gives problems at lines and columns from 1 with a message, and the
// problems placed in any text never fall outside it.
#include "FuzzInput.h"
#include "syntax/SyntaxCheck.h"

#include <cstdlib>

using namespace qwed;
using namespace qwed::SyntaxCheck;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string output = fuzz::textFrom(data, size);
    using Reader = std::vector<CheckIssue> (*)(std::u16string_view);
    for (Reader reader : {Reader(&parsePython), Reader(&parsePHP), Reader(&parseNode)}) {
        const std::vector<CheckIssue> issues = reader(output);
        for (const CheckIssue& issue : issues)
            if (issue.line < 1 || issue.column < 1) std::abort();
        // The output stands in for the checked text too.
        for (const SearchMatch& match : matches(issues, output))
            if (match.range.location < 0 || match.range.location + match.range.length > std::int64_t(output.size())) std::abort();
    }
    return 0;
}
