#pragma once
#include <QString>

namespace qwed {

// Shows the file selected in the desktop's file manager (the freedesktop
// FileManager1 interface); without one, opens the folder that holds it.
void showInFileManager(const QString& filePath);

}  // namespace qwed
