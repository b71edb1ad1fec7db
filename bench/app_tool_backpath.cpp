// Compares ways of getting a large text from a web page into this process,
// on a bare page of its own (no bridge, nothing blocked), so each way is
// measured alone:
//
//   app_tool_backpath [MB]     (default 50)
//
// - what making bytes of the text costs inside the page (TextEncoder, encodeInto,
//   plain loops, a Blob);
// - the string as a script result (the engine converts it);
// - UTF-8 bytes as a script result (an ArrayBuffer arrives as a QByteArray),
//   whole and in pieces of 4 Mi code units;
// - WebSocket frames to a loopback server: TextEncoder output, text frames,
//   encodeInto one reused buffer (pieces of 64 Ki, 256 Ki and 1 Mi units),
//   UTF-16 code units; each way twice;
// - a Blob download into a private folder, read back from disk.
// Each line gives the wall time and the CPU time of this process plus the
// page's render process, and whether the text arrived unchanged.
#include "PageClock.h"

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWebSocket>
#include <QWebSocketServer>

#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

using qwed::benchclock::cpuMs;

// Produces exactly `units` characters, the same on each call because the seed starts at 7 and
// unsigned overflow wraps. The text holds just lowercase ASCII words, spaces and newlines, so one
// UTF-16 unit is one UTF-8 byte; the piecewise transfers and the one-byte loop further down depend
// on that.
QString generate(qint64 units) {
    static const char* words[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf"};
    QString out;
    out.reserve(units + 16);
    unsigned seed = 7;
    int column = 0;
    while (out.size() < units) {
        seed = seed * 1103515245u + 12345u;
        const QLatin1StringView word(words[(seed >> 16) % 7]);
        out += word;
        // Counts the word and its separator. At column 76 the word "echo" gives 76 + 5 = 81, so a
        // newline follows it and the count restarts; at 75 it gives 80 and a space follows.
        column += int(word.size()) + 1;
        out += column > 80 ? QLatin1Char('\n') : QLatin1Char(' ');
        if (column > 80)
            column = 0;
    }
    // The last word and its separator can overshoot by up to 7 units, which the 16 reserved extra
    // units cover.
    out.truncate(units);
    return out;
}

struct Probe {
    QWebEnginePage* page;
    QString expected;

    // Runs a script and hands back its completion value. The callback writes to locals of this
    // coroutine by reference, which works because the coroutine does not finish before the
    // callback has set `finished`.
    QCoro::Task<QVariant> run(const QString& script) {
        bool finished = false;
        QVariant value;
        page->runJavaScript(script, [&](const QVariant& v) {
            value = v;
            finished = true;
        });
        // Sleeping through the event loop lets the engine deliver the callback on this thread; the
        // polling can add about a millisecond to a measured time.
        while (!finished)
            co_await QCoro::sleepFor(1ms);
        co_return value;
    }

    // Prints one table row. Callers convert the result to a QString while building the argument,
    // so that conversion counts towards the times shown.
    void report(const char* what, const QElapsedTimer& timer, double cpuBefore, const QString& got) {
        std::printf("| %s | %.0f ms (%.0f) | %s |\n", what, timer.nsecsElapsed() / 1e6,
                    cpuMs(page->renderProcessPid()) - cpuBefore, got == expected ? "yes" : "NO");
        std::fflush(stdout);
    }
};

// Takes the ways one after another on the same page, so their costs do not overlap. `mb` counts Mi
// code units: 50 gives 52,428,800 units, which is as many bytes in UTF-8 and twice that in UTF-16.
QCoro::Task<int> probe(QWebEnginePage* page, int mb) {
    Probe p{page, generate(qint64(mb) * 1024 * 1024)};
    // The text is made in the page the same way (a flat string, as the editor's
    // document text is after joining its lines).
    co_await p.run(QStringLiteral("window.text = %1; window.text.length").arg([&] {
        // Newlines are the one character of the generated text that needs escaping in a JavaScript
        // string literal; a wider alphabet would need quotes and backslashes handled too.
        QString literal = QStringLiteral("\"");
        for (QChar c : p.expected)
            literal += c == QLatin1Char('\n') ? QStringLiteral("\\n") : QString(c);
        return literal + QStringLiteral("\"");
    }()));
    // The trailing 0 becomes the script's result; without it the assignment's value, the whole
    // text, would be sent back here.
    co_await p.run(QStringLiteral("window.text = window.text.split('\\n').join('\\n'); 0"));
    std::printf("| Way back, %d MB | Wall (CPU) | Unchanged |\n|---|---|---|\n", mb);
    const qint64 pid = page->renderProcessPid();
    QElapsedTimer timer;
    double cpu = 0;
    // Must run right before each measured step. CPU is read before the timer restarts, so reading
    // the process statistics stays out of the wall time.
    auto start = [&] {
        cpu = cpuMs(pid);
        timer.restart();
    };

    // Shows how much CPU both processes use while nothing is asked of them, as a baseline for the
    // rows below.
    start();
    co_await QCoro::sleepFor(1s);
    std::printf("| nothing (one second idle) | %.0f ms (%.0f) | |\n", timer.nsecsElapsed() / 1e6, cpuMs(pid) - cpu);
    start();
    {
        // Just the length and the page's own elapsed time come back, as a two-element list, so the
        // row leaves out the cost of moving the bytes.
        const QVariant v = co_await p.run(QStringLiteral(
            "(() => { const t = performance.now(); const n = new TextEncoder().encode(window.text).length;"
            " return [n, performance.now() - t]; })()"));
        std::printf("| TextEncoder alone, in the page (%.0f ms there) | %.0f ms (%.0f) | |\n",
                    v.toList().value(1).toDouble(), timer.nsecsElapsed() / 1e6, cpuMs(pid) - cpu);
    }
    // Each entry is an expression put in place of %1 and must yield a small number. The encodeInto
    // buffer has three bytes per unit, the most UTF-8 needs for one UTF-16 unit. The Uint8Array
    // loop keeps the low byte of each unit, which is lossless for ASCII only.
    for (const char* way : {
             "new TextEncoder().encode(text).length",
             "(() => { const a = new Uint8Array(text.length * 3); return new TextEncoder().encodeInto(text, a).written; })()",
             "(() => { const n = text.length, a = new Uint16Array(n); for (let i = 0; i < n; i++) a[i] = text.charCodeAt(i); return a.length; })()",
             "(() => { const n = text.length, a = new Uint8Array(n); for (let i = 0; i < n; i++) a[i] = text.charCodeAt(i); return a.length; })()",
             "new Blob([text]).size",
         }) {
        start();
        const QVariant v = co_await p.run(QStringLiteral(
            "(() => { const text = window.text; const t = performance.now(); const n = %1;"
            " return [n, performance.now() - t]; })()").arg(QLatin1String(way)));
        std::printf("| in the page: `%s` (%.0f ms there) | %.0f ms (%.0f) | |\n", way,
                    v.toList().value(1).toDouble(), timer.nsecsElapsed() / 1e6, cpuMs(pid) - cpu);
    }
    start();
    {
        const QVariant v = co_await p.run(QStringLiteral("window.text"));
        p.report("string as a script result", timer, cpu, v.toString());
    }
    start();
    {
        const QVariant v = co_await p.run(QStringLiteral("new TextEncoder().encode(window.text).buffer"));
        p.report("UTF-8 bytes as a script result, whole", timer, cpu, QString::fromUtf8(v.toByteArray()));
    }
    // Counted in UTF-16 units, not bytes. The default 52,428,800 units make 12.5 pieces, so 13
    // calls; slice() clips the last one at the end of the text.
    constexpr qsizetype piece = 4 * 1024 * 1024;
    start();
    {
        QString got;
        // Each piece is requested after the previous one has arrived, and is decoded by itself.
        // That works because no character of this text spans two units that a cut could separate.
        for (qsizetype at = 0; at < p.expected.size(); at += piece) {
            const QVariant v = co_await p.run(
                QStringLiteral("new TextEncoder().encode(window.text.slice(%1, %2)).buffer").arg(at).arg(at + piece));
            got += QString::fromUtf8(v.toByteArray());
        }
        p.report("UTF-8 bytes as script results, 4 Mi-unit pieces", timer, cpu, got);
    }

    // How the page makes each frame from the piece `part` of the text.
    struct SocketWay {
        const char* name;
        // A JavaScript expression over `part`, `encoder` and `buffer`. It yields the frame to
        // send, except with encodeInto, where it yields the number of bytes written to the buffer.
        const char* frame;
        bool utf16;  // the frames carry UTF-16 code units, else UTF-8
        int kiUnits = 4096;  // the size of a piece
    };
    const SocketWay socketWays[] = {
        {"WebSocket binary frames of TextEncoder output, 4 Mi-unit pieces", "encoder.encode(part)", false},
        {"WebSocket text frames, 4 Mi-unit pieces", "part", false},
        {"WebSocket binary frames, TextEncoder.encodeInto one reused buffer, 64 Ki-unit pieces",
         "encoder.encodeInto(part, buffer).written", false, 64},
        {"WebSocket binary frames, TextEncoder.encodeInto one reused buffer, 256 Ki-unit pieces",
         "encoder.encodeInto(part, buffer).written", false, 256},
        {"WebSocket binary frames, TextEncoder.encodeInto one reused buffer, 1 Mi-unit pieces",
         "encoder.encodeInto(part, buffer).written", false, 1024},
        {"WebSocket text frames, 256 Ki-unit pieces", "part", false, 256},
        {"WebSocket binary frames of UTF-16 units copied by a loop, 4 Mi-unit pieces",
         "(() => { const n = part.length, a = new Uint16Array(n); for (let i = 0; i < n; i++) a[i] = part.charCodeAt(i); return a; })()", true},
    };
    for (const SocketWay& way : socketWays)
    for (int round = 0; round < 2; ++round) {
        QWebSocketServer server(QStringLiteral("probe"), QWebSocketServer::NonSecureMode);
        // Port 0 lets the system pick a free port; the script gets it from serverPort().
        server.listen(QHostAddress::LocalHost, 0);
        QString got;
        got.reserve(p.expected.size());
        bool closed = false;
        QObject::connect(&server, &QWebSocketServer::newConnection, [&] {
            QWebSocket* socket = server.nextPendingConnection();
            // The page never closes the socket, so the receiving side does once all units are in.
            // The close leads to `disconnected`, which ends the wait below.
            auto check = [&, socket] {
                if (got.size() >= p.expected.size())
                    socket->close();
            };
            // UTF-16 frames are appended without conversion, since page and process share the
            // machine's byte order; half the byte count is the number of units. UTF-8 frames get a
            // new decoder each, so a frame must hold whole characters.
            QObject::connect(socket, &QWebSocket::binaryMessageReceived, [&, check](const QByteArray& bytes) {
                if (way.utf16)
                    got.append(reinterpret_cast<const QChar*>(bytes.constData()), bytes.size() / 2);
                else
                    got += QStringDecoder(QStringConverter::Utf8).decode(bytes);
                check();
            });
            QObject::connect(socket, &QWebSocket::textMessageReceived, [&, check](const QString& text) {
                got += text;
                check();
            });
            QObject::connect(socket, &QWebSocket::disconnected, [&] { closed = true; });
        });
        start();
        // The script returns as soon as the socket is created; connecting and sending happen
        // afterwards and are part of the measured time. One buffer can serve all frames because
        // send() takes the bytes at the call, before the next pass overwrites them. For 64 Ki
        // units it has 3 * 65,536 = 196,608 bytes.
        co_await p.run(QStringLiteral(R"(
            (() => {
                const socket = new WebSocket("ws://127.0.0.1:%1/probe");
                socket.binaryType = "arraybuffer";
                const encoder = new TextEncoder();
                const reused = %4;
                const step = %2;
                const buffer = reused ? (window.probeBuffer = new Uint8Array(3 * step)) : null;
                socket.onopen = () => {
                    const text = window.text;
                    for (let at = 0; at < text.length; at += step) {
                        const part = text.slice(at, at + step);
                        const frame = %3;
                        socket.send(reused ? buffer.subarray(0, frame) : frame);
                    }
                };
                return 0;
            })()
        )").arg(server.serverPort()).arg(way.kiUnits * 1024).arg(QLatin1String(way.frame))
                            .arg(QLatin1String(std::strstr(way.frame, "encodeInto") ? "true" : "false")));
        // The limit of 60 seconds counts from start(). If it passes with text still outstanding,
        // the row is printed with NO and the run goes on.
        while (!closed && timer.elapsed() < 60000)
            co_await QCoro::sleepFor(1ms);
        p.report(way.name, timer, cpu, got);
    }

    {
        QTemporaryDir folder;
        QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QString got;
        bool finished = false;
        // Kept so that the handler can be disconnected at the end of the block: the profile
        // outlives `folder`, `got` and `finished`, which the handler holds by reference.
        auto connection = QObject::connect(
            page->profile(), &QWebEngineProfile::downloadRequested, [&](QWebEngineDownloadRequest* download) {
                download->setDownloadDirectory(folder.path());
                download->setDownloadFileName(QStringLiteral("text"));
                // Finishing also covers a download that failed. If the file cannot be opened,
                // `got` stays empty and the row says NO, but the wait still ends.
                QObject::connect(download, &QWebEngineDownloadRequest::isFinishedChanged, [&, download] {
                    QFile file(folder.filePath(QStringLiteral("text")));
                    if (file.open(QIODevice::ReadOnly))
                        got = QString::fromUtf8(file.readAll());
                    finished = true;
                });
                download->accept();
            });
        start();
        co_await p.run(QStringLiteral(R"(
            (() => {
                const link = document.createElement("a");
                link.href = URL.createObjectURL(new Blob([new TextEncoder().encode(window.text)]));
                link.download = "text";
                link.click();
                return 0;
            })()
        )"));
        while (!finished && timer.elapsed() < 60000)
            co_await QCoro::sleepFor(1ms);
        p.report("Blob download, read back from disk", timer, cpu, got);
        QObject::disconnect(connection);
    }
    // The exit code does not reflect the "Unchanged" column; a NO shows in the table alone.
    co_return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The environment variables and the context sharing attribute have to be set before the
    // application object exists.
    qwed::benchclock::prepareHeadlessEngine();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // Text that is not a number converts to 0 and is raised to 1, as are 0 and negative sizes.
    const int mb = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 50;
    // Owned by the application, so it outlives the page, which runOnBlankPage deletes before it
    // returns. Without a storage name the profile keeps its data off the disk.
    auto* profile = new QWebEngineProfile(&app);
    return qwed::benchclock::runOnBlankPage(profile, QStringLiteral("qwed-backpath-probe"),
                                            [&](QWebEnginePage* page) { return probe(page, mb); });
}
