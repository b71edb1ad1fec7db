// Measures Text menu commands on large documents through the real page and
// bridge, split into the stages of their round trip.
//
//   app_tool_textcommands [MB ...]     (default: 1 50)
//
// For each size an untitled document of generated lines is opened (short
// lines of words, some with trailing blanks, some repeated, a few holding a
// control character, so that every command has work to do). Each command then
// runs on the whole text: the page's pieces ("targetRanges"), the core
// function, and "replaceRanges" timed until the page has answered it and one
// more call, so the new text is in the page as one undoable edit. The edit is
// undone before the next command.
#include "PageClock.h"
#include <QApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTimer>
#include <QWebEngineView>

#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <unistd.h>

#include "bridge/EditorBridge.h"
#include "documents/TextDocument.h"
#include "menu/Commands.h"
#include "textcommands/TextCommands.h"
#include "textcommands/TextRoundTrip.h"
#include "transforms/TextTransforms.h"
#include "window/MainWindowController.h"

using namespace qwed;

namespace {

QString generate(qint64 units) {
    static const char* words[] = {"alpha", "Bravo", "charlie", "delta", "echo", "foxtrot", "golf",
                                  "hotel", "india", "juliet", "kilo", "lima", "mike", "november"};
    QString out;
    out.reserve(units + 100);
    unsigned seed = 7;
    QStringList recent;
    qint64 line = 0;
    while (out.size() < units) {
        QString text;
        if (line % 5 == 4 && !recent.isEmpty()) {
            text = recent[int(line / 5) % recent.size()];
        } else {
            while (text.size() < 60) {
                seed = seed * 1103515245u + 12345u;
                text += QLatin1StringView(words[(seed >> 16) % 14]) + u' ';
            }
            text.chop(1);
            if (line % 7 == 3) text += QStringLiteral("  \t");
            if (line % 97 == 50) text.insert(10, QChar(0x01));
            if (recent.size() < 64) recent << text;
        }
        out += text + u'\n';
        ++line;
    }
    return out;
}

using qwed::benchclock::cpuMs;
using qwed::benchclock::ms;

struct Command {
    const char* title;
    bool lines;
    std::function<QStringList(const QStringList&)> run;
};

QStringList each(const QStringList& texts, const std::function<std::u16string(std::u16string_view)>& f) {
    QStringList out;
    for (const QString& text : texts) out << fromU16(f(u16view(text)));
    return out;
}

QCoro::Task<int> run(MainWindowController& window, QList<int> sizes) {
    using namespace TextTransforms;
    const std::vector<Command> commands = {
        {"Make Uppercase", false, [](const QStringList& t) {
             return each(t, [](std::u16string_view s) { return changeCase(s, Case::upper); });
         }},
        {"Strip Trailing White Space", true, [](const QStringList& t) { return each(t, &stripTrailingWhitespace); }},
        {"Process Duplicate Lines", true, [](const QStringList& t) {
             return each(t, [](std::u16string_view s) { return processDuplicateLines(s, {true, true, false}).remaining; });
         }},
        {"Zap Gremlins", false, [](const QStringList& t) {
             return each(t, [](std::u16string_view s) {
                 return zapGremlins(s, {false, true, true, GremlinOptions::Action::delete_, true, u"\u2022"}).text;
             });
         }},
    };
    EditorBridge& bridge = *window.bridge();
    std::printf("| Size | Command | targetRanges | function | replaceRanges | total |\n|---|---|---|---|---|---|\n");
    for (int mb : sizes) {
        TextDocument* doc = window.newUntitled(generate(qint64(mb) * 1000 * 1000));
        const int id = doc->id;
        co_await bridge.request(QStringLiteral("currentSearch"), id);
        {
            // For comparison: the whole text out of the page, nothing else.
            QElapsedTimer timer;
            timer.start();
            const double c0 = cpuMs(bridge);
            co_await bridge.requestText(QStringLiteral("text"), id);
            std::printf("| %d MB | (\"text\" request alone) | %.0f ms (%.0f) | | | |\n", mb, ms(timer),
                        cpuMs(bridge) - c0);
        }
        for (const Command& command : commands) {
            QElapsedTimer all, step;
            all.start();
            const double cpuStart = cpuMs(bridge);
            step.start();
            double c0 = cpuMs(bridge);
            const std::optional<Target> target = co_await window.textCommands().roundTrip().target(command.lines);
            // What the round trip's function stage does, here on this thread to time it alone.
            const double targetMs = ms(step), targetCpu = cpuMs(bridge) - c0;
            if (!target) {
                std::fprintf(stderr, "no target\n");
                co_return 1;
            }
            step.start();
            c0 = cpuMs(bridge);
            const QStringList results = command.run(target->texts());
            const double functionMs = ms(step), functionCpu = cpuMs(bridge) - c0;
            step.start();
            c0 = cpuMs(bridge);
            const bool sent = co_await window.textCommands().roundTrip().replace(*target, results);
            co_await bridge.request(QStringLiteral("currentSearch"), id);
            const double replaceMs = ms(step), replaceCpu = cpuMs(bridge) - c0;
            const QString replaceSteps = co_await benchclock::pageSteps(bridge, QStringLiteral("replaceRanges"));
            std::printf("| %d MB | %s%s | %.0f ms (%.0f) | %.0f ms (%.0f) | %.0f ms (%.0f) | %.0f ms (%.0f) |\n", mb,
                        command.title, sent ? "" : " (unchanged!)", targetMs, targetCpu, functionMs, functionCpu,
                        replaceMs, replaceCpu, ms(all), cpuMs(bridge) - cpuStart);
            std::fprintf(stderr, "  page, replaceRanges (ms): %s\n", qPrintable(replaceSteps));
            std::fflush(stdout);
            co_await bridge.request(QStringLiteral("command"), QStringLiteral("undo"));
        }
        window.remove(doc, false);
    }
    co_return 0;
}

}  // namespace

int main(int argc, char** argv) {
    benchclock::prepareWindowProcess();
    QApplication app(argc, argv);
    QList<int> sizes;
    for (int i = 1; i < argc; ++i) sizes << QString::fromLocal8Bit(argv[i]).toInt();
    if (sizes.isEmpty()) sizes = {1, 50};

    int result = 2;
    {
        CommandRouter router;
        MainWindowController window(QStringLiteral(QWED_EDITOR_DIR), &router);
        result = benchclock::runWhenReady(*window.bridge(), [&] { return run(window, sizes); });
    }
    return result;
}
