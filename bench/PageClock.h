#pragma once
// Clocks shared by the tools that measure the editor page through its bridge.
#include "bridge/EditorBridge.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QCoroFuture>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <functional>
#include <sys/resource.h>
#include <unistd.h>

namespace qwed::benchclock {

// CPU time of this process (all its threads) plus the page's render process
// `renderPid`, in milliseconds: unlike wall time, it does not depend on what
// else the machine is doing.
inline double cpuMs(qint64 renderPid) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    double total = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                   (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(renderPid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray line = stat.readAll();
        // Fields after the command name, which is in parentheses and may hold spaces.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12)
            total += (fields[11].toLongLong() + fields[12].toLongLong()) * 1e3 / sysconf(_SC_CLK_TCK);
    }
    return total;
}

inline double cpuMs(const EditorBridge& bridge) {
    return cpuMs(bridge.webView()->page()->renderProcessPid());
}

// Plain ASCII prose-like lines of `width` characters, the same for the same seed.
inline QByteArray proseText(qint64 bytes, int width = 80, unsigned seed = 7) {
    static const char* words[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf",
                                  "hotel", "india", "juliet", "kilo", "lima", "mike", "november"};
    QByteArray out;
    out.reserve(bytes + width + 1);
    qint64 lineStart = 0;
    while (out.size() < bytes) {
        seed = seed * 1103515245u + 12345u;
        out += words[(seed >> 16) % 14];
        if (out.size() - lineStart >= width) {
            out += '\n';
            lineStart = out.size();
        } else {
            out += ' ';
        }
    }
    out.truncate(bytes);
    return out;
}

// Runs `makeTask` once the page is ready and ends the event loop with its
// exit code, which this returns (2 when the loop ended without it).
inline int runWhenReady(EditorBridge& bridge, const std::function<QCoro::Task<int>()>& makeTask) {
    int result = 2;
    QCoro::Task<int> task;
    auto start = [&] {
        task = makeTask();
        task.then([&](int code) {
            result = code;
            QCoreApplication::exit(code);
        });
    };
    if (bridge.isReady()) QTimer::singleShot(0, &bridge, start);
    else QObject::connect(&bridge, &EditorBridge::becameReady, &bridge, start);
    QCoreApplication::exec();
    return result;
}

// Before the application object: headless unless a display is there, the web
// engine's sandbox off for root (it refuses to start otherwise), and settings
// and session of the tool's own, so the user's are left alone.
// Without a display the tools draw off screen; as root the engine's sandbox
// cannot start. Settings given in the environment win.
inline void prepareHeadlessEngine() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

inline void prepareWindowProcess() {
    prepareHeadlessEngine();
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("QuillwenBench"));
    EditorBridge::registerUrlScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

inline double ms(const QElapsedTimer& timer) {
    return timer.nsecsElapsed() / 1e6;
}

// For probes of the engine alone: a blank page of `profile` in a small shown
// view, `probe` run once it has loaded, the event loop until it ends; answers
// the probe's code. `name` names the page's folder in the temporary folder.
inline int runOnBlankPage(QWebEngineProfile* profile, const QString& name,
                          const std::function<QCoro::Task<int>(QWebEnginePage*)>& probe) {
    QWebEngineView view;
    auto* page = new QWebEnginePage(profile, &view);
    view.setPage(page);
    view.resize(400, 300);
    view.show();
    int result = 1;
    bool started = false;
    QObject::connect(page, &QWebEnginePage::loadFinished, [&](bool) {
        if (started) return;
        started = true;
        probe(page).then([&](int code) {
            result = code;
            QCoreApplication::exit(code);
        });
    });
    const QString dir = QDir::temp().absoluteFilePath(name);
    QDir().mkpath(dir);
    QFile html(dir + QStringLiteral("/page.html"));
    if (html.open(QIODevice::WriteOnly)) html.write("<!DOCTYPE html><title>probe</title><p>probe</p>");
    html.close();
    page->load(QUrl::fromLocalFile(html.fileName()));
    QCoreApplication::exec();
    delete page;
    return result;
}

// The page's own steps of its last `fnName` call (window.qwedTimings), as
// "step ms, ..." in the order the page took them, and how its texts came
// (for "open", also the last show's first layout).
inline QCoro::Task<QString> pageSteps(EditorBridge& bridge, const QString& fnName) {
    auto promise = std::make_shared<QPromise<QString>>();
    QFuture<QString> future = promise->future();
    promise->start();
    bridge.webView()->page()->runJavaScript(
        QStringLiteral("JSON.stringify(Object.assign({}, window.qwedTimings && window.qwedTimings['%1'],"
                       " { show: window.qwedTimings && window.qwedTimings.show }))")
            .arg(fnName),
        [promise](const QVariant& value) {
            promise->addResult(value.toString());
            promise->finish();
        });
    const QString json = co_await future;
    const QJsonObject steps = QJsonDocument::fromJson(json.toUtf8()).object();
    QStringList out;
    double before = 0;
    for (const QString& key : {QStringLiteral("arguments"), QStringLiteral("document"), QStringLiteral("documents"),
                               QStringLiteral("state"), QStringLiteral("changes"), QStringLiteral("applied")}) {
        if (!steps.contains(key)) continue;
        const double at = steps.value(key).toDouble();
        out << QStringLiteral("%1 %2").arg(key).arg(at - before, 0, 'f', 0);
        before = at;
    }
    const QJsonObject receiving = steps.value(QStringLiteral("receiving")).toObject();
    if (!receiving.isEmpty())
        out << QStringLiteral("(of the arguments: socket %1, first frame after %6, decode %2, split %3, build %4%5)")
                   .arg(receiving.value(QStringLiteral("socket")).toDouble(), 0, 'f', 0)
                   .arg(receiving.value(QStringLiteral("decode")).toDouble(), 0, 'f', 0)
                   .arg(receiving.value(QStringLiteral("split")).toDouble(), 0, 'f', 0)
                   .arg(receiving.value(QStringLiteral("build")).toDouble(), 0, 'f', 0)
                   .arg(receiving.value(QStringLiteral("fetched")).toInt() ? QStringLiteral(", fetched the slow way")
                                                                            : QString())
                   .arg(receiving.value(QStringLiteral("firstFrame")).toDouble(), 0, 'f', 0);
    if (fnName == QLatin1String("open") && steps.contains(QStringLiteral("show")))
        out << QStringLiteral("show (layout) %1").arg(steps.value(QStringLiteral("show")).toDouble(), 0, 'f', 0);
    co_return out.join(QStringLiteral(", "));
}

}  // namespace qwed::benchclock
