// Tokenizer: any input gives tokens whose offsets and text payloads agree
// with the input, with an unterminated construct only at the very end.
#include "html/HTMLTools.h"
#include "FuzzInput.h"
#include "common/Unicode.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace qwed;
using Kind = HTMLTools::Token::Kind;

namespace {
// First byte picks the reading: even = UTF-8, odd = raw UTF-16 units (lone
// surrogates included).
using fuzz::textFrom;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string text = textFrom(data, size);
    const auto tokens = HTMLTools::tokenize(text);
    std::int64_t previous = -1;
    std::u16string rebuilt;
    for (size_t k = 0; k < tokens.size(); ++k) {
        const auto& token = tokens[k];
        if (token.offset < previous || token.offset < 0 || token.offset > static_cast<std::int64_t>(text.size()))
            std::abort();
        // Only an empty raw-text token may share its offset with the next token.
        if (token.offset == previous && !(k > 0 && tokens[k - 1].kind == Kind::text && tokens[k - 1].text.empty()))
            std::abort();
        previous = token.offset;
        if (token.kind == Kind::unterminated && k + 1 != tokens.size()) std::abort();
        if (token.kind == Kind::text) {
            if (text.compare(static_cast<size_t>(token.offset), token.text.size(), token.text) != 0) std::abort();
            rebuilt += token.text;
        } else if (text[static_cast<size_t>(token.offset)] != u'<') {
            std::abort();
        }
    }
    if (HTMLTools::removeMarkup(text) != rebuilt) std::abort();
    return 0;
}
