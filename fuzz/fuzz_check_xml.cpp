// XML check on any input: at most one issue, with a position and a message,
// and no file or network access whatever the document declares.
#include "syntax/SyntaxCheck.h"
#include "FuzzInput.h"
#include "common/Unicode.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace qwed;

using fuzz::textFrom;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto issues = SyntaxCheck::checkXML(textFrom(data, size));
    if (issues.size() > 1) std::abort();
    for (const auto& issue : issues)
        if (issue.line < 1 || issue.column < 1 || issue.message.empty()) std::abort();
    return 0;
}
