// HTML to text and text to HTML on any input: the output keeps its shape
// (no leading, doubled or trailing blank lines; escaped HTML has no markup).
#include "html/HTMLTools.h"
#include "FuzzInput.h"
#include "common/Unicode.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace qwed;
using namespace qwed::HTMLTools;

using fuzz::textFrom;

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
