// Stored editor settings, as any program of the user may have left them:
// decoding never crashes, and a record that decodes encodes to one that
// decodes to the same settings.
#include "QtInput.h"
#include "settings/EditorSettings.h"

#include <cstdlib>

using namespace qwed;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<EditorSettings> settings = EditorSettings::decode(fuzz::bytesFrom(data, size));
    if (!settings) return 0;
    const std::optional<EditorSettings> back = EditorSettings::decode(settings->encode());
    if (!back || !(*back == *settings)) std::abort();
    (void)settings->forEditor();
    return 0;
}
