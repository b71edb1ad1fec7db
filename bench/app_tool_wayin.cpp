// Compares ways of getting a large text from this process into a web page,
// on a bare page of its own (no bridge), so each way is measured alone:
//
//   app_tool_wayin [MB] [rounds] [sockets]   (default 50 MB, 2 rounds; "sockets": only
//                                            the sockets read by a worker, 1, 2 and 4 side by side)
//
// The text goes over as UTF-8 bytes and ends as one Uint8Array in the page
// (the diff page keeps texts as bytes); each way:
// - a URL scheme handler (a QBuffer per piece), the pieces fetched side by
//   side with XMLHttpRequest, as the bridge's bulk texts are now; pieces of
//   2 Mi units (about 2 MB) and 8 MB, and the whole text as one;
// - the same pieces fetched by a worker, which hands the bytes over (moved);
// - a WebSocket from a loopback server: binary frames of 256 KiB and 1 MiB,
//   to the page and to a worker;
// - the text cut into 2 or 4 parts, each over a socket of its own, all
//   read by one worker;
// - a file in a private folder, fetched by its file: URL.
// Each line gives the wall time, the CPU time of this process plus the
// page's render process, and whether the bytes arrived unchanged.
#include "PageClock.h"

#include <QApplication>
#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <QWebSocket>
#include <QWebSocketServer>

#include <cstdio>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

using qwed::benchclock::cpuMs;

const QByteArray probeScheme = QByteArrayLiteral("qwed-wayin");

// Serves each registered piece once, as the bridge's handler does.
class PieceHandler : public QWebEngineUrlSchemeHandler {
public:
    QHash<QString, QByteArray> pieces;
    void requestStarted(QWebEngineUrlRequestJob* job) override {
        auto it = pieces.find(job->requestUrl().path());
        if (it == pieces.end()) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto* buffer = new QBuffer(job);
        buffer->setData(it.value());
        pieces.erase(it);
        buffer->open(QIODevice::ReadOnly);
        job->reply(QByteArrayLiteral("application/octet-stream"), buffer);
    }
    QStringList offer(const QByteArray& bytes, qsizetype pieceBytes) {
        QStringList urls;
        for (qsizetype at = 0; at < bytes.size(); at += pieceBytes) {
            const QString name = QStringLiteral("p%1").arg(serial++);
            pieces.insert(name, bytes.mid(at, pieceBytes));
            urls << QString::fromLatin1(probeScheme) + QLatin1Char(':') + name;
        }
        return urls;
    }
    int serial = 0;
};

// Page side: the pieces at `urls` (a JSON list) into window.got, one Uint8Array.
const char* const joinScript = R"(
  window.joinPieces = (pieces) => {
    const all = new Uint8Array(pieces.reduce((n, p) => n + p.byteLength, 0));
    let at = 0;
    for (const p of pieces) { all.set(new Uint8Array(p), at); at += p.byteLength; }
    return all;
  };
  window.xhr = (url) => new Promise((resolve, reject) => {
    const r = new XMLHttpRequest(); r.open("GET", url); r.responseType = "arraybuffer";
    r.onload = () => resolve(r.response); r.onerror = () => reject(new Error(url)); r.send();
  });
  window.workerOf = (body) => new Worker(URL.createObjectURL(new Blob([body], { type: "text/javascript" })));
  0;
)";

struct Probe {
    QWebEnginePage* page;
    QByteArray expected;
    PieceHandler* handler;

    QCoro::Task<QVariant> run(const QString& script) {
        bool finished = false;
        QVariant value;
        page->runJavaScript(script, [&](const QVariant& v) {
            value = v;
            finished = true;
        });
        while (!finished) co_await QCoro::sleepFor(1ms);
        co_return value;
    }

    // Starts `script` (which sets window.done when window.got holds the bytes)
    // and reports once it is done.
    QCoro::Task<void> measure(const QString& what, const QString& script, const std::function<void()>& before = {}) {
        co_await run(QStringLiteral("window.done = false; window.got = null; 0"));
        const qint64 pid = page->renderProcessPid();
        const double cpu = cpuMs(pid);
        QElapsedTimer timer;
        timer.start();
        if (before) before();
        co_await run(script);
        bool done = false;
        while (!done && timer.elapsed() < 60000) {
            co_await QCoro::sleepFor(10ms);
            done = (co_await run(QStringLiteral("window.done === true"))).toBool();
        }
        const double wall = timer.nsecsElapsed() / 1e6;
        const double spent = cpuMs(pid) - cpu;
        // Compares a few samples and the length (the bytes themselves cross back slowly).
        const QVariant check = co_await run(QStringLiteral(
            "(() => { const g = window.got; if (!g) return -1; let h = 0;"
            " for (let i = 0; i < g.length; i += 4099) h = (h * 31 + g[i]) >>> 0; return [g.length, h]; })()"));
        quint32 hash = 0;
        for (qsizetype i = 0; i < expected.size(); i += 4099) hash = hash * 31u + quint8(expected.at(i));
        const bool same = check.toList().value(0).toLongLong() == expected.size() &&
                          check.toList().value(1).toLongLong() == qint64(hash);
        std::printf("| %s | %.0f ms (%.0f) | %s |\n", qPrintable(what), wall, spent, same ? "yes" : "NO");
        std::fflush(stdout);
        co_await run(QStringLiteral("window.got = null; 0"));
    }
};

QString jsonList(const QStringList& urls) {
    return QStringLiteral("[\"") + urls.join(QStringLiteral("\",\"")) + QStringLiteral("\"]");
}

// The text in `parts` contiguous parts over as many sockets side by side, all
// read by one worker that puts each frame in its place.
QCoro::Task<void> sidebyside(Probe& p, int parts, int frameKiB) {
    QWebSocketServer server(QStringLiteral("probe"), QWebSocketServer::NonSecureMode);
    server.listen(QHostAddress::LocalHost, 0);
    const qsizetype partBytes = (p.expected.size() + parts - 1) / parts;
    QObject::connect(&server, &QWebSocketServer::newConnection, [&] {
        while (QWebSocket* socket = server.nextPendingConnection()) {
            const int part = socket->requestUrl().path().mid(1).toInt();
            const qsizetype from = part * partBytes, to = std::min(p.expected.size(), from + partBytes);
            const qsizetype frame = qsizetype(frameKiB) * 1024;
            for (qsizetype at = from; at < to; at += frame)
                socket->sendBinaryMessage(p.expected.mid(at, std::min(frame, to - at)));
        }
    });
    const QString receive = QStringLiteral(R"(
      const all = new Uint8Array(%2); let left = all.length;
      for (let k = 0; k < %3; k++) {
        let at = k * %4;
        const s = new WebSocket("ws://127.0.0.1:%1/" + k); s.binaryType = "arraybuffer";
        s.onmessage = (e) => { all.set(new Uint8Array(e.data), at); at += e.data.byteLength; left -= e.data.byteLength;
          if (left <= 0) postMessage(all, [all.buffer]); };
      })")
                                .arg(server.serverPort())
                                .arg(p.expected.size())
                                .arg(parts)
                                .arg(partBytes);
    co_await p.measure(QStringLiteral("WebSocket, %1 KiB frames, %2 sockets side by side, in a worker").arg(frameKiB).arg(parts),
                       QStringLiteral("(() => { const w = workerOf(`%1`); w.onmessage = (e) => { window.got = e.data; window.done = true; w.terminate(); }; return 0; })()")
                           .arg(receive));
    server.close();
}

QCoro::Task<int> probe(QWebEnginePage* page, PieceHandler* handler, int mb, int rounds, bool socketsOnly) {
    Probe p{page, qwed::benchclock::proseText(qint64(mb) * 1000 * 1000, 70), handler};
    co_await p.run(QString::fromLatin1(joinScript));
    std::printf("| Way in, %d MB | Wall (CPU) | Unchanged |\n|---|---|---|\n", mb);

    for (int round = 0; round < rounds && socketsOnly; ++round) {
        for (int parts : {1, 2, 4})
            for (int frameKiB : {512, 2048})
                co_await sidebyside(p, parts, frameKiB);
    }
    for (int round = 0; round < rounds && !socketsOnly; ++round) {
        for (qsizetype piece : {qsizetype(2) << 20, qsizetype(8) << 20, p.expected.size()}) {
            const QStringList urls = p.handler->offer(p.expected, piece);
            co_await p.measure(QStringLiteral("scheme, XMLHttpRequest, %1 KiB pieces side by side").arg(piece / 1024),
                               QStringLiteral("Promise.all(%1.map(xhr)).then((pieces) => { window.got = joinPieces(pieces); window.done = true; }); 0")
                                   .arg(jsonList(urls)));
        }
        {
            QStringList urls = p.handler->offer(p.expected, qsizetype(2) << 20);
            co_await p.measure(
                QStringLiteral("scheme, XMLHttpRequest in a worker, 2048 KiB pieces, moved over"),
                QStringLiteral(R"((() => {
                  const w = workerOf(`onmessage = async (e) => {
                    const pieces = await Promise.all(e.data.map((u) => new Promise((res) => {
                      const r = new XMLHttpRequest(); r.open("GET", u); r.responseType = "arraybuffer";
                      r.onload = () => res(r.response); r.send(); })));
                    const all = new Uint8Array(pieces.reduce((n, q) => n + q.byteLength, 0));
                    let at = 0; for (const q of pieces) { all.set(new Uint8Array(q), at); at += q.byteLength; }
                    postMessage(all, [all.buffer]); }`);
                  w.onmessage = (e) => { window.got = e.data; window.done = true; w.terminate(); };
                  w.postMessage(%1); return 0; })())")
                    .arg(jsonList(urls)));
        }
        for (int frameKiB : {256, 1024}) {
            for (bool inWorker : {false, true}) {
                QWebSocketServer server(QStringLiteral("probe"), QWebSocketServer::NonSecureMode);
                server.listen(QHostAddress::LocalHost, 0);
                QObject::connect(&server, &QWebSocketServer::newConnection, [&] {
                    QWebSocket* socket = server.nextPendingConnection();
                    const qsizetype frame = qsizetype(frameKiB) * 1024;
                    for (qsizetype at = 0; at < p.expected.size(); at += frame)
                        socket->sendBinaryMessage(p.expected.mid(at, frame));
                });
                const QString receive = QStringLiteral(R"(
                  const all = new Uint8Array(%2); let at = 0;
                  const s = new WebSocket("ws://127.0.0.1:%1/t"); s.binaryType = "arraybuffer";
                  s.onmessage = (e) => { all.set(new Uint8Array(e.data), at); at += e.data.byteLength;
                    if (at >= all.length) { s.close(); DONE } };)")
                                            .arg(server.serverPort())
                                            .arg(p.expected.size());
                const QString script =
                    inWorker ? QStringLiteral("(() => { const w = workerOf(`%1`); w.onmessage = (e) => { window.got = e.data; window.done = true; w.terminate(); }; return 0; })()")
                                   .arg(QString(receive).replace(QStringLiteral("DONE"), QStringLiteral("postMessage(all, [all.buffer]);")))
                             : QStringLiteral("(() => { %1 return 0; })()")
                                   .arg(QString(receive).replace(QStringLiteral("DONE"), QStringLiteral("window.got = all; window.done = true;")));
                co_await p.measure(QStringLiteral("WebSocket, %1 KiB binary frames%2").arg(frameKiB).arg(inWorker ? QStringLiteral(", in a worker, moved over") : QString()), script);
                server.close();
            }
        }
        {
            QTemporaryDir folder;
            QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QFile file(folder.filePath(QStringLiteral("text")));
            co_await p.measure(QStringLiteral("a private file (written here), XMLHttpRequest of its file: URL"),
                               QStringLiteral("xhr(\"%1\").then((b) => { window.got = new Uint8Array(b); window.done = true; }); 0")
                                   .arg(QUrl::fromLocalFile(file.fileName()).toString()),
                               [&] {
                                   if (file.open(QIODevice::WriteOnly)) file.write(p.expected);
                                   file.close();
                               });
        }
    }
    co_return 0;
}

}  // namespace

int main(int argc, char** argv) {
    qwed::benchclock::prepareHeadlessEngine();
    QWebEngineUrlScheme scheme(probeScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed |
                    QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const int mb = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 50;
    const int rounds = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 2;
    const bool socketsOnly = argc > 3 && QByteArray(argv[3]) == "sockets";
    auto* profile = new QWebEngineProfile(&app);
    // As the bridge's profile: a page from a file may fetch from the scheme.
    profile->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    auto* handler = new PieceHandler;
    profile->installUrlSchemeHandler(probeScheme, handler);
    const int result = qwed::benchclock::runOnBlankPage(
        profile, QStringLiteral("qwed-wayin-probe"),
        [&](QWebEnginePage* page) { return probe(page, handler, mb, rounds, socketsOnly); });
    delete handler;
    return result;
}
