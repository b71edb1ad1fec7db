#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestInterceptor>

#include <memory>

#include "bridge/BulkTextReceiver.h"

namespace qwed {

class EditorBridge;

// The object the page sees over the web channel: calls go out as a signal
// carrying the arguments as JSON data; results, failures and messages come
// back through the slots. Lives with the page, so it only points weakly at
// the bridge.
class EditorHost : public QObject {
    Q_OBJECT

public:
    EditorHost(EditorBridge* bridge, QObject* parent);

Q_SIGNALS:
    // `bulk` lists the large strings left out of `args`: {"path": [keys], "url": fetch from}.
    void call(int callId, const QString& name, int count, const QJsonObject& args, const QJsonArray& bulk);

public Q_SLOTS:
    void post(const QJsonValue& message);
    void reply(int callId, const QJsonValue& value);
    // A reply whose large strings the bridge takes separately: `bulk` lists
    // {"path": [keys], "token": hex} for each string left out of `value`.
    void replyWithBulk(int callId, const QJsonValue& value, const QJsonArray& bulk);
    void fail(int callId, const QString& error);

private:
    QPointer<EditorBridge> bridge_;
};

// The page of the editor view: refuses every navigation the bridge does not
// allow and never opens new windows.
class EditorWebPage : public QWebEnginePage {
    Q_OBJECT

public:
    EditorWebPage(EditorBridge* bridge, QWebEngineProfile* profile, QObject* parent);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                  int line, const QString& source) override;

private:
    QPointer<EditorBridge> bridge_;
    bool echoConsole_ = false;
};

// The page may read its own files and the texts handed to it, nothing from
// the network: whatever a document contains, it cannot make the page fetch.
// The only way out is the one-time address a large result is taken through,
// while it is open.
class LocalOnlyInterceptor : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT

public:
    explicit LocalOnlyInterceptor(std::shared_ptr<const BulkTextReceiver::Addresses> open, QObject* parent = nullptr)
        : QWebEngineUrlRequestInterceptor(parent), open_(std::move(open)) {}
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

private:
    std::shared_ptr<const BulkTextReceiver::Addresses> open_;
};

}  // namespace qwed
