/*
 * Carries the page's answers to the bridge and limits where the page may navigate and what it may
 * load. A call leaves as a signal with a callId, and the page hands that id back: reply and fail
 * both end in the bridge's finish, replyWithBulk in collectBulk. The bridge is held weakly, so
 * slots invoked after its destruction do nothing.
 */
#include "bridge/EditorHost.h"

#include <QWebEngineUrlRequestInfo>

#include "bridge/BulkTextHandler.h"
#include "bridge/EditorBridge.h"
#include "common/Log.h"

namespace qwed {

EditorHost::EditorHost(EditorBridge* bridge, QObject* parent) : QObject(parent), bridge_(bridge) {}

void EditorHost::post(const QJsonValue& message) {
    if (bridge_)
        bridge_->receiveMessage(message);
}

void EditorHost::reply(int callId, const QJsonValue& value) {
    if (bridge_)
        bridge_->finish(callId, value, QString());
}

void EditorHost::replyWithBulk(int callId, const QJsonValue& value, const QJsonArray& bulk) {
    if (bridge_)
        bridge_->collectBulk(callId, value, bulk);
}

void EditorHost::fail(int callId, const QString& error) {
    // reply passes a null string as its error, so a null one is replaced here; an empty but
    // non-null error goes through unchanged.
    if (bridge_)
        bridge_->finish(callId, std::nullopt, error.isNull() ? QStringLiteral("unknown error") : error);
}

EditorWebPage::EditorWebPage(EditorBridge* bridge, QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent),
      bridge_(bridge),
      echoConsole_(qEnvironmentVariableIsSet("QWED_EDITOR_CONSOLE")) {}

bool EditorWebPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool) {
    // Once the bridge is gone, every navigation is refused.
    return bridge_ && bridge_->acceptNavigation(url);
}

QWebEnginePage* EditorWebPage::createWindow(WebWindowType) {
    return nullptr;
}

void EditorWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message,
                                             int line, const QString& source) {
    // Page diagnostics are for developers only; set QWED_EDITOR_CONSOLE to see them.
    if (echoConsole_)
        logMessage(QStringLiteral("editor page: %1 (%2:%3)").arg(message, source).arg(line));
}

void LocalOnlyInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
    const QString scheme = info.requestUrl().scheme();
    // A ws request must match an entry of the shared set as a whole URL, so another port or path
    // is blocked, as are http, https and wss.
    const bool allowed = scheme == QLatin1String("file") || scheme == QLatin1String("qrc") ||
                         scheme == QLatin1String("data") || scheme == QLatin1String("blob") ||
                         scheme == QLatin1String(BulkTextHandler::scheme) ||
                         (scheme == QLatin1String("ws") && open_ && open_->contains(info.requestUrl()));
    if (!allowed)
        info.block(true);
}

}  // namespace qwed
