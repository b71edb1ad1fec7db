// The one-time loopback addresses large results come back through, tried
// with a client of our own in the page's place and in a stranger's.
#include <QTest>
#include <QWebSocket>
#include <gtest/gtest.h>

#include <optional>
#include <variant>
#include <vector>

#include "BridgeTestSupport.h"
#include "bridge/BulkTextReceiver.h"

using bridgetest::LogCapture;
using qwed::BulkTextReceiver;
using Outcome = BulkTextReceiver::Outcome;

namespace {

struct Result {
    std::optional<Outcome> outcome;
    QString text;
};

QString units(std::initializer_list<char16_t> list) {
    return QString(reinterpret_cast<const QChar*>(std::data(list)), qsizetype(list.size()));
}

}  // namespace

TEST(BulkTextReceiver, TakesExactlyTheAnnouncedTextFromThePageOnly) {
    // A binary frame of the text's UTF-8, of raw bytes, or a text frame.
    using Frame = std::variant<QString, QByteArray, const char*>;
    struct Case {
        const char* name;
        QString origin;
        bool rightPath;
        std::vector<Frame> frames;
        bool closeAfter;
        qsizetype units;
        Outcome expected;
    };
    // A U+FEFF opening a frame is text, not a byte order mark to drop.
    const QString first = units({0xFEFF, u'a', 0xFEFF, u'\n'});
    const QString second = units({0xFEFF, 0xD83D, 0xDE00, u'z'});
    const Case cases[] = {
        {"the whole text in frames", "file://", true, {first, second}, false, first.size() + second.size(),
         Outcome::Received},
        {"more than announced", "file://", true, {first, second}, false, first.size() + 1, Outcome::Broken},
        {"a text frame", "file://", true, {first, "zz"}, false, first.size() + 2, Outcome::Broken},
        {"bytes that are not UTF-8", "file://", true, {first, QByteArray("z\xC3")}, false, first.size() + 2,
         Outcome::Broken},
        {"closed before the end", "file://", true, {first}, true, first.size() + 1, Outcome::Broken},
        {"another origin", "http://127.0.0.1", true, {first}, false, first.size(), Outcome::NeverConnected},
        {"another path", "file://", false, {first}, false, first.size(), Outcome::NeverConnected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        BulkTextReceiver receiver;
        receiver.setConnectTimeout(1500);
        Result result;
        const auto address = receiver.open(c.units, [&](Outcome outcome, QString text) {
            result.outcome = outcome;
            result.text = std::move(text);
        });
        ASSERT_TRUE(address.has_value());
        EXPECT_EQ(address->host(), "127.0.0.1");
        EXPECT_EQ(address->path().size(), 33) << "128 random bits in hex";
        EXPECT_TRUE(receiver.addresses()->contains(*address));
        QUrl target = *address;
        if (!c.rightPath)
            target.setPath(QStringLiteral("/0123456789abcdef0123456789abcdef"));
        QWebSocket client(c.origin);
        QStringList answers;
        QObject::connect(&client, &QWebSocket::textMessageReceived, [&](const QString& m) { answers << m; });
        client.open(target);
        QTest::qWaitFor([&] { return client.state() == QAbstractSocket::ConnectedState || result.outcome; }, 3000);
        for (const Frame& frame : c.frames) {
            if (client.state() != QAbstractSocket::ConnectedState)
                break;
            if (const auto* text = std::get_if<QString>(&frame))
                client.sendBinaryMessage(text->toUtf8());
            else if (const auto* bytes = std::get_if<QByteArray>(&frame))
                client.sendBinaryMessage(*bytes);
            else
                client.sendTextMessage(QString::fromUtf8(std::get<const char*>(frame)));
            client.flush();
        }
        if (c.closeAfter) {
            QTest::qWait(100);
            client.close();
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return result.outcome.has_value(); }, 5000));
        EXPECT_EQ(*result.outcome, c.expected);
        if (c.origin != QLatin1String("file://") || !c.rightPath)
            EXPECT_TRUE(log.lines().join('\n').contains("Refused a connection for a large text")) << "a stranger is noted";
        if (c.expected == Outcome::Received) {
            EXPECT_TRUE(result.text == first + second);
            // The page's pace: how much of its text had arrived after each frame
            // but the last, and nothing else.
            EXPECT_EQ(answers, QStringList{QString::number(first.size())});
        }
        else
            EXPECT_TRUE(result.text.isEmpty()) << "never part of a text";
        // Used or withdrawn, the address takes nothing more.
        EXPECT_FALSE(receiver.addresses()->contains(*address));
        QWebSocket again(QStringLiteral("file://"));
        bool connected = false;
        QObject::connect(&again, &QWebSocket::connected, [&] { connected = true; });
        again.open(*address);
        QTest::qWait(300);
        EXPECT_FALSE(connected && again.state() == QAbstractSocket::ConnectedState);
    }
}

// Two texts on their way at once each get their own address; cancelling one
// leaves the other working, and a cancelled one never answers.
TEST(BulkTextReceiver, TransfersAreIndependent) {
    BulkTextReceiver receiver;
    std::optional<Outcome> one, two;
    QString text;
    const auto a = receiver.open(3, [&](Outcome o, QString) { one = o; });
    const auto b = receiver.open(3, [&](Outcome o, QString t) {
        two = o;
        text = t;
    });
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    receiver.cancel(*a);
    EXPECT_FALSE(receiver.addresses()->contains(*a));
    QWebSocket client(QStringLiteral("file://"));
    client.open(*b);
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.state() == QAbstractSocket::ConnectedState; }, 3000));
    client.sendBinaryMessage(QByteArrayLiteral("xyz"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return two.has_value(); }, 3000));
    EXPECT_EQ(*two, Outcome::Received);
    EXPECT_EQ(text, "xyz");
    QTest::qWait(50);
    EXPECT_FALSE(one.has_value());
}
