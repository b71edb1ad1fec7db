// Update feeds from the network: parsing any bytes never crashes; versions
// compare as an order (a version equals itself, swapping the two flips the
// sign), and the newest update is one of the feed's items, newer than the
// version running.
#include "QtInput.h"
#include "updates/Appcast.h"

#include <cstdlib>

using namespace qwed;

namespace {
int sign(int value) { return (value > 0) - (value < 0); }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = fuzz::bytesFrom(data, size);
    QString error;
    const std::optional<Appcast> feed = Appcast::parse(bytes, &error);
    if (!feed && error.isEmpty()) std::abort();
    if (feed) {
        for (const AppcastItem& item : feed->items) {
            if (compareVersions(item.version, item.version) != 0) std::abort();
            (void)item.isDebianPackage();
        }
        const QString running = QStringLiteral("1.2.3");
        if (const auto newest = newestUpdate(feed->items, running)) {
            if (compareVersions(newest->version, running) <= 0) std::abort();
            bool found = false;
            for (const AppcastItem& item : feed->items) found = found || item.version == newest->version;
            if (!found) std::abort();
        }
    }
    // The bytes as two versions.
    const QList<QByteArray> halves = bytes.split('\n');
    const QString a = QString::fromUtf8(halves.value(0)), b = QString::fromUtf8(halves.value(1));
    if (sign(compareVersions(a, b)) != -sign(compareVersions(b, a))) std::abort();
    return 0;
}
