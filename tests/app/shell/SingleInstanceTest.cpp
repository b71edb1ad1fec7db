#include "shell/SingleInstance.h"

#include <QLocalSocket>
#include <QTest>
#include <QUuid>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace qwed {
namespace {

QString uniqueName() {
    return QStringLiteral("quillwen-test-") + QUuid::createUuid().toString(QUuid::Id128);
}

TEST(SingleInstance, ASecondStartHandsItsFilesAndLinksToTheFirst) {
    const QString name = uniqueName();
    SingleInstance first(name);
    QList<QUrl> received;
    int requests = 0;
    first.onRequest = [&](const QList<QUrl>& urls) {
        received = urls;
        ++requests;
    };
    ASSERT_TRUE(first.listen());

    const QList<QUrl> sent{QUrl::fromLocalFile("/tmp/a b.txt"), QUrl("qwtexteditor://open?path=/tmp/x&line=3")};
    std::atomic<int> handed{-1};
    std::thread second([&] {
        SingleInstance other(name);
        handed = other.handOver(sent, 5000) ? 1 : 0;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return handed != -1; }, 10000));
    second.join();
    EXPECT_EQ(handed, 1);
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(received, sent);
}

TEST(SingleInstance, NobodyListeningMeansThisIsTheFirst) {
    SingleInstance alone(uniqueName());
    EXPECT_FALSE(alone.handOver({}, 300));
}

TEST(SingleInstance, AnOversizedRequestIsDropped) {
    const QString name = uniqueName();
    SingleInstance first(name);
    int requests = 0;
    first.onRequest = [&](const QList<QUrl>&) { ++requests; };
    ASSERT_TRUE(first.listen());
    std::atomic<bool> done{false};
    std::thread hostile([&] {
        QLocalSocket socket;
        socket.connectToServer(name);
        if (socket.waitForConnected(3000)) {
            socket.write(QByteArray("\xFF\xFF\xFF\xFF", 4));
            socket.waitForBytesWritten(3000);
            socket.waitForDisconnected(3000);
        }
        done = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 10000));
    hostile.join();
    EXPECT_EQ(requests, 0);
}

}  // namespace
}  // namespace qwed
