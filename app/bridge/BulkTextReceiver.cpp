/*
 * Takes announced texts from a local WebSocket, frame by frame, and reports each outcome through a
 * callback. open() files a transfer under a random token and starts its timeout; accept() pairs a
 * connection with that transfer, and its frames go through appendFrame() until the announced
 * length is reached. Success, failure, timeout and cancelling all finish in end(), which takes the
 * transfer out of the map. Signal handlers hold the token and look it up again, so a late signal
 * finds nothing. The address set has its own mutex; the transfers have none.
 */
#include "bridge/BulkTextReceiver.h"

#include "bridge/LoopbackAddress.h"
#include "common/LargeBuffers.h"
#include "common/Log.h"

#include <QtEndian>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>
#include <QWebSocketServer>

namespace qwed {

using loopback::newToken;

bool BulkTextReceiver::Addresses::contains(const QUrl& url) const {
    // Lookup is by string, so this must be the same encoding that open() stores.
    const QString text = url.toString(QUrl::FullyEncoded);
    QMutexLocker lock(&mutex_);
    return urls_.contains(text);
}

void BulkTextReceiver::Addresses::insert(const QString& url) {
    QMutexLocker lock(&mutex_);
    urls_.insert(url);
}

void BulkTextReceiver::Addresses::remove(const QString& url) {
    QMutexLocker lock(&mutex_);
    urls_.remove(url);
}

BulkTextReceiver::BulkTextReceiver(QObject* parent) : QObject(parent) {}

BulkTextReceiver::~BulkTextReceiver() {
    clear();
}

// `units` must be at least 1: appendFrame() refuses a frame that adds nothing, so a length of 0
// could not end as Received.
std::optional<QUrl> BulkTextReceiver::open(qsizetype units, Done done) {
    if (!server_) {
        server_ = loopback::newServer(this, QStringLiteral("a large text"));
        connect(server_, &QWebSocketServer::newConnection, this, &BulkTextReceiver::accept);
    }
    // A fresh random port each time the server starts listening.
    if (!server_->isListening() && !server_->listen(QHostAddress::LocalHost, 0))
        return std::nullopt;
    auto transfer = std::make_shared<Transfer>();
    const QString token = newToken();
    const QUrl url = loopback::address(server_->serverPort(), token);
    transfer->url = url.toString(QUrl::FullyEncoded);
    transfer->units = units;
    transfer->done = std::move(done);
    transfer->timer = new QTimer(this);
    transfer->timer->setSingleShot(true);
    connect(transfer->timer, &QTimer::timeout, this, [this, token] { end(token, Outcome::NeverConnected); });
    transfer->timer->start(connectTimeoutMs_);
    transfers_.insert(token, transfer);
    addresses_->insert(transfer->url);
    return url;
}

void BulkTextReceiver::accept() {
    QString token;
    while (QWebSocket* socket = loopback::nextConnection(server_, this, transfers_, QStringLiteral("a large text"), token)) {
        std::shared_ptr<Transfer> transfer = *transfers_.find(token);
        transfer->socket = socket;
        transfer->timer->stop();
        addresses_->remove(transfer->url);
        reserveLarge(transfer->text, transfer->units);
        // The page sends binary frames; a text frame of the socket's own
        // would lose a U+FEFF opening it, and its decoder refuses a character
        // split between two fragments of one message.
        connect(socket, &QWebSocket::binaryMessageReceived, this, [this, token](const QByteArray& piece) {
            auto found = transfers_.find(token);
            if (found == transfers_.end())
                return;
            // This reference lives only as long as the map entry, so the handler returns right
            // after end().
            Transfer& t = **found;
            // Each piece brings something well-formed, and never more than announced.
            if (!appendFrame(t.text, piece, t.units)) {
                end(token, Outcome::Broken);
                return;
            }
            if (t.text.size() == t.units) {
                end(token, Outcome::Received);
                return;
            }
            // The page sends on only as far as these answers allow.
            t.socket->sendTextMessage(QString::number(t.text.size()));
        });
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, token](const QString&) { end(token, Outcome::Broken); });
        connect(socket, &QWebSocket::disconnected, this, [this, token] { end(token, Outcome::Broken); });
    }
    closeWhenIdle();
}

bool BulkTextReceiver::appendFrame(QString& text, const QByteArray& frame, qsizetype limit) {
    const qsizetype before = text.size();
    // The first byte is the tag. An empty frame gives -1 and leaves before front() is read.
    const qsizetype payload = frame.size() - 1;
    if (payload <= 0)
        return false;
    // One UTF-16 unit takes at most three UTF-8 bytes, so payload / 3 is the least the frame can
    // add. With 4 units present and a limit of 10, 21 bytes mean at least 7 more and are refused
    // unconverted; 20 bytes pass, and the final check counts the real units.
    if (frame.front() == utf8Frame) {
        // UTF-8 never has fewer bytes than UTF-16 has units.
        if (before + payload / 3 > limit)
            return false;
        // Wraps the frame's bytes without copying, which holds only while `frame` lives.
        appendUtf8(text, QByteArray::fromRawData(frame.constData() + 1, payload));
    } else if (frame.front() == utf16Frame) {
        if (payload % 2 != 0 || before + payload / 2 > limit)
            return false;
        // Resize first: it may move the buffer that `out` points into.
        text.resize(before + payload / 2);
        const auto* bytes = reinterpret_cast<const uchar*>(frame.constData() + 1);
        char16_t* out = reinterpret_cast<char16_t*>(text.data()) + before;
        for (qsizetype i = 0; i < payload / 2; ++i)
            out[i] = qFromLittleEndian<quint16>(bytes + 2 * i);
    } else {
        return false;
    }
    return text.size() > before && text.size() <= limit;
}

void BulkTextReceiver::end(const QString& token, Outcome outcome) {
    auto it = transfers_.find(token);
    if (it == transfers_.end())
        return;
    std::shared_ptr<Transfer> transfer = *it;
    // Erased before the socket is touched, so a nested call for this token returns at the lookup;
    // the local pointer keeps the transfer alive.
    transfers_.erase(it);
    addresses_->remove(transfer->url);
    transfer->timer->deleteLater();
    if (transfer->socket) {
        // Cut off before close(), so its disconnected signal does not come back here as Broken.
        transfer->socket->disconnect(this);
        transfer->socket->close();
        transfer->socket->deleteLater();
    }
    closeWhenIdle();
    QString text = outcome == Outcome::Received ? std::move(transfer->text) : QString();
    transfer->text = QString();
    // Later, from the event loop: the socket's own signal is still running.
    QTimer::singleShot(0, this, [done = std::move(transfer->done), outcome, text = std::move(text)]() mutable {
        if (done)
            done(outcome, std::move(text));
    });
}

void BulkTextReceiver::cancel(const QUrl& url) {
    // Drops the leading slash: "/ab12" gives the key "ab12".
    const QString token = url.path().mid(1);
    auto it = transfers_.find(token);
    if (it == transfers_.end())
        return;
    (*it)->done = nullptr;
    end(token, Outcome::Broken);
}

void BulkTextReceiver::clear() {
    // A copy of the keys, because end() erases from the map during the loop.
    const QStringList tokens = transfers_.keys();
    for (const QString& token : tokens) {
        if (auto it = transfers_.find(token); it != transfers_.end())
            (*it)->done = nullptr;
        end(token, Outcome::Broken);
    }
}

void BulkTextReceiver::closeWhenIdle() {
    loopback::closeWhenIdle(server_, std::as_const(transfers_));
}

}  // namespace qwed
