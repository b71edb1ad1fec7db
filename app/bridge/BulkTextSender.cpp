#include "bridge/BulkTextSender.h"

#include "bridge/LoopbackAddress.h"
#include "common/Log.h"

#include <QStringEncoder>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>
#include <QWebSocketServer>

#include <algorithm>

namespace qwed {

namespace {

// Bytes handed to the socket and not yet written before encoding waits: the
// rest of the text is encoded only as room comes free, so no copy of the
// whole text is made. One or two frames: the first bytes leave as soon as the
// first frame is made (with 8 MB, 40 to 60 ms passed before any did), and the
// buffers the socket writes from are the same few again and again instead of
// fresh memory (for 50 MB, 15 to 25 % less CPU in all).
constexpr qint64 backlogBytes = 1024 * 1024;

}  // namespace

BulkTextSender::BulkTextSender(std::shared_ptr<BulkTextReceiver::Addresses> addresses, QObject* parent)
    : QObject(parent), addresses_(std::move(addresses)) {}

BulkTextSender::~BulkTextSender() {
    clear();
}

std::optional<QUrl> BulkTextSender::offer(const QString& text) {
    if (!server_) {
        server_ = loopback::newServer(this, QStringLiteral("a text to the page"));
        connect(server_, &QWebSocketServer::newConnection, this, &BulkTextSender::accept);
    }
    // A fresh random port each time the server starts listening.
    if (!server_->isListening() && !server_->listen(QHostAddress::LocalHost, 0))
        return std::nullopt;
    auto transfer = std::make_shared<Transfer>();
    const QString token = loopback::newToken();
    const QUrl url = loopback::address(server_->serverPort(), token);
    transfer->url = url.toString(QUrl::FullyEncoded);
    transfer->text = text;
    transfer->timer = new QTimer(this);
    transfer->timer->setSingleShot(true);
    // Nobody came: the page took the text the slow way, or is gone.
    connect(transfer->timer, &QTimer::timeout, this, [this, token] { end(token); });
    transfer->timer->start(connectTimeoutMs_);
    transfers_.insert(token, transfer);
    if (addresses_)
        addresses_->insert(transfer->url);
    return url;
}

void BulkTextSender::accept() {
    QString token;
    while (QWebSocket* socket = loopback::nextConnection(server_, this, transfers_, QStringLiteral("a text to the page"), token)) {
        Transfer& transfer = **transfers_.find(token);
        transfer.socket = socket;
        transfer.timer->stop();
        if (addresses_)
            addresses_->remove(transfer.url);
        // Frames as big as this side makes them, so the page gets each as one message.
        socket->setOutgoingFrameSize(quint64(std::max<qsizetype>(frameUnits_ * 3, 1024)));
        // The page sends nothing: anything that comes is not the page's.
        connect(socket, &QWebSocket::textMessageReceived, this, [this, token](const QString&) { end(token); });
        connect(socket, &QWebSocket::binaryMessageReceived, this, [this, token](const QByteArray&) { end(token); });
        connect(socket, &QWebSocket::disconnected, this, [this, token] { end(token); });
        connect(socket, &QWebSocket::bytesWritten, this, [this, token] { pump(token); });
        pump(token);
    }
    closeWhenIdle();
}

void BulkTextSender::pump(const QString& token) {
    auto it = transfers_.find(token);
    if (it == transfers_.end())
        return;
    std::shared_ptr<Transfer> transfer = *it;
    QWebSocket* socket = transfer->socket;
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    const QString& text = transfer->text;
    while (transfer->sentUnits < text.size() && socket->bytesToWrite() < backlogBytes) {
        if (transfer->frames == cutAfterFrames_) {
            socket->flush();
            socket->abort();
            end(token);
            return;
        }
        const qsizetype at = transfer->sentUnits;
        qsizetype units = std::min(frameUnits_, text.size() - at);
        // A frame never ends between the halves of a surrogate pair, so each is whole UTF-8.
        if (at + units < text.size() && units > 1 && text.at(at + units - 1).isHighSurrogate())
            --units;
        frame_.resize(units * 3);
        QStringEncoder encoder(QStringConverter::Utf8);
        char* end = encoder.appendToBuffer(frame_.data(), QStringView(text).mid(at, units));
        frame_.resize(end - frame_.constData());
        socket->sendBinaryMessage(frame_);
        transfer->sentUnits += units;
        transfer->sentBytes += frame_.size();
        ++transfer->frames;
    }
    if (transfer->sentUnits < text.size())
        return;
    if (!transfer->endSent) {
        // The end: how many bytes there were, so the page knows it has them all.
        socket->sendTextMessage(QString::number(transfer->sentBytes));
        transfer->endSent = true;
    }
    // Everything written: the page closes the connection when it has read it
    // all; closing from here as well makes sure it goes.
    if (socket->bytesToWrite() == 0)
        socket->close();
}

void BulkTextSender::end(const QString& token) {
    auto it = transfers_.find(token);
    if (it == transfers_.end())
        return;
    std::shared_ptr<Transfer> transfer = *it;
    transfers_.erase(it);
    if (addresses_)
        addresses_->remove(transfer->url);
    transfer->timer->deleteLater();
    if (transfer->socket) {
        transfer->socket->disconnect(this);
        // Whatever is still unwritten is of no use once the transfer is over.
        transfer->socket->abort();
        transfer->socket->deleteLater();
    }
    closeWhenIdle();
}

void BulkTextSender::clear() {
    const QStringList tokens = transfers_.keys();
    for (const QString& token : tokens)
        end(token);
}

void BulkTextSender::closeWhenIdle() {
    loopback::closeWhenIdle(server_, std::as_const(transfers_));
}

}  // namespace qwed
