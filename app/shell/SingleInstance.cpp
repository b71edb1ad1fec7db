/*
 * Keeps one editor running per folder and passes the URLs of later launches to it over a local
 * socket. start() first tries to reach a running editor and sends it a length-prefixed frame; if
 * nobody answers, it takes a file lock and binds the socket. Once serve() has run, acceptPending()
 * takes connections, adopt() tracks them, and readRequest() parses the frame, answers and calls
 * onRequest. The lock decides who may bind, and the stored device and inode tell whether the
 * socket file is still this editor's. Two limits pause accepting until connections are answered or
 * dropped.
 */
#include "shell/SingleInstance.h"

#include "InstancePlace.h"
#include "common/Log.h"

#include <QDataStream>
#include <QFile>
#include <QLocalSocket>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace qwed {

namespace {
// Requests larger than this are not ours.
constexpr quint32 maximumRequest = 16 * 1024 * 1024;

// The casts to uchar matter where char is signed: a byte 0xFF would otherwise widen to 0xFFFFFFFF
// and spoil the other bytes. 00 00 01 02 gives 258.
quint32 bigEndian32(const char* bytes) {
    return (quint32(uchar(bytes[0])) << 24) | (quint32(uchar(bytes[1])) << 16) | (quint32(uchar(bytes[2])) << 8) |
           quint32(uchar(bytes[3]));
}

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// start() treats these differently: after closed it looks again, while refused and timedOut end
// the launch attempt.
enum class Reply { taken, refused, closed, timedOut };

// Writes the frame to a connected socket and waits for the running editor's answer.
Reply sendAndWait(int fd, const QByteArray& frame, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    const char* data = frame.constData();
    qsizetype left = frame.size();
    while (left > 0) {
        // Without MSG_NOSIGNAL, an editor that closes the connection early would end this process
        // with SIGPIPE instead of an error here.
        const ssize_t n = ::send(fd, data, size_t(left), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Reply::closed;
        data += n;
        left -= n;
    }
    for (;;) {
        // Worked out anew on each pass, so interrupted or empty polls do not lengthen the wait.
        const auto remaining =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (remaining.count() <= 0) return Reply::timedOut;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(std::min<qint64>(remaining.count(), 1000)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return Reply::closed;
        if (ready == 0) continue;
        char reply = 0;
        const ssize_t n = ::read(fd, &reply, 1);
        if (n < 0 && errno == EINTR) continue;
        // Zero bytes means the other side closed without answering.
        if (n != 1) return Reply::closed;
        return reply == '1' ? Reply::taken : Reply::refused;
    }
}
}  // namespace

// Time a connection has to deliver its whole request. The timer starts once in adopt() and partial
// data does not restart it.
std::chrono::milliseconds SingleInstance::idleTimeout{10000};

SingleInstance::SingleInstance(QString folder, QObject* parent) : QObject(parent), folder_(std::move(folder)) {}

SingleInstance::~SingleInstance() {
    for (QLocalSocket* socket : connections_.keys()) {
        // Disconnected first, so the signal raised by abort() does not reach dropConnection()
        // during this loop.
        socket->disconnect(this);
        socket->abort();
        delete socket;
    }
    connections_.clear();
    closeSocket();
    // Last: while the lock is held nobody else binds, so the socket removed
    // above was certainly ours.
    if (lockFd_ >= 0) ::close(lockFd_);
}

QString SingleInstance::defaultFolder() { return QString::fromLocal8Bit(instance::privateFolder()); }

QString SingleInstance::socketPath() const {
    return QString::fromLocal8Bit(instance::socketPath(folder_.toLocal8Bit().toStdString()));
}

QByteArray SingleInstance::requestFrame(const QList<QUrl>& urls) {
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    QStringList list;
    for (const QUrl& url : urls) list << url.toString(QUrl::FullyEncoded);
    out << list;
    QByteArray frame;
    QDataStream framed(&frame, QIODevice::WriteOnly);
    framed << quint32(payload.size());
    return frame + payload;
}

// Accepts a payload only if it fits the layout exactly; a short, overlong or inconsistent one
// gives nullopt and no partial list.
std::optional<QStringList> SingleInstance::readPayload(const QByteArray& payload) {
    // Read by hand rather than with QDataStream, which reserves room for as
    // many strings as the count claims before reading any.
    const char* at = payload.constData();
    qsizetype left = payload.size();
    if (left < 4) return std::nullopt;
    const quint32 count = bigEndian32(at);
    at += 4;
    left -= 4;
    // Every string takes at least its 4-byte length.
    if (count > quint32(left / 4)) return std::nullopt;
    QStringList list;
    // The check above bounds this: a 12-byte payload has 8 bytes after the count, so at most 2
    // strings are reserved for.
    list.reserve(qsizetype(count));
    for (quint32 i = 0; i < count; ++i) {
        if (left < 4) return std::nullopt;
        const quint32 bytes = bigEndian32(at);
        at += 4;
        left -= 4;
        if (bytes == 0xFFFFFFFFu) {  // a null string
            list << QString();
            continue;
        }
        // A character takes two bytes, so an odd size is malformed, and a size beyond what is left
        // would make the loop read past the payload.
        if (bytes % 2 != 0 || bytes > quint32(left)) return std::nullopt;
        QString text(qsizetype(bytes / 2), Qt::Uninitialized);
        // High byte first: 00 41 becomes "A".
        for (quint32 k = 0; k < bytes / 2; ++k)
            text[qsizetype(k)] = QChar(char16_t((uchar(at[2 * k]) << 8) | uchar(at[2 * k + 1])));
        at += bytes;
        left -= bytes;
        list << text;
    }
    // Bytes left over after the last string make the whole payload invalid.
    if (left != 0) return std::nullopt;
    return list;
}

// False comes in two kinds: failure_ is set when the lock file cannot be opened, but left alone
// when flock() fails. start() uses this to tell a hopeless folder from an editor that is just
// starting, for which it waits.
bool SingleInstance::takeLock() {
    if (lockFd_ >= 0) return true;
    const std::string path = instance::lockPath(folder_.toLocal8Bit().toStdString());
    // O_CLOEXEC keeps the descriptor out of programs the editor starts, which could otherwise hold
    // the lock after the editor has ended. O_NOFOLLOW makes a symbolic link at this name fail.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        failure_ = QStringLiteral("cannot open %1: %2").arg(QString::fromLocal8Bit(path), systemError(errno));
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    // The lock lasts as long as this descriptor is open, so the system frees it even after a
    // crash. The file itself stays.
    lockFd_ = fd;
    return true;
}

// Needs the lock: it deletes whatever is at the socket's name before binding.
bool SingleInstance::bindSocket() {
    const std::string path = instance::socketPath(folder_.toLocal8Bit().toStdString());
    sockaddr_un address{};
    // ">=" leaves room for the closing zero, which the copy below includes.
    if (path.size() >= sizeof address.sun_path) {
        failure_ = QStringLiteral("the socket path %1 is too long").arg(QString::fromLocal8Bit(path));
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // Only the holder of the lock gets here: a file at the name is a socket
    // no running editor listens on.
    ::unlink(path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        failure_ = QStringLiteral("cannot make a socket: %1").arg(systemError(errno));
        return false;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 128) != 0) {
        failure_ = QStringLiteral("cannot listen on %1: %2").arg(QString::fromLocal8Bit(path), systemError(errno));
        ::close(fd);
        return false;
    }
    struct stat info {};
    // Remembered so that closeSocket() and the retry timer can later tell this file from another
    // one put at the same name.
    if (::stat(path.c_str(), &info) == 0) {
        socketDevice_ = info.st_dev;
        socketInode_ = info.st_ino;
    }
    listenFd_ = fd;
    // During start() serving_ is still false and serve() makes the notifier later. When a broken
    // socket is replaced, serve() has already run, so the notifier must be made here.
    if (serving_) {
        notifier_ = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &SingleInstance::acceptPending);
        updateAccepting();
    }
    return true;
}

void SingleInstance::closeSocket() {
    if (notifier_) {
        // This may run inside the notifier's own signal, and the next socket
        // may get the same descriptor number.
        notifier_->setEnabled(false);
        notifier_->deleteLater();
        notifier_ = nullptr;
    }
    if (listenFd_ < 0) return;
    ::close(listenFd_);
    listenFd_ = -1;
    // Removed only when the name is still this socket's.
    const std::string path = instance::socketPath(folder_.toLocal8Bit().toStdString());
    struct stat info {};
    // lstat() looks at the name itself, so a symbolic link put there does not match.
    if (::lstat(path.c_str(), &info) == 0 && info.st_dev == socketDevice_ && info.st_ino == socketInode_)
        ::unlink(path.c_str());
}

// With nobody running, the first pass fails to connect and takes the lock, the second fails to
// connect again and binds, and the result is first. With an editor running, the first pass hands
// over. After first, launches can already connect, but they wait in the socket's queue until
// serve() is called.
SingleInstance::Start SingleInstance::start(const QList<QUrl>& urls, std::chrono::milliseconds patience) {
    if (folder_.isEmpty()) {
        failure_ = QStringLiteral("no folder only this user can reach was found for the editor's socket "
                                  "(XDG_RUNTIME_DIR, ~/.cache or the temporary folder)");
        return Start::failed;
    }
    const std::string path = instance::socketPath(folder_.toLocal8Bit().toStdString());
    const QByteArray frame = requestFrame(urls);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        const auto remaining =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // A blocking hand-over is fine here: it runs before any window exists.
        if (const int fd = instance::connectToOwn(path, ::getuid()); fd >= 0) {
            const Reply reply = sendAndWait(fd, frame, std::max(remaining, std::chrono::milliseconds(1)));
            ::close(fd);
            // The lock may be held from an earlier pass. It is given back whenever this launch
            // does not become the running editor.
            if (reply == Reply::taken) {
                if (lockFd_ >= 0) ::close(lockFd_), lockFd_ = -1;
                return Start::handedOver;
            }
            // An editor that is connected but silent or unwilling still owns the name, so this
            // launch reports failure instead of taking over.
            if (reply == Reply::timedOut || reply == Reply::refused) {
                failure_ = QStringLiteral("the running editor did not take the request");
                if (lockFd_ >= 0) ::close(lockFd_), lockFd_ = -1;
                return Start::failed;
            }
            // It went away meanwhile: look again.
        } else if (lockFd_ >= 0) {
            // The lock is ours and nobody answers at the name: it is ours to take.
            if (!bindSocket()) {
                ::close(lockFd_);
                lockFd_ = -1;
                return Start::failed;
            }
            return Start::first;
        } else if (takeLock()) {
            continue;  // once more, in case an editor answers there after all
        } else if (!failure_.isEmpty()) {
            return Start::failed;
        }
        // Checked only after an attempt, so even zero patience gets one try. The pass that has
        // just taken the lock skips the check and goes on to bind.
        if (std::chrono::steady_clock::now() >= deadline) {
            failure_ = QStringLiteral("another editor is starting and does not answer");
            return Start::failed;
        }
        // The editor holding the lock is about to listen.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// A single try without the lock: true only if the running editor answered that it took the
// request.
bool SingleInstance::handOver(const QList<QUrl>& urls, int timeoutMs) {
    if (folder_.isEmpty()) return false;
    const int fd = instance::connectToOwn(instance::socketPath(folder_.toLocal8Bit().toStdString()), ::getuid());
    if (fd < 0) return false;
    const Reply reply = sendAndWait(fd, requestFrame(urls), std::chrono::milliseconds(timeoutMs));
    ::close(fd);
    return reply == Reply::taken;
}

// The lock comes before the socket, as bindSocket() requires. After a start() that returned first,
// both are already there and only serving begins.
bool SingleInstance::listen() {
    if (folder_.isEmpty() || !takeLock()) return false;
    if (listenFd_ < 0 && !bindSocket()) return false;
    serve();
    return true;
}

void SingleInstance::serve() {
    if (serving_) return;
    serving_ = true;
    // Accepting stops when it must (descriptors used up, the limits reached)
    // and starts again here; a socket that broke or whose file went away is
    // made again, so the editor never stops answering later launches.
    retry_ = new QTimer(this);
    retry_->setInterval(2000);
    connect(retry_, &QTimer::timeout, this, [this] {
        const std::string path = instance::socketPath(folder_.toLocal8Bit().toStdString());
        struct stat info {};
        const bool ours =
            ::lstat(path.c_str(), &info) == 0 && info.st_dev == socketDevice_ && info.st_ino == socketInode_;
        // When the file is gone, the open descriptor still listens but no later launch can find
        // it, so the socket is replaced even though it has not failed.
        if (listenFd_ < 0 || !ours) {
            closeSocket();
            if (!bindSocket()) logMessage(QStringLiteral("Later launches cannot reach this editor: ") + failure_);
        }
        // Turns the notifier on again after acceptPending() switched it off for lack of
        // descriptors.
        updateAccepting();
    });
    retry_->start();
    if (listenFd_ >= 0) {
        notifier_ = new QSocketNotifier(qintptr(listenFd_), QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &SingleInstance::acceptPending);
        updateAccepting();
    }
}

// The notifier fires for as long as connections wait in the queue, so at a limit it must be off or
// the event loop would spin.
void SingleInstance::updateAccepting() {
    if (notifier_)
        notifier_->setEnabled(unanswered_ < maximumUnanswered && connections_.size() < maximumConnections);
}

void SingleInstance::acceptPending() {
    // Both limits are checked on each round because adopt() raises the counts.
    while (listenFd_ >= 0 && unanswered_ < maximumUnanswered && connections_.size() < maximumConnections) {
        int fd = -1;
        int error = 0;
        // Stands in for the result of one accept4() call and is reset at once, so the next round
        // accepts for real.
        if (injectedAcceptError_ != 0) {
            error = std::exchange(injectedAcceptError_, 0);
        } else {
            fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            error = fd < 0 ? errno : 0;
        }
        if (fd >= 0) {
            // A connection that fails this check is closed before anything is read from it.
            if (instance::peerIs(fd, ::getuid()))
                adopt(fd);
            else
                ::close(fd);
            continue;
        }
        // These concern only this attempt or one client that left the queue; the next connection
        // may be fine.
        if (error == EINTR || error == ECONNABORTED) continue;
        if (error == EAGAIN || error == EWOULDBLOCK) break;
        if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
            // Out of descriptors: the connection waits in the queue until the
            // next try, rather than the notifier firing without end.
            if (notifier_) notifier_->setEnabled(false);
            logMessage(QStringLiteral("Cannot take a connection from a later launch: ") + systemError(error));
            return;
        }
        // Anything else means the listening socket itself is broken: make it again.
        logMessage(QStringLiteral("The single-instance socket failed (%1); listening again.").arg(systemError(error)));
        closeSocket();
        if (!bindSocket()) logMessage(QStringLiteral("Later launches cannot reach this editor: ") + failure_);
        return;
    }
    updateAccepting();
}

// Takes over the descriptor. Once setSocketDescriptor() succeeds the socket owns and closes it; on
// failure it must be closed here.
void SingleInstance::adopt(int fd) {
    auto* socket = new QLocalSocket(this);
    if (!socket->setSocketDescriptor(qintptr(fd), QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
        ::close(fd);
        delete socket;
        return;
    }
    Connection connection;
    // A child of the socket, so it is deleted with it.
    connection.idle = new QTimer(socket);
    connection.idle->setSingleShot(true);
    connect(connection.idle, &QTimer::timeout, socket, [this, socket] { dropConnection(socket); });
    connection.idle->start(idleTimeout);
    connections_.insert(socket, connection);
    // unanswered_ equals the number of entries in connections_ not marked answered. Each entry is
    // subtracted once: in readRequest() when it is answered, or in dropConnection() if it never
    // was.
    ++unanswered_;
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] { dropConnection(socket); });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
    // Data already buffered before readyRead was connected might raise no further signal.
    if (socket->bytesAvailable() > 0) readRequest(socket);
}

// May be reached by the idle timer, a disconnect or a bad request. The entry is erased first, so a
// second call for the same socket finds nothing and the counts stay right.
void SingleInstance::dropConnection(QLocalSocket* socket) {
    const auto found = connections_.find(socket);
    if (found == connections_.end()) return;
    if (!found->answered) --unanswered_;
    connections_.erase(found);
    socket->disconnect(this);
    socket->abort();
    // Deleted later because this can run inside one of the socket's own signals.
    socket->deleteLater();
    updateAccepting();
    // Some may be waiting in the queue for this slot.
    if (notifier_ && notifier_->isEnabled()) QTimer::singleShot(0, this, &SingleInstance::acceptPending);
}

// Runs whenever data arrives and does nothing until the frame is complete.
void SingleInstance::readRequest(QLocalSocket* socket) {
    const auto found = connections_.find(socket);
    if (found == connections_.end() || found->answered) {
        // A waiting client has nothing more to say.
        if (found != connections_.end()) socket->readAll();
        return;
    }
    if (socket->bytesAvailable() < 4) return;
    // Peeked, not read, so the size is still there on the next call. With a size of 26, nothing is
    // consumed until 30 bytes are in.
    const quint32 size = bigEndian32(socket->peek(4).constData());
    // Refused on the claimed size alone, before waiting for that much data.
    if (size > maximumRequest) {
        dropConnection(socket);
        return;
    }
    if (socket->bytesAvailable() < 4 + qint64(size)) return;
    socket->read(4);
    const std::optional<QStringList> list = readPayload(socket->read(size));
    if (!list) {
        dropConnection(socket);
        return;
    }
    // Marked before any callback runs, so further data is discarded instead of parsed as a second
    // request. The idle timer stops because a waiting client may stay connected for long; it still
    // counts towards maximumConnections.
    found->answered = true;
    found->idle->stop();
    --unanswered_;
    updateAccepting();
    QList<QUrl> urls;
    for (const QString& text : *list) {
        // Text that is not a valid URL is left out and the others still go through.
        const QUrl url(text, QUrl::StrictMode);
        if (url.isValid()) urls << url;
    }
    // The marker counts only in first place and is removed, so the callbacks see just the real
    // URLs.
    const bool waiting = !urls.isEmpty() && urls.first() == waitMarker();
    if (waiting) urls.removeFirst();
    // This is the byte sendAndWait() reads as taken. It is sent before onRequest runs, so the
    // other launch does not wait for files to open.
    socket->write("1");
    socket->flush();
    // onRequest runs outside code, during which the socket may be deleted and its entry erased;
    // from here on only this guarded pointer is used, not found.
    QPointer<QLocalSocket> client = socket;
    if (onRequest) onRequest(urls);
    if (!client) return;
    if (waiting && onWait) {
        // The connection stays open until the callback is called. The client may have gone by
        // then, so it is checked again.
        onWait(urls, [client] {
            if (!client) return;
            client->write("0");
            client->flush();
            client->disconnectFromServer();
        });
    } else {
        client->disconnectFromServer();
    }
}

}  // namespace qwed
