// Encoding any text in any encoding of the table with any line ending: either
// notRepresentable, or bytes that read back (strictly) as exactly that text
// with its breaks; texts with a byte order mark also come back through decode.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "textfile/Charsets.h"
#include "textfile/TextFileCodec.h"

using namespace qwed;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const auto& ids = Encodings::supported();
    const EncodingId id = ids[data[0] % ids.size()];
    const LineEnding ending = LineEnding::allCases[(data[1] >> 1) % 3];
    const TextEncoding encoding{id, (data[1] & 1) != 0};
    std::u16string text;
    for (size_t i = 2; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));

    std::string bytes;
    try {
        bytes = TextFileCodec::encode(text, encoding, ending);
    } catch (const TextFileCodecError& e) {
        if (e.encoding() != encoding.title()) std::abort();
        return 0;
    }
    std::u16string withBreaks;
    for (char16_t c : text) {
        if (c == u'\n') withBreaks.append(ending.characters());
        else withBreaks.push_back(c);
    }
    const std::string_view bom = encoding.bomBytes();
    if (bytes.compare(0, bom.size(), bom) != 0) std::abort();
    const auto back = Charsets::decode(id, std::string_view(bytes).substr(bom.size()));
    if (!back || *back != withBreaks) std::abort();
    if (!bom.empty()) {
        const DecodedText d = TextFileCodec::decode(bytes);
        if (d.encoding != encoding || d.text != TextFileCodec::normalizeLineEndings(withBreaks)) std::abort();
    }
    return 0;
}
