#include "common/Log.h"

#include <QDebug>

namespace qwed {

void logMessage(const QString& message) {
    // qInfo goes to the journal when running under systemd, else to stderr.
    qInfo().noquote() << message;
}

}  // namespace qwed
