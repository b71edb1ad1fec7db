#pragma once
// The environment the web engine and the view holding the pages start with,
// decided before the application object exists (the engine and Qt's platform
// read it then).
//
// The pages are drawn in software: a text editor's page needs no GPU, and the
// graphics stack (on a machine without one, a software GL with its compiler)
// cost a launch about 55 MB and a few hundred milliseconds. So, unless the
// environment already says otherwise:
//   - QT_QUICK_BACKEND=software (the view holding a page),
//   - "--disable-gpu" among QTWEBENGINE_CHROMIUM_FLAGS (the engine),
//   - QT_XCB_GL_INTEGRATION=none (X11 loads no GL integration, and with it
//     no GL driver) — only while both of the above hold, since either one
//     set otherwise by the user asks for GL drawing.
// A value the user set always wins; flags of their own are kept as they are.
#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>
#include <utility>

namespace qwed::EngineEnvironment {

// The variables to set (name, value), given the environment as it is.
QList<std::pair<QByteArray, QByteArray>> additions(const QProcessEnvironment& environment);

// Sets additions() for this process.
void apply();

}  // namespace qwed::EngineEnvironment
