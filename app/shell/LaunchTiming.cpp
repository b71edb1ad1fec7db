#include "shell/LaunchTiming.h"

#include "bridge/EditorBridge.h"
#include "documents/TextDocument.h"
#include "window/MainWindowController.h"

#include <QDateTime>
#include <QFile>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>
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
std::vector<std::pair<const char*, double>> steps;

// The steps, in the order of their times, as one line.
void printSteps(std::vector<std::pair<const char*, double>> all) {
    std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    std::string line = "quillwen launch steps:";
    for (const auto& [name, at] : all)
        line += (line.back() == ':' ? " " : ", ") + std::string(name) + " " + std::to_string(int(at + 0.5));
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}
}

void mark(const char* step) {
    if (!wanted())
        return;
    for (const auto& [name, at] : steps)
        if (std::strcmp(name, step) == 0)
            return;
    steps.emplace_back(step, sinceStart());
}

void watch(MainWindowController* controller) {
    if (!wanted())
        return;
    QWebEnginePage* page = controller->bridge()->webView()->page();
    QObject::connect(page, &QWebEnginePage::loadStarted, page, [] { mark("page load started"); });
    QObject::connect(page, &QWebEnginePage::loadFinished, page, [] { mark("page loaded"); });
    QObject::connect(controller->bridge(), &EditorBridge::becameReady, page, [] {
        pageReadyAt = sinceStart();
        mark("page ready");
    });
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
    mark("editable");
    std::fprintf(stderr, "quillwen launch: editable after %.0f ms (page ready after %.0f ms, %d documents)\n",
                 sinceStart(), pageReadyAt, documents);
    std::fflush(stderr);
    // The page's own moments, from its navigation timing: epoch times of
    // the page's clock turned into times since this process started.
    const double startedAt = double(QDateTime::currentMSecsSinceEpoch()) - sinceStart();
    bridge->webView()->page()->runJavaScript(
        QStringLiteral("(() => { const n = performance.getEntriesByType('navigation')[0];"
                       " const o = performance.timeOrigin;"
                       " const js = performance.getEntriesByType('resource').find(e => /editor\\.js$/.test(e.name));"
                       " return [o, n.responseEnd + o, js ? js.responseEnd + o : 0, n.domInteractive + o,"
                       " n.domContentLoadedEventEnd + o]; })()"),
        [startedAt](const QVariant& result) {
            static const char* const names[] = {"page navigation", "page document received", "page script received",
                                                "page parsed", "page script ran"};
            auto all = steps;
            const QVariantList times = result.toList();
            for (qsizetype i = 0; i < times.size() && i < 5; ++i)
                if (times[i].toDouble() > 0) all.emplace_back(names[i], times[i].toDouble() - startedAt);
            printSteps(std::move(all));
        });
}

}  // namespace qwed::LaunchTiming
