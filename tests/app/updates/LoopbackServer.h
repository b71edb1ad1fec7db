#pragma once
// A small HTTP server of the test's own on 127.0.0.1: each path answers as
// told (a body, a status, a redirect, a body cut short, or no answer at all).
#include <QHash>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <vector>

namespace qwed::test {

class LoopbackServer : public QObject {
public:
    struct Response {
        Response(int status = 200, QByteArray body = {}, qint64 announced = -1, QByteArray location = {},
                 bool hang = false)
            : status(status), body(std::move(body)), announced(announced), location(std::move(location)), hang(hang) {}
        int status = 200;
        QByteArray body;
        // Content-Length sent; -1: the body's size. More than the body: the
        // connection closes after the body, as a dropped transfer would.
        qint64 announced = -1;
        QByteArray location;  // for redirects
        bool hang = false;    // read the request, never answer
    };

    LoopbackServer() {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                socket->setParent(this);
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            }
        });
    }

    QUrl url(const QString& path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
    }

    QHash<QByteArray, Response> routes;
    std::vector<QByteArray> requested;

private:
    void serve(QTcpSocket* socket) {
        QByteArray& pending = buffers_[socket];
        pending += socket->readAll();
        if (!pending.contains("\r\n\r\n")) return;
        const QList<QByteArray> requestLine = pending.left(pending.indexOf("\r\n")).split(' ');
        pending.clear();
        const QByteArray path = requestLine.value(1);
        requested.push_back(path);
        const auto found = routes.constFind(path);
        Response response = found == routes.constEnd() ? Response{404, "not here"} : *found;
        if (response.hang) return;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " X\r\n";
        head += "Content-Length: " +
                QByteArray::number(response.announced >= 0 ? response.announced : response.body.size()) + "\r\n";
        if (!response.location.isEmpty()) head += "Location: " + response.location + "\r\n";
        head += "Connection: close\r\n\r\n";
        socket->write(head + response.body);
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> buffers_;
};

}  // namespace qwed::test
