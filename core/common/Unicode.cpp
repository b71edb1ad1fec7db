#include "common/Unicode.h"

#include <unicode/ustring.h>
#include <unicode/utf16.h>

namespace qwed {

std::u16string utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    if (utf8.empty()) return out;
    // UTF-16 never needs more units than UTF-8 has bytes.
    out.resize(utf8.size());
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, utf8.data(),
                         static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return {};
    out.resize(static_cast<size_t>(length));
    return out;
}

std::string utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    if (utf16.empty()) return out;
    out.resize(utf16.size() * 3);
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, utf16.data(),
                       static_cast<int32_t>(utf16.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return {};
    out.resize(static_cast<size_t>(length));
    return out;
}

bool isWellFormedUtf16(std::u16string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (U16_IS_LEAD(c)) {
            if (i + 1 >= text.size() || !U16_IS_TRAIL(text[i + 1])) return false;
            ++i;
        } else if (U16_IS_TRAIL(c)) {
            return false;
        }
    }
    return true;
}

}  // namespace qwed
