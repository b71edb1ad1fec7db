// Decoding any bytes: never a crash, LF-only text, and nothing lost — the
// text encoded back in the encoding decode reported gives the same bytes
// (exactly, when the input had no CR to normalise).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "textfile/Language.h"
#include "textfile/TextFileCodec.h"

using namespace qwed;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const DecodedText d = TextFileCodec::decode(bytes);
    if (d.text.find(u'\r') != std::u16string::npos) std::abort();
    std::string back;
    try {
        back = TextFileCodec::encode(d.text, d.encoding, LineEnding::lf);
    } catch (const TextFileCodecError&) {
        std::abort();  // decoded text that cannot be saved back
    }
    if (bytes.find('\r') == std::string_view::npos && back != bytes) std::abort();
    if (TextFileCodec::detectLineEnding(d.text) != LineEnding::lf) std::abort();
    (void)Language::detect(std::u16string_view(u"file"), d.text);
    return 0;
}
