#pragma once
// One running editor per user: a second start hands its files and links to
// the running one through a local socket in a folder only this user can
// reach, and exits. The first start holds a lock beside the socket for as
// long as it runs, so launches at the same instant never both run in full,
// and a socket file is only ever replaced by the holder of the lock.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>

class QLocalSocket;
class QSocketNotifier;
class QTimer;

namespace qwed {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `folder`: where the socket and its lock live (empty: none could be had).
    explicit SingleInstance(QString folder = defaultFolder(), QObject* parent = nullptr);
    ~SingleInstance() override;

    static QString defaultFolder();
    QString socketPath() const;

    enum class Start {
        handedOver,  // the running editor took the URLs: this process ends
        first,       // this is the one editor: it listens (requests wait until serve())
        failed,      // neither: no private folder, or the first never answered
    };
    // Hands the URLs to the running editor, waiting for one that is still
    // starting; or, when none runs, becomes the first.
    Start start(const QList<QUrl>& urls, std::chrono::milliseconds patience = std::chrono::seconds(60));
    // Why start() failed, for the person who launched.
    QString failure() const { return failure_; }

    // True when a running instance took the URLs (one attempt).
    bool handOver(const QList<QUrl>& urls, int timeoutMs = 2000);
    // start() for a process that hands nothing over, then serve(): false when
    // another instance holds the name.
    bool listen();
    // Starts answering requests (after onRequest and onWait are set).
    void serve();

    std::function<void(const QList<QUrl>&)> onRequest;
    // A request that began with the word "qwtexteditor://wait" (`qwed --wait`):
    // after onRequest, the caller gets the rest and a release function that
    // tells the waiting client it may return. Dropping the release without
    // calling it lets the client return when the editor ends.
    std::function<void(const QList<QUrl>&, std::function<void()> release)> onWait;

    static QUrl waitMarker() { return QUrl(QStringLiteral("qwtexteditor://wait")); }

    // The request frame's payload (after its 4-byte length) as the list of
    // texts it holds; none when it is not one well-formed list filling it.
    static std::optional<QStringList> readPayload(const QByteArray& payload);
    static QByteArray requestFrame(const QList<QUrl>& urls);

    // Limits: a request must be complete within `idleTimeout` of connecting;
    // at most `maximumUnanswered` connections are read at once and
    // `maximumConnections` kept open (waiting `qwed --wait` clients
    // included); more wait in the system's queue.
    static constexpr int maximumUnanswered = 32;
    static constexpr int maximumConnections = 512;
    static std::chrono::milliseconds idleTimeout;

    // For tests: the number of connections open now, and that the listening
    // socket is up.
    int connectionCount() const { return int(connections_.size()); }
    bool isListening() const { return listenFd_ >= 0; }
    // For tests: makes accepting fail as if the descriptors had run out.
    void failNextAcceptForTesting(int error) { injectedAcceptError_ = error; }

private:
    bool takeLock();
    bool bindSocket();
    void closeSocket();
    void acceptPending();
    void adopt(int fd);
    void readRequest(QLocalSocket* socket);
    void dropConnection(QLocalSocket* socket);
    void updateAccepting();

    QString folder_;
    QString failure_;
    int lockFd_ = -1;
    int listenFd_ = -1;
    unsigned long long socketDevice_ = 0, socketInode_ = 0;
    QSocketNotifier* notifier_ = nullptr;
    QTimer* retry_ = nullptr;
    bool serving_ = false;
    int injectedAcceptError_ = 0;
    struct Connection {
        QTimer* idle = nullptr;
        bool answered = false;
    };
    QHash<QLocalSocket*, Connection> connections_;
    int unanswered_ = 0;
};

}  // namespace qwed
