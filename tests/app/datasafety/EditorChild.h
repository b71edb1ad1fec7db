#pragma once
#include <QString>
#include <QStringList>

namespace qwed::datasafety {

// Runs the editor in this process under the test's command protocol.
int runChild(int argc, char** argv, const QString& editorDir, bool reopen, const QStringList& files);

}  // namespace qwed::datasafety
