// The one-time loopback addresses long texts go to the pages through, tried
// with a client of our own in the page's place and in a stranger's.
#include <QStringDecoder>
#include <QTest>
#include <QWebSocket>
#include <gtest/gtest.h>

#include "BridgeTestSupport.h"
#include "bridge/BulkTextSender.h"

using bridgetest::LogCapture;
using qwed::BulkTextReceiver;
using qwed::BulkTextSender;

namespace {

// What a client got from an address.
struct Received {
    QList<QByteArray> frames;
    QStringList ends;  // text frames: the byte count that closes a text
    bool connected = false;
    bool disconnected = false;
};

void listen(QWebSocket& client, Received& got) {
    QObject::connect(&client, &QWebSocket::connected, [&] { got.connected = true; });
    QObject::connect(&client, &QWebSocket::disconnected, [&] { got.disconnected = true; });
    QObject::connect(&client, &QWebSocket::binaryMessageReceived, [&](const QByteArray& f) { got.frames << f; });
    QObject::connect(&client, &QWebSocket::textMessageReceived, [&](const QString& m) { got.ends << m; });
}

// Pairs and marks on every small frame's edge, and a leading U+FEFF.
QString awkward(qsizetype units) {
    QString text;
    const QString period = QStringLiteral("\uFEFFa\U0001F600\u00e9\u4e2d\r\n");
    while (text.size() < units) text += period;
    text.truncate(units);
    if (text.back().isHighSurrogate()) text.back() = QLatin1Char('z');
    return text;
}

}  // namespace

TEST(BulkTextSender, HandsTheTextOnceToThePageOnly) {
    struct Case {
        const char* name;
        QString origin;
        bool rightPath;
        int cutAfter;  // frames the sender sends before the connection is cut; -1: none
        bool whole;
    };
    const Case cases[] = {
        {"the page", "file://", true, -1, true},
        {"cut off after two frames", "file://", true, 2, false},
        {"another origin", "http://127.0.0.1", true, -1, false},
        {"another path", "file://", false, -1, false},
    };
    const QString text = awkward(1000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        auto addresses = std::make_shared<BulkTextReceiver::Addresses>();
        BulkTextSender sender(addresses);
        sender.setFrameUnits(7);
        sender.setCutAfterFrames(c.cutAfter);
        const auto address = sender.offer(text);
        ASSERT_TRUE(address.has_value());
        EXPECT_EQ(address->host(), "127.0.0.1");
        EXPECT_EQ(address->path().size(), 33) << "128 random bits in hex";
        EXPECT_TRUE(addresses->contains(*address)) << "the page may connect";
        QUrl target = *address;
        if (!c.rightPath) target.setPath(QStringLiteral("/0123456789abcdef0123456789abcdef"));
        QWebSocket client(c.origin);
        Received got;
        listen(client, got);
        client.open(target);
        ASSERT_TRUE(QTest::qWaitFor([&] { return got.disconnected; }, 10000)) << "every connection ends";
        QByteArray bytes;
        for (const QByteArray& frame : got.frames) {
            // Each frame is whole UTF-8 on its own.
            QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
            (void)decoder.decode(frame);
            EXPECT_FALSE(decoder.hasError());
            bytes += frame;
        }
        if (c.whole) {
            EXPECT_TRUE(QString::fromUtf8(bytes) == text.mid(1)) << "the leading mark is the decoder's to drop";
            EXPECT_EQ(bytes.left(3), QByteArray("\xEF\xBB\xBF"));
            EXPECT_EQ(got.ends, QStringList{QString::number(bytes.size())}) << "the text ends with its byte count";
        } else {
            EXPECT_TRUE(got.ends.isEmpty()) << "a text that did not go whole never looks whole";
            if (c.cutAfter >= 0) EXPECT_EQ(got.frames.size(), c.cutAfter);
            else EXPECT_TRUE(got.frames.isEmpty());
        }
        if (c.origin != QLatin1String("file://") || !c.rightPath) {
            EXPECT_TRUE(log.lines().join('\n').contains("Refused a connection for a text to the page"));
        }
        // Once used, the address gives nothing more; a stranger turned away
        // did not use it up for the page.
        const bool used = c.rightPath && c.origin == QLatin1String("file://");
        EXPECT_EQ(addresses->contains(*address), !used);
        QWebSocket again(QStringLiteral("file://"));
        Received more;
        listen(again, more);
        again.open(*address);
        if (used) {
            QTest::qWait(300);
            EXPECT_TRUE(more.frames.isEmpty() && more.ends.isEmpty());
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return more.disconnected; }, 10000));
            EXPECT_EQ(more.ends.size(), 1);
            EXPECT_TRUE(QString::fromUtf8(more.frames.join()) == text.mid(1));
        }
    }
}

// Nobody came: the address is withdrawn and the port closed; a client that
// sends anything is cut off.
TEST(BulkTextSender, AddressesAreWithdrawnAndTakeNothingIn) {
    auto addresses = std::make_shared<BulkTextReceiver::Addresses>();
    BulkTextSender sender(addresses);
    sender.setConnectTimeout(200);
    const auto unused = sender.offer(QStringLiteral("never taken"));
    ASSERT_TRUE(unused.has_value());
    ASSERT_TRUE(QTest::qWaitFor([&] { return sender.isEmpty(); }, 3000));
    EXPECT_FALSE(addresses->contains(*unused));
    QWebSocket late(QStringLiteral("file://"));
    Received got;
    listen(late, got);
    late.open(*unused);
    QTest::qWait(300);
    EXPECT_FALSE(got.connected) << "nothing listens once no text waits";

    sender.setConnectTimeout(5000);
    sender.setFrameUnits(4);
    const auto address = sender.offer(awkward(100000));
    ASSERT_TRUE(address.has_value());
    QWebSocket talker(QStringLiteral("file://"));
    Received heard;
    listen(talker, heard);
    QObject::connect(&talker, &QWebSocket::connected, [&] { talker.sendTextMessage(QStringLiteral("hello")); });
    talker.open(*address);
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard.disconnected; }, 10000));
    EXPECT_TRUE(heard.ends.isEmpty());
    EXPECT_TRUE(sender.isEmpty());
}
