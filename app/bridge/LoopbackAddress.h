#pragma once
// What the one-time loopback addresses for large texts have in common, in
// both directions between the application and its pages.
#include <QByteArray>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QString>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>
#include <QWebSocketServer>

#include "common/Log.h"

namespace qwed::loopback {

// 128 bits from the system's generator, in hex: the path of one address.
inline QString newToken() {
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
}

// The editor pages are local files; the engine names their origin "file://"
// (or "null" where it hides it).
inline bool isPageOrigin(const QString& origin) {
    return origin == QLatin1String("file://") || origin == QLatin1String("null");
}

// ws://127.0.0.1:PORT/TOKEN
inline QUrl address(quint16 port, const QString& token) {
    QUrl url;
    url.setScheme(QStringLiteral("ws"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(port);
    url.setPath(QLatin1Char('/') + token);
    return url;
}

// The server of one side's addresses: only the pages' origin gets through.
// `what` names the texts it carries, in the log.
inline QWebSocketServer* newServer(QObject* owner, const QString& what) {
    auto* server = new QWebSocketServer(QStringLiteral("qwed"), QWebSocketServer::NonSecureMode, owner);
    QObject::connect(server, &QWebSocketServer::originAuthenticationRequired, owner,
                     [what](QWebSocketCorsAuthenticator* check) {
                         check->setAllowed(isPageOrigin(check->origin()));
                         if (!check->allowed())
                             logMessage(QStringLiteral("Refused a connection for %1: not from the page").arg(what));
                     });
    return server;
}

// The next pending connection that asks, from a page, for an address of
// `transfers` nobody has taken yet, and in `token` that address's token.
// Every other connection is refused on the way: one connection per address.
template <typename Transfers>
QWebSocket* nextConnection(QWebSocketServer* server, QObject* owner, const Transfers& transfers, const QString& what,
                           QString& token) {
    while (server && server->hasPendingConnections()) {
        QWebSocket* socket = server->nextPendingConnection();
        if (!socket)
            continue;
        socket->setParent(owner);
        const QString path = socket->requestUrl().path();
        token = path.startsWith(QLatin1Char('/')) ? path.mid(1) : QString();
        const auto it = transfers.find(token);
        if (!token.isEmpty() && it != transfers.end() && !(*it)->socket && isPageOrigin(socket->origin()))
            return socket;
        logMessage(QStringLiteral("Refused a connection for %1: no such address").arg(what));
        socket->abort();
        socket->deleteLater();
    }
    return nullptr;
}

// Nothing listens on the port while no address of `transfers` waits for its
// connection.
template <typename Transfers>
void closeWhenIdle(QWebSocketServer* server, const Transfers& transfers) {
    bool waiting = false;
    for (const auto& transfer : transfers)
        waiting = waiting || !transfer->socket;
    if (server && server->isListening() && !waiting)
        server->close();
}

}  // namespace qwed::loopback
