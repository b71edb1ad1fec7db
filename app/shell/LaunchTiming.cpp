/*
 * Measures a launch in milliseconds since the process started and prints the result to standard
 * error. mark() and the connections made by watch() collect named steps in one shared list, and
 * probeShown() records when the page answered for a document. reportWhenEditable() leaves a
 * pending report. printIfDone() is tried both then and at each probe's answer, so the report goes
 * out at whichever comes last. It then asks the page for its own timings and prints all steps
 * sorted by time. No lock guards the shared state.
 */
#include "shell/LaunchTiming.h"

#include "bridge/EditorBridge.h"
#include "documents/TextDocument.h"
#include "window/MainWindowController.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <ctime>
#include <unistd.h>

namespace qwed::LaunchTiming {

bool wanted() {
    return !qEnvironmentVariableIsEmpty("QWED_LAUNCH_TIMING");
}

// Gives -1 when the stat line cannot be read or is too short.
double sinceStart() {
    // The process's start in clock ticks since boot (field 22 of its stat
    // line), against the boot-time clock now.
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The command name, in brackets, may itself hold spaces or brackets, so splitting starts after
    // the last ')'. The list then begins at field 3, which puts field 22 at index 19.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 20)
        return -1;
    // With 100 ticks a second, a start at tick 12345 becomes 123450 ms.
    const double started = fields[19].toDouble() * 1000.0 / double(sysconf(_SC_CLK_TCK));
    timespec now{};
    // This clock goes on counting while the machine is suspended, as the start time in the stat
    // line does. CLOCK_MONOTONIC would leave that time out and make the difference wrong.
    clock_gettime(CLOCK_BOOTTIME, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6 - started;
}

namespace {
// Stays -1, and is printed as such, if the page has not reported ready by the time of the report.
double pageReadyAt = -1;
// Only the pointer to each name is kept, so names must live as long as the process, as string
// literals do.
std::vector<std::pair<const char*, double>> steps;
// When the page answered a probe made right after showing each document.
QHash<int, double> shownAt;
// An id goes in when the question is sent, not when it is answered, so a document is never probed
// twice.
QSet<int> probed;
// The report waiting for the current document to be shown.
struct Pending {
    // The bridge may be destroyed while the report waits. The first line is still printed then,
    // and the steps line is left out.
    QPointer<EditorBridge> bridge;
    int id;
    int documents;
    double windowShownAt;
};
// Emptied when the report is printed, so later answers from the page print nothing.
std::optional<Pending> pending;
void printIfDone();

// The steps, in the order of their times, as one line.
void printSteps(std::vector<std::pair<const char*, double>> all, const std::string& after = {}) {
    // Stable, so steps with equal times stay in the order they were added.
    std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    std::string line = "quillwen launch steps:";
    for (const auto& [name, at] : all)
        line += (line.back() == ':' ? " " : ", ") + std::string(name) + " " + std::to_string(int(at + 0.5));
    line += after;
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}
}

void mark(const char* step) {
    if (!wanted())
        return;
    // Compares the text and not the pointers, since equal literals in different places may have
    // different addresses.
    for (const auto& [name, at] : steps)
        if (std::strcmp(name, step) == 0)
            return;
    steps.emplace_back(step, sinceStart());
}

void watch(MainWindowController* controller) {
    if (!wanted())
        return;
    // The page is the context of all three connections, so they end with it. Loading that started
    // before this call is not noted.
    QWebEnginePage* page = controller->bridge()->webView()->page();
    QObject::connect(page, &QWebEnginePage::loadStarted, page, [] { mark("page load started"); });
    QObject::connect(page, &QWebEnginePage::loadFinished, page, [] { mark("page loaded"); });
    QObject::connect(controller->bridge(), &EditorBridge::becameReady, page, [] {
        pageReadyAt = sinceStart();
        mark("page ready");
    });
}

void probeShown(EditorBridge* bridge, int documentId) {
    if (!wanted() || probed.contains(documentId))
        return;
    probed.insert(documentId);
    // The page runs calls in order: this one is answered right after the
    // "show" made before it.
    bridge->perform(QStringLiteral("currentSearch"), {documentId}, [documentId](EditorBridge::Result) {
        // The search result is ignored; only the moment of the answer counts.
        shownAt.insert(documentId, sinceStart());
        printIfDone();
    });
}

void reportWhenEditable(MainWindowController* controller) {
    if (!wanted())
        return;
    mark("window shown");
    TextDocument* current = controller->current();
    // Id -1 stands for "no document". Its entry in shownAt is made below without asking the page,
    // so the report does not wait for an answer that cannot come.
    pending = Pending{controller->bridge(), current ? current->id : -1, int(controller->documents().size()),
                      sinceStart()};
    if (current)
        probeShown(controller->bridge(), current->id);
    else
        shownAt.insert(-1, sinceStart());
    // The answer to an earlier probe may already be in. No further answer would then trigger the
    // report, so it is tried here.
    printIfDone();
}

namespace {

void printIfDone() {
    if (!pending || !shownAt.contains(pending->id))
        return;
    // Copied first, because the reset destroys the pending report.
    const Pending done = *pending;
    pending.reset();
    // Typing needs both the window and the document: a page that answered at 700 ms in a window
    // shown at 812 ms gives 812.
    const double editable = std::max(shownAt.value(done.id), done.windowShownAt);
    steps.emplace_back("editable", editable);
    std::fprintf(stderr, "quillwen launch: editable after %.0f ms (page ready after %.0f ms, %d documents)\n",
                 editable, pageReadyAt, done.documents);
    std::fflush(stderr);
    if (!done.bridge)
        return;
    EditorBridge* bridge = done.bridge;
    // The page's own moments, from its navigation timing: epoch times of
    // the page's clock turned into times since this process started.
    const double startedAt = double(QDateTime::currentMSecsSinceEpoch()) - sinceStart();
    // The script returns 16 numbers: 0 to 7 are moments of the page, 8 to 11 durations of the text
    // transfer, 12 to 14 moments of its startup, and 15 the first frame. A 0 or -1 marks a value
    // the page does not have. The C++ side reads them by position, so both must change together.
    bridge->webView()->page()->runJavaScript(
        QStringLiteral("(() => { const n = performance.getEntriesByType('navigation')[0];"
                       " const o = performance.timeOrigin;"
                       " const js = performance.getEntriesByType('resource').find(e => /editor\\.js$/.test(e.name));"
                       " const t = window.qwedTimings && window.qwedTimings.open;"
                       " const s = (window.qwedTimings && window.qwedTimings.startup) || {};"
                       " const r = t && t.receiving;"
                       " return [o, n.responseEnd + o, js ? js.responseEnd + o : 0, n.domInteractive + o,"
                       " n.domContentLoadedEventEnd + o,"
                       " t ? t.called : 0, t ? t.called + t.arguments : 0, t ? t.called + t.state : 0,"
                       " r ? r.socket : -1, r ? r.decode : -1, r ? r.split : -1, r ? r.build : -1,"
                       " s.modules || 0, s.view || 0, s.connected || 0, r ? r.firstFrame || 0 : -1]; })()"),
        [startedAt](const QVariant& result) {
            static const char* const names[] = {"page navigation", "page document received", "page script received",
                                                "page parsed", "page script ran", "page open called",
                                                "page open text in", "page open state made"};
            // A copy, so the page's moments do not end up in the shared list.
            auto all = steps;
            // A result that is not a list becomes an empty one; the steps noted on this side are
            // still printed.
            const QVariantList times = result.toList();
            static const char* const startupNames[] = {"page modules ran", "page view made", "page channel up"};
            // A missing moment is 0 and is skipped before the subtraction, which would make it
            // hugely negative.
            for (qsizetype i = 0; i < times.size() && i < 8; ++i)
                if (times[i].toDouble() > 0) all.emplace_back(names[i], times[i].toDouble() - startedAt);
            for (qsizetype i = 12; i < times.size() && i < 15; ++i)
                if (times[i].toDouble() > 0) all.emplace_back(startupNames[i - 12], times[i].toDouble() - startedAt);
            // How the page spent the time its last large text took to come
            // (durations, not moments: they overlap the transfer).
            std::string after;
            // Entry 8 is -1 when the page has no record of receiving a text, and the line then
            // ends after the steps.
            if (times.size() >= 12 && times[8].toDouble() >= 0)
                after = "; page open text: socket " + std::to_string(times[8].toInt()) + " ms, decode " +
                        std::to_string(times[9].toInt()) + ", split " + std::to_string(times[10].toInt()) +
                        ", build " + std::to_string(times[11].toInt()) +
                        (times.size() >= 16 && times[15].toDouble() > 0
                             ? ", first frame after " + std::to_string(times[15].toInt()) + " ms"
                             : std::string());
            printSteps(std::move(all), after);
        });
}

}  // namespace

}  // namespace qwed::LaunchTiming
