// Requests on the single-instance socket: any payload is read without a crash
// and without reserving room its bytes cannot fill; what reads as a list is
// the list QDataStream writes back byte for byte.
#include "QtInput.h"
#include "shell/SingleInstance.h"

#include <QDataStream>
#include <QIODevice>
#include <cstdlib>

using namespace qwed;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray payload = fuzz::bytesFrom(data, size);
    const std::optional<QStringList> list = SingleInstance::readPayload(payload);
    if (!list) return 0;
    QByteArray written;
    QDataStream out(&written, QIODevice::WriteOnly);
    out << *list;
    if (written != payload) std::abort();
    return 0;
}
