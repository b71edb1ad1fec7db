#pragma once

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QTimer;
class QWebSocket;
class QWebSocketServer;

namespace qwed {

// Takes large texts from the page over a loopback WebSocket. A script result
// or channel message of tens of megabytes costs the engine seconds of
// conversions and fresh memory; frames of a few hundred kilobytes cost a
// fraction of that, as every buffer on the way is reused.
//
// Any local process can connect to a loopback port, so each text gets an
// address of its own: a random port that listens only while a text is on its
// way, a path of 128 random bits that works for one connection, and only the
// editor page's origin may open it. A client is only ever told how many code
// units of its own text have arrived (the page's pace), so a stranger can read
// nothing; without the path it cannot get a text accepted either, and the
// address is withdrawn after one use or a few seconds unused.
class BulkTextReceiver : public QObject {
    Q_OBJECT

public:
    // What the page's request interceptor may let through; shared with it,
    // as the engine may ask from another thread.
    class Addresses {
    public:
        bool contains(const QUrl& url) const;
        void insert(const QString& url);
        void remove(const QString& url);

    private:
        mutable QMutex mutex_;
        QSet<QString> urls_;
    };

    enum class Outcome {
        Received,       // the whole text, exactly `units` code units
        NeverConnected,  // nobody came for it in time: the text is still in the page
        Broken,          // the connection ended early or brought something else
    };
    using Done = std::function<void(Outcome, QString text)>;

    explicit BulkTextReceiver(QObject* parent = nullptr);
    ~BulkTextReceiver() override;

    std::shared_ptr<Addresses> addresses() const { return addresses_; }

    // A one-time address for a text of `units` UTF-16 code units, sent as
    // binary frames (appendFrame);
    // `done` runs once, later, from the event loop. No value when nothing can listen.
    std::optional<QUrl> open(qsizetype units, Done done);
    // Forgets the transfer to `url` without calling its `done`.
    void cancel(const QUrl& url);
    // Forgets every transfer without calling anyone (the page is gone).
    void clear();

    // Appends one frame of a text from the page (by socket or by script call)
    // to `text`: a first byte `utf8Frame`, then well-formed UTF-8, or
    // `utf16Frame`, then code units, two little-endian bytes each (what a
    // slice with a lone surrogate needs to arrive exactly). True when it
    // brought at least one unit and `text` is still at most `limit` units;
    // false for anything else, `text` then being of no use.
    static constexpr char utf8Frame = 0;
    static constexpr char utf16Frame = 1;
    static bool appendFrame(QString& text, const QByteArray& frame, qsizetype limit);

    // How long an address waits for its connection (tests shorten it).
    void setConnectTimeout(int ms) { connectTimeoutMs_ = ms; }

private:
    struct Transfer {
        QString url;
        qsizetype units = 0;
        Done done;
        QPointer<QWebSocket> socket;
        QString text;
        QTimer* timer = nullptr;
    };

    void accept();
    void end(const QString& token, Outcome outcome);
    void closeWhenIdle();

    int connectTimeoutMs_ = 10 * 1000;
    std::shared_ptr<Addresses> addresses_ = std::make_shared<Addresses>();
    QWebSocketServer* server_ = nullptr;
    QHash<QString, std::shared_ptr<Transfer>> transfers_;  // by the path's token
};

}  // namespace qwed
