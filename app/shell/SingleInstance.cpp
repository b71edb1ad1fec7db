#include "shell/SingleInstance.h"

#include <QDataStream>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <unistd.h>

namespace qwed {

namespace {
// Requests larger than this are not ours.
constexpr qint64 maximumRequest = 16 * 1024 * 1024;
}

SingleInstance::SingleInstance(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultName() {
    return QStringLiteral("quillwen-text-editor-%1").arg(getuid());
}

bool SingleInstance::handOver(const QList<QUrl>& urls, int timeoutMs) {
    // A blocking hand-over is fine here: it runs before any window exists.
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(timeoutMs)) return false;
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    QStringList list;
    for (const QUrl& url : urls) list << url.toString(QUrl::FullyEncoded);
    out << list;
    QByteArray frame;
    QDataStream framed(&frame, QIODevice::WriteOnly);
    framed << quint32(payload.size());
    frame.append(payload);
    socket.write(frame);
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    // The running instance answers once it has the request.
    if (!socket.waitForReadyRead(timeoutMs)) return false;
    return socket.read(1) == "1";
}

bool SingleInstance::listen() {
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name_)) {
        // A stale socket from a crashed run: nobody answers on it.
        QLocalSocket probe;
        probe.connectToServer(name_);
        if (probe.waitForConnected(300)) return false;
        QLocalServer::removeServer(name_);
        if (!server_->listen(name_)) return false;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                if (socket->bytesAvailable() < 4) return;
                QDataStream header(socket->peek(4));
                quint32 size = 0;
                header >> size;
                if (size > maximumRequest) {
                    socket->abort();
                    return;
                }
                if (socket->bytesAvailable() < 4 + qint64(size)) return;
                socket->read(4);
                QDataStream in(socket->read(size));
                QStringList list;
                in >> list;
                QList<QUrl> urls;
                for (const QString& text : list) {
                    const QUrl url(text, QUrl::StrictMode);
                    if (url.isValid()) urls << url;
                }
                const bool waiting = !urls.isEmpty() && urls.first() == waitMarker();
                if (waiting) urls.removeFirst();
                socket->write("1");
                socket->flush();
                if (onRequest) onRequest(urls);
                if (waiting && onWait) {
                    QPointer<QLocalSocket> client = socket;
                    onWait(urls, [client] {
                        if (!client) return;
                        client->write("0");
                        client->flush();
                        client->disconnectFromServer();
                    });
                } else if (waiting) {
                    socket->disconnectFromServer();
                }
            });
        }
    });
    return true;
}

}  // namespace qwed
