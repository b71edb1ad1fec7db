// XML check on any input: at most one issue, with a position and a message,
// and no file or network access whatever the document declares.
#include "syntax/SyntaxCheck.h"
#include "common/Unicode.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace qwed;

namespace {
std::u16string textFrom(const uint8_t* data, size_t size) {
    if (size == 0) return {};
    if (data[0] % 2 == 0) return utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    std::u16string text;
    for (size_t i = 1; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    return text;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto issues = SyntaxCheck::checkXML(textFrom(data, size));
    if (issues.size() > 1) std::abort();
    for (const auto& issue : issues)
        if (issue.line < 1 || issue.column < 1 || issue.message.empty()) std::abort();
    return 0;
}
