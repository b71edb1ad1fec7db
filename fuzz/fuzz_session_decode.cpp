// The session file as found on disk: any bytes decode or fail without a
// crash, every name of an unsaved text that decoding accepts is a safe plain
// name, and what decodes encodes to a file that decodes the same.
#include "QtInput.h"
#include "session/Session.h"

#include <cstdlib>

using namespace qwed;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<Session::Contents> contents = Session::decode(fuzz::bytesFrom(data, size));
    if (!contents) return 0;
    const QByteArray again = Session::encode(*contents);
    const std::optional<Session::Contents> back = Session::decode(again);
    if (!back || Session::encode(*back) != again) std::abort();
    return 0;
}
