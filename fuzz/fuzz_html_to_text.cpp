// HTML to text and text to HTML on any input: the output keeps its shape
// (no leading, doubled or trailing blank lines; escaped HTML has no markup).
#include "html/HTMLTools.h"
#include "common/Unicode.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace qwed;
using namespace qwed::HTMLTools;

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
    const std::u16string text = textFrom(data, size);
    const std::u16string plain = htmlToText(text);
    if (!plain.empty()) {
        if (plain.back() != u'\n' || plain.front() == u'\n') std::abort();
        if (plain.find(u"\n\n\n") != std::u16string::npos) std::abort();
        if (plain.size() >= 2 && plain[plain.size() - 2] == u'\n') std::abort();
    }
    using LB = TextToHTMLOptions::LineBreaks;
    for (bool entities : {false, true}) {
        for (LB lineBreaks : {LB::keep, LB::br, LB::paragraphs}) {
            const std::u16string html = textToHTML(text, {entities, lineBreaks});
            if (lineBreaks == LB::keep) {
                // Escaped text holds no markup: removing it changes nothing.
                if (removeMarkup(html) != html) std::abort();
                if (entities) {
                    for (char16_t c : html)
                        if (c >= 0x80) std::abort();
                }
            }
        }
    }
    return 0;
}
