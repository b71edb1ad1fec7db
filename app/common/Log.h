#pragma once
#include <QString>

namespace qwed {

// Failures of background work the user did not ask for go to the system log
// only, as plain messages without levels.
void logMessage(const QString& message);

}  // namespace qwed
