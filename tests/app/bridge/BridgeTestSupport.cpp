/*
 * Turns the editor bridge's asynchronous calls into blocking ones for tests: a request is started,
 * then Qt's event loop runs until the callback sets a flag or 30 seconds pass, and a timeout is
 * recorded as a test failure. One bridge is created on first use and kept until it is released, so
 * the tests that ask for it work on the same loaded page. Log capture swaps in a message handler
 * that collects each message and still passes it on to the handler before it.
 */
#include "BridgeTestSupport.h"

#include <QJsonDocument>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include <memory>

namespace bridgetest {

namespace {
std::unique_ptr<qwed::EditorBridge> shared;
QStringList captured;
QtMessageHandler previousHandler = nullptr;
// Only the outermost capture installs and restores the handler; nested ones share its list, so
// they also see lines logged before they began.
int captureDepth = 0;

void captureHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    captured.append(message);
    if (previousHandler)
        previousHandler(type, context, message);
}
}  // namespace

std::unique_ptr<qwed::EditorBridge> newBridge() {
    auto bridge = std::make_unique<qwed::EditorBridge>(QStringLiteral(QWED_EDITOR_DIR));
    bridge->webView()->resize(900, 600);
    bridge->webView()->show();
    return bridge;
}

bool waitReady(qwed::EditorBridge& bridge) {
    return QTest::qWaitFor([&] { return bridge.isReady(); }, 30000);
}

qwed::EditorBridge& sharedBridge() {
    if (!shared) {
        shared = newBridge();
        if (!waitReady(*shared))
            ADD_FAILURE() << "the editor page never became ready";
    }
    return *shared;
}

// References from sharedBridge() dangle after this; the next call there loads a new page.
void releaseSharedBridge() {
    shared.reset();
}

// No value means the page gave none or no answer came in time; only the second adds a failure.
std::optional<QJsonValue> call(qwed::EditorBridge& bridge, const QString& name, const QJsonArray& args) {
    bool done = false;
    std::optional<QJsonValue> result;
    bridge.perform(name, args, [&](std::optional<QJsonValue> value) {
        result = std::move(value);
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 30000))
        ADD_FAILURE() << "no answer to " << name.toStdString();
    return result;
}

std::optional<qwed::EditorBridge::Reply> callForReply(qwed::EditorBridge& bridge, const QString& name,
                                                      const QJsonArray& args) {
    bool done = false;
    std::optional<qwed::EditorBridge::Reply> result;
    bridge.performForReply(name, args, [&](std::optional<qwed::EditorBridge::Reply> value) {
        result = std::move(value);
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 30000))
        ADD_FAILURE() << "no answer to " << name.toStdString();
    return result;
}

QVariant evaluate(qwed::EditorBridge& bridge, const QString& script) {
    bool done = false;
    QVariant result;
    bridge.webView()->page()->runJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 30000))
        ADD_FAILURE() << "script never finished: " << script.toStdString();
    return result;
}

LogCapture::LogCapture() {
    if (captureDepth++ == 0) {
        captured.clear();
        previousHandler = qInstallMessageHandler(captureHandler);
    }
}

LogCapture::~LogCapture() {
    if (--captureDepth == 0)
        qInstallMessageHandler(previousHandler);
}

QStringList LogCapture::lines() const {
    return captured;
}

}  // namespace bridgetest

// QJsonDocument holds only arrays and objects, hence the wrapping array: 5 prints as [5].
void PrintTo(const QJsonValue& value, std::ostream* out) {
    *out << QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).toStdString();
}
