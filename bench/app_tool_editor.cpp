// Measures the editor page through the real bridge, and takes screenshots of it.
//
//   app_tool_editor large [MB ...]        open generated files of these sizes
//   app_tool_editor opens [MB] [ROUNDS]   open one generated text (short lines) ROUNDS times
//                                         (default 50 MB, 9 times): each round and the median
//   app_tool_editor commands [SCALE]      every page command on a 1 MB line and a 100k-line text
//                                         (SCALE times both)
//   app_tool_editor screenshots OUTDIR    one PNG per language mode, light and dark
#include "PageClock.h"
#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QPalette>
#include <QPixmap>
#include <QTimer>
#include <QWebEngineView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "bridge/EditorBridge.h"
#include "common/LargeBuffers.h"
#include "documents/TextDocument.h"
#include "textfile/FileIO.h"
#include "textfile/TextFileCodec.h"

using namespace std::chrono_literals;
using qwed::EditorBridge;

namespace {

using qwed::benchclock::cpuMs;
using qwed::benchclock::ms;
using qwed::benchclock::proseText;

// Takes one generated file at a time through the whole round trip: written to the temp folder,
// read and decoded, opened in the page, fetched back once, fetched back twice at once, then
// snapshotted, encoded and written over itself. The texts that `text` returns are compared with
// what was sent, and a difference ends the run with 1, so a printed row also says that the text
// crossed unchanged. The sizes come by value because the coroutine outlives the call that started
// it.
QCoro::Task<int> runLarge(EditorBridge& bridge, QList<int> sizes) {
    // The signal is awaited only while the page is not ready yet. Once it has been emitted, a
    // coroutine that starts waiting for it would stay suspended.
    if (!bridge.isReady())
        co_await qCoro(&bridge, &EditorBridge::becameReady);
    const QString dir = QDir::temp().absoluteFilePath(QStringLiteral("qwed-editor-bench"));
    QDir().mkpath(dir);
    std::printf("Wall time (CPU time of the app and the page's process in parentheses)\n\n");
    std::printf("| File | Lines | Read + decode | Open until answering | `text` request | Two at once | `snapshot` request | Encode + write |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    // Goes up by one per file, so that no two documents in a run share an id, even though each is
    // closed before the next opens.
    int id = 1;
    for (int mb : sizes) {
        // Each size is measured twice, with a width of 80 and with one of 20000, because a text of
        // few very long lines can load an editor differently from one of many short lines.
        for (int width : {80, 20000}) {
            const QString path = QStringLiteral("%1/%2mb-%3.txt").arg(dir).arg(mb).arg(width);
            {
                // The inner block closes the file, and so flushes it, before the clock starts and
                // the same path is opened for reading.
                QFile file(path);
                if (!file.open(QIODevice::WriteOnly))
                    co_return 1;
                // The cast comes before the multiplication so that it is done in 64 bits: 2048 MB
                // is 2,147,483,648 bytes, one more than an int holds.
                file.write(proseText(qint64(mb) * 1024 * 1024, width));
            }
            QElapsedTimer timer;
            timer.start();
            double cpu = cpuMs(bridge);
            // Gives the CPU time since the previous call and moves the mark forward. The steps
            // therefore have to call it once each and in order: a call left out would add that
            // step's CPU time to the next one.
            auto cpuStep = [&] {
                const double now = cpuMs(bridge);
                const double step = now - cpu;
                cpu = now;
                return step;
            };
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                co_return 1;
            // As the window reads a file: its bytes, then the decoder into a Qt string.
            const QByteArray bytes = qwed::readAllLarge(file);
            const qwed::FileText decoded = qwed::decodeFileText(bytes);
            // A reference, not a copy, so `decoded` has to stay alive until the end of this round.
            // Its encoding and line ending are needed again when the text is saved.
            const QString& text = decoded.text;
            const double readMs = ms(timer);
            const double readCpu = cpuStep();

            timer.restart();
            // Neither `perform` call gives anything to wait for, so the reply to the request after
            // them is taken as the sign that the page has worked through both. Without that
            // request the timer would show little more than the cost of sending.
            bridge.perform(QStringLiteral("open"), {id, bridge.largeText(text), QStringLiteral("text"), false, false});
            bridge.perform(QStringLiteral("show"), {id});
            co_await bridge.request(QStringLiteral("currentSearch"), id);
            const double openMs = ms(timer);
            const double openCpu = cpuStep();
            // Asked for after the wall and CPU figures are taken, so that this extra trip to the
            // page is not counted in the opening time.
            const QString openSteps = co_await qwed::benchclock::pageSteps(bridge, QStringLiteral("open"));

            timer.restart();
            const auto back = co_await bridge.requestText(QStringLiteral("text"), id);
            const double textMs = ms(timer);
            const double textCpu = cpuStep();
            // An empty result counts as a failure just like a differing text. The comparison comes
            // after `textMs` is read and so stays out of that figure.
            if (!back || *back != text) {
                std::fprintf(stderr, "text came back different for %s\n", qPrintable(path));
                co_return 1;
            }
            // Two at once, as Find Differences asks for its two texts.
            timer.restart();
            {
                // Both requests are made before either is awaited, which is what lets them
                // overlap. With a `co_await` on this line the two would run one after the other
                // and the column would show twice the single request.
                auto first = bridge.requestText(QStringLiteral("text"), id);
                auto second = bridge.requestText(QStringLiteral("text"), id);
                const auto one = co_await std::move(first);
                const auto two = co_await std::move(second);
                if (!one || !two || *one != text || *two != text) {
                    std::fprintf(stderr, "two texts came back different for %s\n", qPrintable(path));
                    co_return 1;
                }
            }
            // Read after the block, so this time takes in the comparison of both texts and the
            // freeing of both copies.
            const double twoMs = ms(timer);
            const double twoCpu = cpuStep();
            // A save as the window makes it: the snapshot, then the bytes
            // encoded and written safely (flushed to disk) over the file.
            timer.restart();
            const auto snapshot = co_await bridge.requestText(QStringLiteral("snapshot"), id);
            const double snapshotMs = ms(timer);
            const double snapshotCpu = cpuStep();
            timer.restart();
            {
                // Kept in a variable because the view passed to the encoder points into its
                // buffer. The length is passed along as well, so the text does not end at an
                // embedded null character. Encoding and line ending are the ones found when
                // reading, which makes the write a save in the file's own format.
                const QString saved = snapshot.value_or(QString());
                const std::string out = qwed::TextFileCodec::encode(
                    std::u16string_view(reinterpret_cast<const char16_t*>(saved.utf16()), size_t(saved.size())),
                    decoded.encoding, decoded.lineEnding);
                qwed::FileIO::write(out, path.toStdString());
            }
            const double writeMs = ms(timer);
            const double writeCpu = cpuStep();

            // The line count is the number of newlines plus one, so a text with three newlines
            // counts as four lines, the last of them possibly empty.
            std::printf("| %d MB, %s lines | %lld | %.0f ms (%.0f) | %.0f ms (%.0f) | %.0f ms (%.0f) | %.0f ms (%.0f) | %.0f ms (%.0f) | %.0f ms (%.0f) |\n",
                        mb, width > 100 ? "long" : "short",
                        static_cast<long long>(text.count(QLatin1Char('\n')) + 1), readMs, readCpu, openMs,
                        openCpu, textMs, textCpu, twoMs, twoCpu, snapshotMs, snapshotCpu, writeMs, writeCpu);
            // Goes to stderr, so that stdout holds nothing but the table and can be redirected
            // into a document. The flush after it makes each row appear as soon as it is done,
            // also when stdout is a file or a pipe.
            std::fprintf(stderr, "  page, open (ms): %s\n", qPrintable(openSteps));
            std::fflush(stdout);
            // Closed and deleted before the next file is made, so the page holds one document of
            // this run at a time and the temp folder does not fill up with the large ones.
            bridge.perform(QStringLiteral("close"), {id});
            QFile::remove(path);
            ++id;
        }
    }
    co_return 0;
}

// The same text opened again and again in one process, so that small changes
// to its way into the page show above the noise of a shared machine: each
// round's wall and CPU time and the page's own steps, then the medians.
QCoro::Task<int> runOpens(EditorBridge& bridge, int mb, int rounds) {
    if (!bridge.isReady())
        co_await qCoro(&bridge, &EditorBridge::becameReady);
    // Made once, outside the loop, so that generating it is in no round's time and every round
    // opens the same text. Each Latin-1 byte becomes one UTF-16 unit: 50 MB gives 52,428,800
    // characters, which take twice that many bytes in the QString.
    const QString text = QString::fromLatin1(proseText(qint64(mb) * 1024 * 1024, 80));
    std::vector<double> walls, cpus;
    // The round number doubles as the document id, so each round opens a document that is new to
    // the page.
    for (int round = 1; round <= rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        const double cpu = cpuMs(bridge);
        bridge.perform(QStringLiteral("open"), {round, bridge.largeText(text), QStringLiteral("text"), false, false});
        bridge.perform(QStringLiteral("show"), {round});
        co_await bridge.request(QStringLiteral("currentSearch"), round);
        // The wall time is stored before the CPU time is read and before the page's steps are
        // fetched, so neither is part of it.
        walls.push_back(ms(timer));
        cpus.push_back(cpuMs(bridge) - cpu);
        const QString steps = co_await qwed::benchclock::pageSteps(bridge, QStringLiteral("open"));
        std::printf("round %d, %d MB: %.0f ms (%.0f); page: %s\n", round, mb, walls.back(), cpus.back(),
                    qPrintable(steps));
        std::fflush(stdout);
        bridge.perform(QStringLiteral("close"), {round});
    }
    // Takes its own copy, so sorting leaves the order of the rounds alone. Nine rounds give index
    // 4, the fifth value; an even count gives the upper of the two middle ones, such as index 2 of
    // four. Wall and CPU time are sorted separately, so the two medians may come from different
    // rounds.
    auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    };
    std::printf("median of %d rounds: %.0f ms (%.0f)\n", rounds, median(walls), median(cpus));
    co_return 0;
}

// Where the time goes when bulk text crosses: native to page, page to native,
// and page to native through the plain script call for comparison.
QCoro::Task<int> runTransport(EditorBridge& bridge, int mb) {
    if (!bridge.isReady())
        co_await qCoro(&bridge, &EditorBridge::becameReady);
    bool done = false;
    // Puts two helpers on the page's `qwed` object, where the requests below reach them by name.
    // `probeLength` also keeps the text it was handed, and the later page-to-native measurements
    // send that copy back.
    bridge.webView()->page()->runJavaScript(QStringLiteral(
        "qwed.probeLength = (s) => { qwed.probeCopy = s; return s.length; }; qwed.probeMake = (n) => 'x'.repeat(n); true"),
        [&](const QVariant&) { done = true; });
    // The callback needs the event loop, which runs while the coroutine sleeps; a plain busy loop
    // here would wait forever. Staying until the flag is set also keeps the captured `done` alive
    // for as long as the callback may write to it.
    while (!done)
        co_await QCoro::sleepFor(5ms);
    const QString text = QString::fromLatin1(proseText(qint64(mb) * 1024 * 1024, 80));
    QElapsedTimer timer;
    timer.start();
    // The reply is just a length, so nearly the whole time belongs to the text going in. The next
    // request is the mirror image: a number goes in and a text of the same length comes out.
    co_await bridge.request(QStringLiteral("probeLength"), text);
    std::printf("native to page, %d MB: %.0f ms\n", mb, ms(timer));
    timer.restart();
    co_await bridge.request(QStringLiteral("probeMake"), int(text.size()));
    std::printf("page to native, %d MB: %.0f ms\n", mb, ms(timer));
    timer.restart();
    // Still true from the setup script above. Without the reset the loop below would end at once
    // and `back` would be read before the answer came.
    done = false;
    QVariant back;
    bridge.webView()->page()->runJavaScript(QStringLiteral("'x'.repeat(%1)").arg(text.size()),
                                            [&](const QVariant& v) { back = v; done = true; });
    while (!done)
        co_await QCoro::sleepFor(1ms);
    std::printf("page to native by runJavaScript, %d MB: %.0f ms (%lld chars)\n", mb, ms(timer),
                static_cast<long long>(back.toString().size()));
    // Page to native in binary forms: the text the page was handed above,
    // as UTF-8 bytes (TextEncoder), as its UTF-16 code units, and as UTF-8 in
    // pieces of 8 MB.
    auto runScript = [&](const QString& source) -> QCoro::Task<QVariant> {
        // Flag and value live in this call's own coroutine frame, so no reset is needed between
        // calls. The frame stays until the callback has written both. Checking once a millisecond
        // can add about that much to a measured time.
        bool finished = false;
        QVariant value;
        bridge.webView()->page()->runJavaScript(source, [&](const QVariant& v) { value = v; finished = true; });
        while (!finished)
            co_await QCoro::sleepFor(1ms);
        co_return value;
    };
    // The closing `0` is the script's result. An assignment evaluates to the assigned value, so
    // without it the whole text would be sent back to the app here.
    co_await runScript(QStringLiteral("window.__keep = qwed.probeCopy; 0"));
    // Where the time of the byte path goes: encoding in the page, then the
    // bytes alone crossing over, then the same as a string.
    {
        // Timed by the page's own clock, so the figure is the encoding without any crossing. The
        // buffer is parked on `window`, which lets the next script send the finished bytes and
        // nothing else.
        const QVariant inPage = co_await runScript(QStringLiteral(
            "(() => { const t = performance.now(); window.__bytes = new TextEncoder().encode(window.__keep).buffer;"
            " return performance.now() - t; })()"));
        timer.restart();
        const QVariant crossed = co_await runScript(QStringLiteral("window.__bytes"));
        const double crossMs = ms(timer);
        timer.restart();
        const QVariant asString = co_await runScript(QStringLiteral("window.__keep"));
        std::printf("in the page: TextEncoder %.0f ms; %lld bytes crossing alone %.0f ms; the string crossing %.0f ms\n",
                    inPage.toDouble(), static_cast<long long>(crossed.toByteArray().size()), crossMs, ms(timer));
        // Drops the parked buffer, so that the page does not carry an extra copy of the text
        // through the measurements that follow.
        co_await runScript(QStringLiteral("window.__bytes = null; 0"));
    }
    timer.restart();
    // Encoding and crossing in one script, as a real transfer would do it. `utf8Ms` is read before
    // the bytes are turned into a QString, so that the decoding can be shown apart from it.
    QVariant bytes = co_await runScript(QStringLiteral("new TextEncoder().encode(window.__keep).buffer"));
    const double utf8Ms = ms(timer);
    const QString fromUtf8 = QString::fromUtf8(bytes.toByteArray());
    std::printf("page to native as UTF-8 bytes, %d MB: %.0f ms (+ fromUtf8 %.0f ms) type %s, same %d\n", mb, utf8Ms,
                ms(timer) - utf8Ms, bytes.typeName(), int(fromUtf8 == text));
    timer.restart();
    // Copies the code units as they are, in the machine's byte order. That is the layout of a
    // QString on the same machine, so the receiving side needs a copy but no decoding.
    bytes = co_await runScript(QStringLiteral(
        "(() => { const s = window.__keep; const a = new Uint16Array(s.length);"
        " for (let i = 0; i < s.length; i++) a[i] = s.charCodeAt(i); return a.buffer; })()"));
    const double utf16Ms = ms(timer);
    const QByteArray units = bytes.toByteArray();
    // Two bytes make one QChar, hence the halved size: 104,857,600 bytes are the 52,428,800
    // characters of a 50 MB text. This constructor copies, so the string does not depend on
    // `units` afterwards.
    const QString fromUnits(reinterpret_cast<const QChar*>(units.constData()), units.size() / 2);
    std::printf("page to native as UTF-16 units, %d MB: %.0f ms (+ copy %.0f ms) same %d\n", mb, utf16Ms,
                ms(timer) - utf16Ms, int(fromUnits == text));
    timer.restart();
    QString pieces;
    pieces.reserve(text.size());
    // Counted in UTF-16 units, 8,388,608 of them; for ASCII text that is also the number of UTF-8
    // bytes.
    constexpr int piece = 8 << 20;
    // A 50 MB text takes seven rounds, six full pieces and a quarter of one, and `substring` stops
    // at the end of the text by itself. Fixed cuts work because text made from Latin-1 has no
    // surrogate pairs. A pair split between two pieces would come back as replacement characters.
    for (qsizetype at = 0; at < text.size(); at += piece) {
        const QVariant part = co_await runScript(
            QStringLiteral("new TextEncoder().encode(window.__keep.substring(%1, %2)).buffer").arg(at).arg(at + piece));
        pieces += QString::fromUtf8(part.toByteArray());
    }
    std::printf("page to native as UTF-8 in 8 MB pieces, %d MB: %.0f ms, same %d\n", mb, ms(timer), int(pieces == text));

    // Native to page as an escaped string literal in a script.
    timer.restart();
    QString script;
    // Room for the text and the code around it, but not for the escapes. Every newline takes two
    // characters in the script, so the string may still have to grow.
    script.reserve(text.size() + 64);
    script += QStringLiteral("window.__probe = \"");
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '\\' || u == '"') { script += QLatin1Char('\\'); script += c; }
        else if (u == '\n') script += QStringLiteral("\\n");
        else if (u == '\r') script += QStringLiteral("\\r");
        else if (u < 0x20 || (u >= 0xD800 && u <= 0xDFFF) || u == 0x2028 || u == 0x2029)
            script += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
        else script += c;
    }
    // Ends with the length, so a number comes back instead of the text. It is printed at the end
    // of the line, where it can be held against the number of characters sent.
    script += QStringLiteral("\"; window.__probe.length");
    // Read from the same running timer as the total below, so the total includes the escaping.
    const double escapeMs = ms(timer);
    done = false;
    bridge.webView()->page()->runJavaScript(script, [&](const QVariant& v) { back = v; done = true; });
    while (!done)
        co_await QCoro::sleepFor(1ms);
    std::printf("native to page by script literal, %d MB: %.0f ms (escape %.0f ms) -> %d\n", mb, ms(timer), escapeMs, back.toInt());
    co_return 0;
}

// A page command as the menus send it, with what it needs to find first:
// the cursor in the middle of the text, the whole text selected, or
// whatever the commands before it left.
struct PageCommand {
    const char* name;
    // `Middle` puts the cursor where `openForBench` put it, which may be a chosen spot near the
    // middle. `Whole` selects from 0 to the length of the text as it was opened. `AsLeft` sends no
    // selection at all, so such an entry depends on the ones before it and cannot be moved on its
    // own: `redo`, for instance, needs the `undo` in front of it.
    enum { Middle, Whole, AsLeft } start;
};

// Commands that change every line come last: the parser starts over after
// them, and the commands that need the syntax tree would be timed parsing.
const PageCommand pageCommands[] = {
    {"selectAll", PageCommand::Middle},       {"useSelectionForFind", PageCommand::Middle},
    {"findNext", PageCommand::AsLeft},        {"findPrevious", PageCommand::AsLeft},
    {"find", PageCommand::Middle},            {"gotoLine", PageCommand::Middle},
    {"balance", PageCommand::Middle},         {"balanceFold", PageCommand::Middle},
    {"addCursorAbove", PageCommand::Middle},  {"addCursorBelow", PageCommand::AsLeft},
    {"singleCursor", PageCommand::AsLeft},    {"blockDown", PageCommand::Middle},
    {"blockUp", PageCommand::AsLeft},         {"blockRight", PageCommand::AsLeft},
    {"blockLeft", PageCommand::AsLeft},       {"fold", PageCommand::Middle},
    {"unfold", PageCommand::AsLeft},          {"foldAll", PageCommand::Middle},
    {"unfoldAll", PageCommand::AsLeft},       {"foldLevel1", PageCommand::Middle},
    {"foldLevel2", PageCommand::AsLeft},      {"foldLevel3", PageCommand::AsLeft},
    {"unfoldAll", PageCommand::AsLeft},       {"selectAll", PageCommand::Middle},
    {"shiftRight", PageCommand::Whole},       {"shiftLeft", PageCommand::Whole},
    {"undo", PageCommand::AsLeft},            {"redo", PageCommand::AsLeft},
};

// One document to run commands on. The name serves as a column or row title and in the progress
// line on stderr. The caret is an offset in UTF-16 units, as QString counts them.
struct BenchText {
    QString name;
    QString language;
    QString text;
    int caret;  // -1: the middle
};

// Wall time until the page has answered the command and the call after it,
// with the CPU time of the app and the page's process.
QCoro::Task<QString> timeCommand(EditorBridge& bridge, int id, const QString& name) {
    QElapsedTimer timer;
    timer.start();
    const double cpu = cpuMs(bridge);
    // The command carries no document id, unlike the selection requests, so the caller has to have
    // shown the right document before.
    const auto done = co_await bridge.request(QStringLiteral("command"), name);
    co_await bridge.request(QStringLiteral("currentSearch"), id);
    const double wall = ms(timer);
    const double used = cpuMs(bridge) - cpu;
    // A wall time of 12.4 ms with 30.6 ms of CPU time reads "12 ms (31)". A reply that is missing
    // or not true adds "nothing done", so that a fast figure is not mistaken for fast work.
    co_return QStringLiteral("%1 ms (%2)%3").arg(wall, 0, 'f', 0).arg(used, 0, 'f', 0)
        .arg(done && done->toBool() ? QString() : QStringLiteral(", nothing done"));
}

// Opens and shows the document, waits for the parse, sets the cursor and returns its position,
// which callers need to put it back after a command has moved it. A negative caret becomes half
// the length of the text.
QCoro::Task<int> openForBench(EditorBridge& bridge, int id, const BenchText& text) {
    bridge.perform(QStringLiteral("open"), {id, text.text, text.language, false, false});
    bridge.perform(QStringLiteral("show"), {id});
    // Parses the whole text once, so the commands are measured, not the parser.
    QElapsedTimer timer;
    timer.start();
    co_await bridge.request(QStringLiteral("syntaxErrors"), id, 1);
    std::fprintf(stderr, "%s: opened and parsed in %.0f ms\n", qPrintable(text.name), ms(timer));
    const int caret = text.caret >= 0 ? text.caret : int(text.text.size() / 2);
    co_await bridge.request(QStringLiteral("select"), id, caret, caret);
    co_return caret;
}

// `scale` multiplies the sizes, to see how the times grow.
QCoro::Task<int> runCommands(EditorBridge& bridge, int scale) {
    if (!bridge.isReady())
        co_await qCoro(&bridge, &EditorBridge::becameReady);
    // Code, so that brackets, folding and indentation all have work to do.
    QString line;
    // Each piece has 19 characters, so at scale 1 the loop stops after 55,189 of them, at
    // 1,048,591 characters and without a single newline.
    while (line.size() < scale * 1024 * 1024)
        line += QStringLiteral("f(a, [b, {c: 1}]); ");
    QString lines;
    // Three lines per function: at scale 1, 33,333 functions give 99,999 newlines, which the table
    // counts as 100,000 lines.
    for (int i = 0; i < scale * 100000 / 3; ++i)
        lines += QStringLiteral("function f%1(a) {\n  return g(a[0], {x: 1});\n}\n").arg(i);
    // The cursor inside brackets near the middle, so balancing has something to find.
    const BenchText texts[] = {
        {QStringLiteral("%1 MB line").arg(scale), QStringLiteral("javascript"), line,
         int(line.indexOf(QStringLiteral("[b"), line.size() / 2)) + 1},
        {QStringLiteral("%1k lines").arg(scale * 100), QStringLiteral("javascript"), lines,
         int(lines.indexOf(QStringLiteral("g(a[0]"), lines.size() / 2)) + 2},
    };
    // One list per command. The first text adds the first column and the second text the second,
    // so the order of `texts` has to match the table header.
    std::vector<QStringList> rows(std::size(pageCommands));
    int id = 1;
    for (const BenchText& text : texts) {
        // In the one-line text this is just after a "[", in the other just after the "(" of a call
        // to `g`.
        const int caret = co_await openForBench(bridge, id, text);
        for (size_t i = 0; i < std::size(pageCommands); ++i) {
            const PageCommand& command = pageCommands[i];
            // The selection is awaited before `timeCommand` starts its clock, so preparing a
            // command is not counted as part of it.
            if (command.start == PageCommand::Middle)
                co_await bridge.request(QStringLiteral("select"), id, caret, caret);
            else if (command.start == PageCommand::Whole)
                co_await bridge.request(QStringLiteral("select"), id, 0, int(text.text.size()));
            rows[i].append(co_await timeCommand(bridge, id, QString::fromLatin1(command.name)));
        }
        bridge.perform(QStringLiteral("close"), {id});
        ++id;
    }
    std::printf("Wall time (CPU time of the app and the page's process in parentheses)\n\n");
    std::printf("| Command | %s (%lld lines) | %s (%lld lines) |\n|---|---|---|\n", qPrintable(texts[0].name),
                static_cast<long long>(texts[0].text.count(QLatin1Char('\n')) + 1), qPrintable(texts[1].name),
                static_cast<long long>(texts[1].text.count(QLatin1Char('\n')) + 1));
    // Printed once both texts are done, since a row needs a figure from each. `value` gives an
    // empty cell where a figure is absent.
    for (size_t i = 0; i < std::size(pageCommands); ++i)
        std::printf("| `%s` | %s | %s |\n", pageCommands[i].name, qPrintable(rows[i].value(0)), qPrintable(rows[i].value(1)));

    // The texts below have fixed sizes, so running them at other scales would repeat the same
    // figures.
    if (scale != 1)
        co_return 0;
    // Balancing where many brackets before the cursor never close.
    QString log;
    for (int i = 0; log.size() < 1024 * 1024; ++i)
        log += QStringLiteral("%1:%2 bob: oh no :(\n").arg(i / 60 % 24, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0'));
    // Has to be worked out before the last line is added. Eight characters into "see (the answer)
    // here" is the gap after "the", which lies inside the brackets.
    const int answer = int(log.size()) + 8;
    log += QStringLiteral("see (the answer) here\n");
    // -1 leaves the choice of the middle to `openForBench`. The carets 16001 and (1 << 20) + 1
    // equal the lengths of their texts, which puts the cursor at the very end, behind the "x".
    const BenchText hard[] = {
        {QStringLiteral("1 MB chat log, \":(\" on every line, cursor in the last line's brackets"), QStringLiteral("text"), log, answer},
        {QStringLiteral("1 MB chat log, \":(\" on every line, cursor in the middle"), QStringLiteral("text"), log, -1},
        {QStringLiteral("16,000 \"(\" in code, cursor after them"), QStringLiteral("javascript"), QString(16000, QLatin1Char('(')) + "x", 16001},
        {QStringLiteral("1 M \"(\" in plain text, cursor after them"), QStringLiteral("text"), QString(1 << 20, QLatin1Char('(')) + "x", (1 << 20) + 1},
    };
    std::printf("\n| Text | `balance` | `balanceFold` |\n|---|---|---|\n");
    for (const BenchText& text : hard) {
        const int caret = co_await openForBench(bridge, id, text);
        const QString balance = co_await timeCommand(bridge, id, QStringLiteral("balance"));
        // Balancing may have changed the selection, so the cursor is put back to give both
        // commands the same start. The first needs no such step, because `openForBench` has just
        // set it.
        co_await bridge.request(QStringLiteral("select"), id, caret, caret);
        const QString fold = co_await timeCommand(bridge, id, QStringLiteral("balanceFold"));
        std::printf("| %s | %s | %s |\n", qPrintable(text.name), qPrintable(balance), qPrintable(fold));
        std::fflush(stdout);
        bridge.perform(QStringLiteral("close"), {id});
        ++id;
    }
    co_return 0;
}

// The language is used twice, as the mode given to the page and as part of the picture's file
// name, so two samples with the same language would overwrite each other's pictures.
struct Sample {
    const char* language;
    const char* text;
};

// The second entry has to stay Python: the last picture takes its text by index and builds on that
// code. With twelve samples in two variants and that last picture, a full run writes 25 files.
const Sample samples[] = {
    {"text", "Plain text has no colours.\nSecond line with file:///tmp/notes.txt in it.\n"},
    {"python", "import os\n\n\nclass Greeter:\n    \"\"\"Says hello.\"\"\"\n\n    def greet(self, name: str) -> str:\n        # a comment\n        return f\"Hello, {name}!\" * 2\n"},
    {"html", "<!DOCTYPE html>\n<html lang=\"en\">\n<head><title>Page</title></head>\n<body>\n  <!-- comment -->\n  <p class=\"intro\">Hello <b>world</b> &amp; more</p>\n  <script>let x = 1;</script>\n</body>\n</html>\n"},
    {"java", "package demo;\n\npublic final class Main {\n    // entry point\n    public static void main(String[] args) {\n        int count = args.length;\n        System.out.println(\"args: \" + count);\n    }\n}\n"},
    {"javascript", "// counts words\nexport function count(text) {\n  const words = text.split(/\\s+/);\n  return words.filter((w) => w.length > 0).length;\n}\nconsole.log(count(\"a b c\"), true, null);\n"},
    {"typescript", "interface Point {\n  x: number;\n  y: number;\n}\n\nexport const origin: Point = { x: 0, y: 0 };\nfunction len(p: Point): number {\n  return Math.hypot(p.x, p.y); // length\n}\n"},
    {"php", "<?php\n// a greeting\nfunction greet(string $name): string {\n    return \"Hello, $name\";\n}\necho greet('world');\n?>\n<p>HTML after PHP</p>\n"},
    {"css", "/* layout */\nbody {\n  margin: 0;\n  font: 14px/1.4 sans-serif;\n}\n\n.card > h2:hover {\n  color: #336699;\n  padding: 4px 8px !important;\n}\n"},
    {"json", "{\n  \"name\": \"demo\",\n  \"version\": 3,\n  \"enabled\": true,\n  \"tags\": [\"a\", \"b\", null],\n  \"nested\": { \"ratio\": 0.75 }\n}\n"},
    {"markdown", "# Heading\n\nSome *emphasis*, **strong** and `code`.\n\n- item one\n- item [link](http://example.org)\n\n> quoted text\n\n```\nfenced block\n```\n"},
    {"xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- catalogue -->\n<catalog xmlns:x=\"urn:x\">\n  <book id=\"b1\">\n    <title>Title &amp; more</title>\n    <x:note/>\n  </book>\n</catalog>\n"},
    {"shell", "#!/bin/sh\n# backup script\nset -e\nfor f in \"$@\"; do\n  if [ -f \"$f\" ]; then\n    cp \"$f\" \"$f.bak\" && echo \"saved $f\"\n  fi\ndone\nexit 0\n"},
};

// The folder name comes by value because the caller's temporary is gone by the time the coroutine
// resumes after its first wait. The app and the bridge are references, which `main` keeps alive
// until the event loop has ended.
QCoro::Task<int> runScreenshots(QApplication& app, EditorBridge& bridge, QString outDir) {
    QDir().mkpath(outDir);
    if (!bridge.isReady())
        co_await qCoro(&bridge, &EditorBridge::becameReady);
    QWebEngineView* view = bridge.webView();
    auto shoot = [&](const QString& name) -> QCoro::Task<bool> {
        // An answer from the page does not mean that its new contents are on the screen yet, so
        // the grab waits a moment for the painting.
        co_await QCoro::sleepFor(400ms);
        const bool saved = view->grab().save(QDir(outDir).absoluteFilePath(name + ".png"));
        co_return saved;
    };
    int id = 1;
    // Light has to come first: it uses the palette the app started with, and the dark one is not
    // taken back afterwards. That is also why the last picture is a dark one.
    for (const QString& variant : {QStringLiteral("light"), QStringLiteral("dark")}) {
        if (variant == QLatin1String("dark")) {
            QPalette dark;
            dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
            dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
            dark.setColor(QPalette::Text, QColor(0xdc, 0xdc, 0xdc));
            dark.setColor(QPalette::WindowText, QColor(0xdc, 0xdc, 0xdc));
            app.setPalette(dark);
        }
        for (const Sample& sample : samples) {
            bridge.perform(QStringLiteral("open"), {id, QString::fromUtf8(sample.text),
                                                    QString::fromUtf8(sample.language), false, false});
            bridge.perform(QStringLiteral("show"), {id});
            co_await bridge.request(QStringLiteral("currentSearch"), id);
            if (!co_await shoot(variant + "-" + sample.language))
                co_return 1;
            bridge.perform(QStringLiteral("close"), {id});
            ++id;
        }
    }
    // The view options at work: invisibles, tab guides, wrapping, issues, a fold.
    bridge.perform(QStringLiteral("setSettings"),
                   {QJsonObject{{"invisibles", true}, {"tabStops", true}, {"wrap", true}, {"fontSize", 15.0}}});
    // The added method is indented with tabs and holds one long line, which gives the tab guides
    // and the wrapping something to show. The settings stay changed from here on, so this picture
    // has to come after the plain ones.
    bridge.perform(QStringLiteral("open"), {id, QString::fromUtf8(samples[1].text) +
                                                    "\n\tdef tabbed(self):\n\t\treturn 'a very long line that should wrap around "
                                                    "because soft wrapping is on in this screenshot of the editor page'\n",
                                            QStringLiteral("python"), false, false});
    bridge.perform(QStringLiteral("show"), {id});
    bridge.perform(QStringLiteral("setIssues"),
                   {id, QJsonArray{QJsonObject{{"line", 9}, {"column", 16}, {"severity", "error"}, {"message", "bad"}},
                                   QJsonObject{{"line", 1}, {"column", 8}, {"severity", "warning"}, {"message", "unused"}}}});
    // Equal ends make a cursor without a selection. Offset 60 falls inside the name `greet`, on
    // the seventh line.
    bridge.perform(QStringLiteral("select"), {id, 60, 60});
    bridge.perform(QStringLiteral("command"), {QStringLiteral("find")});
    co_await bridge.request(QStringLiteral("currentSearch"), id);
    if (!co_await shoot(QStringLiteral("dark-options")))
        co_return 1;
    co_return 0;
}

}  // namespace

// Prepares the environment, then runs the chosen mode as a coroutine inside the Qt event loop and
// returns its result: 0 for a finished run, 1 for a failed one, 2 for wrong arguments.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s large [MB ...] | opens [MB] [ROUNDS] | commands | screenshots OUTDIR\n", argv[0]);
        return 2;
    }
    // Without a display the app would fail to start, so it falls back to Qt's offscreen platform;
    // a platform set by the user is kept. It has to be set before QApplication is created, which
    // reads it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Chromium refuses to start as root with its sandbox on. A value that is already set is left
    // alone.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // For comparison: QWED_EDITOR_JSON_ONLY=1 sends every text inside the JSON messages.
    if (qEnvironmentVariableIsEmpty("QWED_EDITOR_JSON_ONLY"))
        EditorBridge::registerUrlScheme();
    // Like the scheme registration above, this has to come before the QApplication object; Qt
    // WebEngine relies on both being settled by then.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const QString mode = QString::fromLocal8Bit(argv[1]);

    // Stays 2 if the event loop ends without `finish`, for example because the window was closed
    // during a run.
    int result = 2;
    {
        // The inner block destroys the bridge and its web view before `app`, since widgets must
        // not outlive the QApplication.
        EditorBridge bridge(QStringLiteral(QWED_EDITOR_DIR));
        // A fixed size gives the screenshots the same dimensions from run to run and the timings
        // the same area to draw.
        bridge.webView()->resize(900, 560);
        bridge.webView()->show();
        // Declared out here so that it outlives the timer callback, which returns as soon as the
        // coroutine first suspends, long before the measuring is done.
        QCoro::Task<int> task;
        auto finish = [&](int code) {
            result = code;
            QCoreApplication::exit(code);
        };
        // Waits for the event loop to run. `QCoreApplication::exit` has no effect before that, so
        // a mode that ends at once, such as an unknown one, would otherwise leave `exec` running
        // with nothing to stop it.
        QTimer::singleShot(0, &app, [&] {
            if (mode == QLatin1String("large")) {
                QList<int> sizes;
                for (int i = 2; i < argc; ++i)
                    sizes.append(QString::fromLocal8Bit(argv[i]).toInt());
                if (sizes.isEmpty())
                    sizes = {1, 10, 50};
                task = runLarge(bridge, sizes);
            } else if (mode == QLatin1String("opens")) {
                // Text that is not a number converts to 0, which the lower limit turns into 1, so
                // there is at least one round to take a median of.
                task = runOpens(bridge, argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 50,
                                argc > 3 ? std::max(1, QString::fromLocal8Bit(argv[3]).toInt()) : 9);
            } else if (mode == QLatin1String("commands")) {
                task = runCommands(bridge, argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 1);
            } else if (mode == QLatin1String("transport")) {
                task = runTransport(bridge, argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 50);
            } else if (mode == QLatin1String("screenshots") && argc > 2) {
                task = runScreenshots(app, bridge, QString::fromLocal8Bit(argv[2]));
            } else {
                // Also reached by `screenshots` without a folder. The return skips the `then`
                // below, because no task has been started.
                finish(2);
                return;
            }
            task.then([&](int code) { finish(code); });
        });
        app.exec();
    }
    return result;
}
