#include "shell/LaunchTiming.h"

#include "bridge/EditorBridge.h"
#include "documents/TextDocument.h"
#include "window/MainWindowController.h"

#include <QFile>
#include <QPointer>

#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace qwed::LaunchTiming {

bool wanted() {
    return !qEnvironmentVariableIsEmpty("QWED_LAUNCH_TIMING");
}

double sinceStart() {
    // The process's start in clock ticks since boot (field 22 of its stat
    // line), against the boot-time clock now.
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 20)
        return -1;
    const double started = fields[19].toDouble() * 1000.0 / double(sysconf(_SC_CLK_TCK));
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6 - started;
}

namespace {
double pageReadyAt = -1;
}

void watch(MainWindowController* controller) {
    if (!wanted())
        return;
    QObject::connect(controller->bridge(), &EditorBridge::becameReady, controller->bridge(),
                     [] { pageReadyAt = sinceStart(); });
}

QCoro::Task<void> reportWhenEditable(MainWindowController* controller) {
    if (!wanted())
        co_return;
    QPointer<MainWindowController> self = controller;
    EditorBridge* bridge = controller->bridge();
    TextDocument* current = controller->current();
    const int documents = int(controller->documents().size());
    // Queued until the page is ready, and answered after the "show" before it.
    if (current)
        co_await bridge->request(QStringLiteral("currentSearch"), current->id);
    if (!self)
        co_return;
    std::fprintf(stderr, "quillwen launch: editable after %.0f ms (page ready after %.0f ms, %d documents)\n",
                 sinceStart(), pageReadyAt, documents);
    std::fflush(stderr);
}

}  // namespace qwed::LaunchTiming
