#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

#include "bridge/BulkTextReceiver.h"

class QTimer;
class QWebSocket;
class QWebSocketServer;

namespace qwed {

// Hands large texts to a page over a loopback WebSocket: two to three times
// quicker than the page fetching them through the URL scheme, at about half
// the CPU, because every buffer on the way is a frame's worth, reused, and the
// page splits each frame into lines while the next ones are on their way.
//
// The same care as for texts coming back: any local process can connect to a
// loopback port, so each text gets an address of its own (a random port that
// listens only while a text waits, a path of 128 random bits good for one
// connection, the editor page's origin only), and the address is withdrawn
// after one use or when nobody came for a while. Without the path a stranger
// gets nothing; nothing a client sends is ever taken.
//
// What the page gets: binary frames of well-formed UTF-8, each ending on a
// character's end, then one text frame with the number of bytes sent. A page
// that sees the connection end before that number, or a different number,
// takes the text the slow way instead; nothing half-received is used.
class BulkTextSender : public QObject {
    Q_OBJECT

public:
    // `addresses` is what the page's request interceptor lets through.
    explicit BulkTextSender(std::shared_ptr<BulkTextReceiver::Addresses> addresses, QObject* parent = nullptr);
    ~BulkTextSender() override;

    // A one-time address the page can take `text` (well-formed UTF-16) from;
    // no value when nothing can listen. The text is shared, not copied.
    std::optional<QUrl> offer(const QString& text);
    // Forgets every text, sent or not (the calls that carried them are gone).
    void clear();
    bool isEmpty() const { return transfers_.isEmpty(); }

    // How long an address waits for its connection (tests shorten it).
    void setConnectTimeout(int ms) { connectTimeoutMs_ = ms; }
    // UTF-16 code units per frame at most (tests make frames small).
    void setFrameUnits(qsizetype units) { frameUnits_ = units; }
    // Tests: the connection is cut after this many frames.
    void setCutAfterFrames(int frames) { cutAfterFrames_ = frames; }

private:
    struct Transfer {
        QString url;
        QString text;
        qsizetype sentUnits = 0;
        qint64 sentBytes = 0;
        int frames = 0;
        bool endSent = false;
        QPointer<QWebSocket> socket;
        QTimer* timer = nullptr;
    };

    void accept();
    void pump(const QString& token);
    void end(const QString& token);
    void closeWhenIdle();

    int connectTimeoutMs_ = 30 * 1000;
    qsizetype frameUnits_ = 512 * 1024;
    int cutAfterFrames_ = -1;
    std::shared_ptr<BulkTextReceiver::Addresses> addresses_;
    QWebSocketServer* server_ = nullptr;
    QHash<QString, std::shared_ptr<Transfer>> transfers_;  // by the path's token
    QByteArray frame_;  // reused for every frame
};

}  // namespace qwed
