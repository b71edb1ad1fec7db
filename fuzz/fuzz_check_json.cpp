// JSON check, compared with an independent parser (nlohmann-json) on the
// same text: both must agree on valid versus invalid, apart from the cases
// where that parser is stricter than the grammar (numbers beyond double
// range, escaped unpaired surrogates) or more lenient (it takes a NUL as the
// end of the input).
#include "syntax/SyntaxCheck.h"
#include "FuzzInput.h"
#include "common/Unicode.h"

#include <nlohmann/json.hpp>
#include <unicode/uchar.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>

using namespace qwed;

namespace {
using fuzz::textFrom;

bool blank(const std::u16string& text) {
    for (char16_t c : text)
        if (!u_isUWhiteSpace(c)) return false;
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string text = textFrom(data, size);
    const auto issues = SyntaxCheck::checkJSON(text);
    if (issues.size() > 1) std::abort();
    for (const auto& issue : issues)
        if (issue.line < 1 || issue.column < 1) std::abort();
    if (blank(text)) return 0;

    const std::string utf8 = utf16ToUtf8(text);
    if (utf8.find('\0') != std::string::npos) return 0;
    bool otherAccepts = true;
    bool stricterThanGrammar = false;
    try {
        (void)nlohmann::json::parse(utf8);
    } catch (const nlohmann::json::out_of_range& error) {
        otherAccepts = false;
        stricterThanGrammar = error.id == 406;  // number overflow
    } catch (const nlohmann::json::parse_error& error) {
        otherAccepts = false;
        stricterThanGrammar = std::string(error.what()).find("surrogate") != std::string::npos;
    }
    const bool accepts = issues.empty();
    if (accepts != otherAccepts && !(accepts && stricterThanGrammar)) {
        std::fprintf(stderr, "disagreement: ours %d, other %d on [%s]\n", accepts, otherAccepts, utf8.c_str());
        std::abort();
    }
    return 0;
}
