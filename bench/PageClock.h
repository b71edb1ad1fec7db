#pragma once
// Clocks shared by the tools that measure the editor page through its bridge.
#include "bridge/EditorBridge.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <sys/resource.h>
#include <unistd.h>

namespace qwed::benchclock {

// CPU time of this process (all its threads) plus the page's render process,
// in milliseconds: unlike wall time, it does not depend on what else the
// machine is doing.
inline double cpuMs(const EditorBridge& bridge) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    double total = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                   (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(bridge.webView()->page()->renderProcessPid()));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray line = stat.readAll();
        // Fields after the command name, which is in parentheses and may hold spaces.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12)
            total += (fields[11].toLongLong() + fields[12].toLongLong()) * 1e3 / sysconf(_SC_CLK_TCK);
    }
    return total;
}

// Before the application object: headless unless a display is there, the web
// engine's sandbox off for root (it refuses to start otherwise), and settings
// and session of the tool's own, so the user's are left alone.
inline void prepareWindowProcess() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("QuillwenBench"));
    EditorBridge::registerUrlScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

inline double ms(const QElapsedTimer& timer) {
    return timer.nsecsElapsed() / 1e6;
}

}  // namespace qwed::benchclock
