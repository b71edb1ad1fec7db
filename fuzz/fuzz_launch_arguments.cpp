// Command lines (words split at NUL bytes): every address the launch asks
// for is a valid local file with an absolute path or a "qwtexteditor" link.
#include "QtInput.h"
#include "shell/LaunchArguments.h"

#include <QDir>
#include <cstdlib>

using namespace qwed;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const QUrl& url : requestedUrls(fuzz::wordsFrom(data, size))) {
        if (!url.isValid()) std::abort();
        if (url.isLocalFile()) {
            if (!QDir::isAbsolutePath(url.toLocalFile())) std::abort();
        } else if (url.scheme() != QLatin1String("qwtexteditor")) {
            std::abort();
        }
    }
    return 0;
}
