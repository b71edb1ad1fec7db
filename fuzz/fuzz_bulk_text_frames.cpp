// Frames of a text from the page, as a stranger on the loopback address could
// send them: appending never crashes, never makes the text longer than the
// limit when it says it fit, and a UTF-16 frame brings exactly its units.
#include "QtInput.h"
#include "bridge/BulkTextReceiver.h"

#include <cstdlib>

using namespace qwed;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // The first byte is the limit; the rest are frames of up to 64 bytes.
    const qsizetype limit = data[0];
    QString text;
    size_t at = 1;
    while (at < size) {
        const size_t length = std::min<size_t>(size - at, 1 + data[at] % 64);
        const QByteArray frame = fuzz::bytesFrom(data + at, length);
        at += length;
        const qsizetype before = text.size();
        const bool ok = BulkTextReceiver::appendFrame(text, frame, limit);
        if (!ok) break;
        if (text.size() > limit || text.size() <= before) std::abort();
        if (frame.front() == BulkTextReceiver::utf16Frame) {
            const auto* bytes = reinterpret_cast<const uchar*>(frame.constData() + 1);
            for (qsizetype i = 0; i < (frame.size() - 1) / 2; ++i)
                if (text.at(before + i).unicode() != (bytes[2 * i] | (bytes[2 * i + 1] << 8))) std::abort();
        }
    }
    return 0;
}
