/*
 * Tests how one running editor receives the files and links of later launches through a Unix
 * socket in a folder. The listening instance lives in the test thread and answers while that
 * thread's event loop runs, so hand-overs are made from other threads and the waiting is done with
 * QTest::qWaitFor. Raw sockets and forked processes play the peers that stay silent, send broken
 * frames or belong to another user. The payload reader and the choice of the private folder are
 * tested directly, without a listener.
 */
#include "InstancePlace.h"
#include "shell/SingleInstance.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qwed {
namespace {

using namespace std::chrono_literals;

std::string local(const QString& text) { return text.toLocal8Bit().toStdString(); }

// A raw connection to the socket, as any process of the user could make.
int rawConnect(const QString& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zeroed address and the byte held back keep the path null-terminated; a path longer than
    // the field would be cut off.
    std::strncpy(address.sun_path, local(path).c_str(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    // The caller owns the descriptor and has to close it.
    return fd;
}

// A socket file at the name that nobody listens on, as a killed editor leaves it.
void leaveStaleSocket(const QString& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, local(path).c_str(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // Binding creates the socket file and closing the descriptor does not remove it, so the name
    // stays while connections to it are refused. ASSERT_EQ returns on failure, which is why this
    // helper has to be void.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::listen(fd, 1);
    ::close(fd);
}

// Gives each test its own temporary folder, so sockets of different tests, or of an editor in use,
// never share a name.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        folder = dir.path();
    }
    // idleTimeout is static and one test shortens it, so it is restored for the tests that follow.
    void TearDown() override { SingleInstance::idleTimeout = 10000ms; }

    // One hand-over from another thread, as a second launch makes it.
    bool handOverFromElsewhere(const QList<QUrl>& urls, int timeoutMs = 5000) {
        // -1 means still running, which lets the wait below tell an unfinished hand-over from a
        // refused one (0).
        std::atomic<int> handed{-1};
        std::thread second([&] {
            SingleInstance other(folder);
            handed = other.handOver(urls, timeoutMs) ? 1 : 0;
        });
        // qWaitFor processes events while waiting, so a listener living in this thread can answer;
        // a plain join would stall it. The extra 5 s let the hand-over reach its own timeout
        // first.
        const bool ended = QTest::qWaitFor([&] { return handed != -1; }, timeoutMs + 5000);
        // The thread refers to locals of this function, and destroying a joinable thread ends the
        // process, so it is joined even after a failed wait.
        second.join();
        return ended && handed == 1;
    }

    QTemporaryDir dir;
    QString folder;
};

TEST_F(SingleInstanceTest, ASecondStartHandsItsFilesAndLinksToTheFirst) {
    SingleInstance first(folder);
    QList<QUrl> received;
    int requests = 0;
    first.onRequest = [&](const QList<QUrl>& urls) {
        received = urls;
        ++requests;
    };
    ASSERT_TRUE(first.listen());
    // A space in a file name and an "&" in a link have to come through the framing unchanged.
    const QList<QUrl> sent{QUrl::fromLocalFile("/tmp/a b.txt"), QUrl("qwtexteditor://open?path=/tmp/x&line=3")};
    EXPECT_TRUE(handOverFromElsewhere(sent));
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(received, sent);
    // A start that finds it running hands over and never listens itself.
    SingleInstance later(folder);
    std::atomic<int> result{-1};
    // start() blocks until it is answered, so it runs in its own thread while this one serves.
    std::thread third([&] { result = int(later.start({QUrl("qwtexteditor://selection")}, 5s)); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return result != -1; }, 10000));
    third.join();
    EXPECT_EQ(result, int(SingleInstance::Start::handedOver));
    // The count going from 1 to 2 shows that start() delivered its link to the running instance.
    EXPECT_EQ(requests, 2);
}

// With no socket in the folder a hand-over fails, and start() makes the same object the listener.
TEST_F(SingleInstanceTest, NobodyListeningMeansThisIsTheFirst) {
    SingleInstance alone(folder);
    EXPECT_FALSE(alone.handOver({}, 300));
    EXPECT_EQ(alone.start({}, 1s), SingleInstance::Start::first);
    EXPECT_TRUE(alone.isListening());
}

// Launches at the same instant, on a fresh name and on one a killed editor
// left: exactly one runs in full, every other hands its request to it.
TEST_F(SingleInstanceTest, SimultaneousLaunchesGiveExactlyOneEditor) {
    for (const bool stale : {false, true}) {
        SCOPED_TRACE(stale ? "stale socket" : "fresh");
        QTemporaryDir place;
        const QString here = place.path();
        if (stale) leaveStaleSocket(here + "/quillwen-text-editor.socket");
        constexpr int launches = 6;
        // Instances are built here before any thread starts and outlive them all. The pointers
        // keep each object at a fixed address while the vector grows.
        std::vector<std::unique_ptr<SingleInstance>> instances;
        int requests = 0;
        for (int i = 0; i < launches; ++i) {
            instances.push_back(std::make_unique<SingleInstance>(here));
            // Which launch will win is not known yet, so every instance gets the counter.
            instances.back()->onRequest = [&](const QList<QUrl>&) { ++requests; };
        }
        // Atomics can be neither copied nor moved, so the vector is made at its final size and
        // then filled with -1 for "not finished".
        std::vector<std::atomic<int>> results(launches);
        for (auto& r : results) r = -1;
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < launches; ++i)
            threads.emplace_back([&, i] {
                // Each thread spins until all six are running, so that the calls to start()
                // overlap as closely as possible.
                ++ready;
                while (ready < launches) std::this_thread::yield();
                results[i] = int(instances[size_t(i)]->start({QUrl::fromLocalFile(QString("/f%1").arg(i))}, 20s));
            });
        // The one that becomes first serves from this thread, as main() does.
        SingleInstance* served = nullptr;
        // The condition does two jobs: it starts serving the winner once and checks whether every
        // launch has finished. Serving has to begin inside the wait, because the other launches
        // need an answer before they can report a hand-over.
        const bool done = QTest::qWaitFor(
            [&] {
                for (int i = 0; i < launches; ++i)
                    if (!served && results[i] == int(SingleInstance::Start::first)) {
                        served = instances[size_t(i)].get();
                        served->serve();
                    }
                for (auto& r : results)
                    if (r == -1) return false;
                return true;
            },
            30000);
        // The threads are joined before the assertion, which could otherwise leave the function
        // with threads still running.
        for (auto& t : threads) t.join();
        ASSERT_TRUE(done);
        int firsts = 0, handed = 0;
        for (auto& r : results) {
            firsts += r == int(SingleInstance::Start::first);
            handed += r == int(SingleInstance::Start::handedOver);
        }
        // For six launches this means one first, five handed over and five requests. As 1 + 5
        // makes up all six, no launch may end with another result.
        EXPECT_EQ(firsts, 1);
        EXPECT_EQ(handed, launches - 1);
        EXPECT_EQ(requests, launches - 1);
    }
}

// A start that cannot become the first (another holds the name) removes
// nothing when it ends: the running editor stays reachable.
TEST_F(SingleInstanceTest, NothingRemovesALiveInstancesSocket) {
    SingleInstance first(folder);
    int requests = 0;
    first.onRequest = [&](const QList<QUrl>&) { ++requests; };
    ASSERT_TRUE(first.listen());
    {
        // The inner scope destroys the second instance before the checks below, so its cleanup is
        // tested as well as its failed listen.
        SingleInstance second(folder);
        EXPECT_FALSE(second.listen());
    }
    EXPECT_TRUE(QFile::exists(first.socketPath()));
    EXPECT_TRUE(handOverFromElsewhere({}));
    EXPECT_EQ(requests, 1);
}

// A listening socket that breaks, whose file is removed, or that runs out
// of descriptors is made again or tried again: later launches still reach it.
TEST_F(SingleInstanceTest, AFailedListenIsOpenedAgain) {
    SingleInstance first(folder);
    int requests = 0;
    first.onRequest = [&](const QList<QUrl>&) { ++requests; };
    ASSERT_TRUE(first.listen());

    // The error takes effect at the next accept, so the raw connection that follows is needed to
    // set it off.
    first.failNextAcceptForTesting(EINVAL);
    const int poke = rawConnect(first.socketPath());
    ASSERT_GE(poke, 0);
    // The broken socket goes, and the connection waiting on it with it.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // A result of 0 means the other end closed, and an error such as a reset ends the wait
        // too. EAGAIN means the connection is still open with nothing to read.
        char byte = 0;
        const ssize_t n = ::recv(poke, &byte, 1, MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno != EAGAIN);
    }, 5000));
    EXPECT_TRUE(first.isListening());
    ::close(poke);
    EXPECT_TRUE(handOverFromElsewhere({}));

    // Here no separate connection is made: the hand-over itself meets the failed accept and has to
    // get through on a later try, so it is given more time.
    first.failNextAcceptForTesting(EMFILE);
    EXPECT_TRUE(handOverFromElsewhere({}, 10000));

    // Removing the file leaves the socket open but unreachable by name. Nothing connects
    // meanwhile, so the instance has to notice the loss on its own.
    QFile::remove(first.socketPath());
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(first.socketPath()); }, 10000));
    EXPECT_TRUE(handOverFromElsewhere({}));
    // One request for each of the three hand-overs; the raw connection sent nothing and does not
    // count.
    EXPECT_EQ(requests, 3);
}

// Connections that say nothing are dropped after a while, and no more than a
// bounded number are read at once; a real request still gets through.
TEST_F(SingleInstanceTest, IdleConnectionsTimeOutAndAreBounded) {
    SingleInstance::idleTimeout = 300ms;
    SingleInstance first(folder);
    int requests = 0;
    first.onRequest = [&](const QList<QUrl>&) { ++requests; };
    ASSERT_TRUE(first.listen());
    std::vector<int> idle;
    // Twenty connections more than the limit, none of which sends a byte.
    for (int i = 0; i < SingleInstance::maximumUnanswered + 20; ++i) idle.push_back(rawConnect(first.socketPath()));
    QTest::qWaitFor([&] { return first.connectionCount() >= SingleInstance::maximumUnanswered; }, 5000);
    EXPECT_LE(first.connectionCount(), SingleInstance::maximumUnanswered);
    // The silent connections may occupy every place at first, so this request gets 10 s, far more
    // than the 300 ms after which they are dropped.
    EXPECT_TRUE(handOverFromElsewhere({}, 10000));
    EXPECT_EQ(requests, 1);
    // The test still holds its ends open here, so the count can reach zero only if the listener
    // drops the connections itself.
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.connectionCount() == 0; }, 10000));
    for (int fd : idle) ::close(fd);
}

// A frame is a four-byte big-endian length followed by the payload: a string count, then for each
// string its length in bytes and its UTF-16 data. The third frame announces 9 bytes, 4 for the
// count, 4 for the string length and 1 for "X", and half a UTF-16 unit cannot be a string.
TEST_F(SingleInstanceTest, MalformedOrOversizedRequestsAreDropped) {
    SingleInstance first(folder);
    int requests = 0;
    first.onRequest = [&](const QList<QUrl>&) { ++requests; };
    ASSERT_TRUE(first.listen());
    // The sizes are given explicitly because a zero byte would otherwise end the literal.
    const std::vector<QByteArray> frames{
        QByteArray("\xFF\xFF\xFF\xFF", 4),                  // longer than any request
        QByteArray("\x00\x00\x00\x04\x7F\xFF\xFF\xFF", 8),  // a count of 2^31 strings in 4 bytes
        QByteArray("\x00\x00\x00\x09\x00\x00\x00\x01\x00\x00\x00\x01X", 13),  // an odd string length
    };
    for (const QByteArray& frame : frames) {
        const int fd = rawConnect(first.socketPath());
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, frame.constData(), size_t(frame.size())), frame.size());
        char reply = 0;
        // Closed without an answer.
        bool closed = false;
        QTest::qWaitFor([&] {
            const ssize_t n = ::recv(fd, &reply, 1, MSG_DONTWAIT);
            closed = n == 0;
            // A received byte also ends the wait but leaves closed false, so an answer fails the
            // test just as a connection left open does.
            return n >= 0;
        }, 5000);
        EXPECT_TRUE(closed) << frame.toHex().toStdString();
        ::close(fd);
    }
    EXPECT_EQ(requests, 0);
}

TEST(SingleInstanceFrames, PayloadsAreReadOnlyWhenWellFormed) {
    const QList<QUrl> urls{QUrl("qwtexteditor://open?path=/a%20b&line=2"), QUrl::fromLocalFile("/\u00E9\U0001F600")};
    const QByteArray frame = SingleInstance::requestFrame(urls);
    // mid(4) skips the length in front of the payload, which readPayload does not expect.
    const auto list = SingleInstance::readPayload(frame.mid(4));
    ASSERT_TRUE(list.has_value());
    // The links travel in fully encoded form, so "%20" stays escaped and the accented letter and
    // the emoji arrive as percent-encoded UTF-8.
    EXPECT_EQ(*list, (QStringList{urls[0].toString(QUrl::FullyEncoded), urls[1].toString(QUrl::FullyEncoded)}));
    // What QDataStream writes for an empty list and a null string reads back.
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    // QDataStream marks a null string with the length 0xFFFFFFFF and no data, so the reader must
    // not treat that length as too long. QString compares null and empty as equal.
    out << QStringList{QString(), QStringLiteral("x")};
    EXPECT_EQ(SingleInstance::readPayload(payload), (QStringList{QString(), QStringLiteral("x")}));
    struct Case {
        const char* why;
        QByteArray payload;
    };
    // In the third case one string claims 0x1000 = 4096 bytes while 2 follow. The last case
    // appends a byte to a valid payload, which shows that the payload has to be used up exactly.
    const std::vector<Case> bad{
        {"too short for a count", QByteArray("\x00\x00", 2)},
        {"a count beyond the bytes", QByteArray("\xFF\xFF\xFF\xFE", 4)},
        {"a string beyond the bytes", QByteArray("\x00\x00\x00\x01\x00\x00\x10\x00\x00\x41", 10)},
        {"bytes left over", frame.mid(4) + QByteArray(1, 'x')},
    };
    for (const Case& c : bad) EXPECT_FALSE(SingleInstance::readPayload(c.payload).has_value()) << c.why;
}

TEST(InstancePlace, OnlyAPrivateFolderOfTheUserIsUsed) {
    QTemporaryDir dir;
    const unsigned uid = ::getuid();
    const std::string root = local(dir.path());
    const std::string open = root + "/open", mine = root + "/mine", link = root + "/link";
    ::mkdir(open.c_str(), 0755);
    ::mkdir(mine.c_str(), 0700);
    ::symlink(mine.c_str(), link.c_str());
    EXPECT_TRUE(instance::isPrivateFolder(mine, uid));
    EXPECT_FALSE(instance::isPrivateFolder(open, uid));
    // The link points to a folder that passes by itself, so the check has to look at the link and
    // not follow it.
    EXPECT_FALSE(instance::isPrivateFolder(link, uid));
    EXPECT_FALSE(instance::isPrivateFolder(mine, uid + 1));
    EXPECT_FALSE(instance::isPrivateFolder(root + "/missing", uid));

    const std::string home = root + "/home";
    ::mkdir(home.c_str(), 0755);
    // A Unix socket address holds 108 bytes on Linux, so 120 characters cannot fit even before the
    // socket's own name is added.
    const std::string longName = root + "/" + std::string(120, 'x');
    struct Case {
        const char* why;
        instance::Environment environment;
        std::string expected;
    };
    // The values stand for the runtime, cache, home and temporary folders and the user id. In the
    // last row the id is uid + 1, which does not own what this process creates, so no folder
    // qualifies and the result is empty.
    const std::vector<Case> cases{
        {"the runtime folder", {mine.c_str(), nullptr, home.c_str(), nullptr, uid}, mine},
        {"a shared runtime folder is passed over", {open.c_str(), nullptr, home.c_str(), nullptr, uid},
         home + "/.cache/quillwen-text-editor"},
        {"no runtime folder", {nullptr, nullptr, home.c_str(), nullptr, uid}, home + "/.cache/quillwen-text-editor"},
        {"a cache folder too long for a socket", {nullptr, longName.c_str(), nullptr, root.c_str(), uid},
         root + "/quillwen-text-editor-" + std::to_string(uid)},
        {"the temporary one taken by someone else", {nullptr, nullptr, nullptr, open.c_str(), uid + 1}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(instance::privateFolder(c.environment), c.expected) << c.why;
    struct stat info {};
    // The test made only the home folder, so finding this path shows that privateFolder creates
    // the folders it needs, the last one with access for the owner alone.
    ASSERT_EQ(::stat((home + "/.cache/quillwen-text-editor").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// Another user's process at either end of the socket is never talked to:
// its connection is closed unanswered, and its listener is never handed a
// request (the name is taken over instead). Needs root to act as another user.
TEST_F(SingleInstanceTest, APeerOfAnotherUserIsRefusedOnBothSides) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
    const uid_t nobody = 65534;
    const QString path = QDir(folder).filePath("quillwen-text-editor.socket");
    {
        SingleInstance first(folder);
        int requests = 0;
        first.onRequest = [&](const QList<QUrl>&) { ++requests; };
        ASSERT_TRUE(first.listen());
        // Opened to others for this test alone: only the peer check stands in the way.
        ::chmod(local(path).c_str(), 0777);
        ::chmod(local(folder).c_str(), 0711);
        // The frame and the path are prepared before the fork, which leaves the child with little
        // more than system calls to make.
        const QByteArray frame = SingleInstance::requestFrame({QUrl::fromLocalFile("/etc/shadow")});
        const std::string socketName = local(path);
        const pid_t child = ::fork();
        if (child == 0) {
            // The child leaves through _exit, so it does not run the parent's destructors, which
            // would delete the temporary folder, or go on with the tests.
            if (::setuid(nobody) != 0) ::_exit(3);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, socketName.c_str(), sizeof address.sun_path - 1);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(4);
            if (::write(fd, frame.constData(), size_t(frame.size())) != frame.size()) ::_exit(5);
            char reply = 0;
            ::_exit(::read(fd, &reply, 1) == 1 ? 1 : 0);
        }
        int status = -1;
        // Polling with WNOHANG keeps events running; a blocking wait would stop the instance from
        // handling the very connection the child is waiting on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 10000));
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: answered, 3-5: could not try";
        EXPECT_EQ(requests, 0);
        ::chmod(local(folder).c_str(), 0700);
    }
    // A squatter of another user listening at the name and taking anything.
    int ready[2];
    // The pipe tells the parent when the squatter is listening, so the launch below cannot run too
    // early.
    ASSERT_EQ(::pipe(ready), 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, local(path).c_str(), sizeof address.sun_path - 1);
    const pid_t squatter = ::fork();
    if (squatter == 0) {
        ::unlink(address.sun_path);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // The order matters: binding needs root because the folder is private again, and the user
        // is changed before listen because Linux records the listener's credentials for its peers
        // at that call.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::setuid(nobody) != 0 ||
            ::listen(fd, 8) != 0)
            ::_exit(3);
        (void)!::write(ready[1], "r", 1);
        // Every client is sent a byte without its request being read, so a launch that accepted
        // this listener could take itself for handed over.
        for (;;) {
            const int client = ::accept(fd, nullptr, nullptr);
            if (client >= 0) (void)!::write(client, "1", 1);
        }
    }
    char r = 0;
    ASSERT_EQ(::read(ready[0], &r, 1), 1);
    SingleInstance launch(folder);
    // The result has to be first and not handedOver, although something is listening at the name.
    EXPECT_EQ(launch.start({QUrl::fromLocalFile("/secret.txt")}, 5s), SingleInstance::Start::first);
    EXPECT_TRUE(launch.isListening());
    ::kill(squatter, SIGKILL);
    ::waitpid(squatter, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
}

}  // namespace
}  // namespace qwed
