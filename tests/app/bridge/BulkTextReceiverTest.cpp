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

// The page's frames: a byte saying what follows, then UTF-8 or little-endian code units.
QByteArray utf8Frame(const QString& text) {
    return BulkTextReceiver::utf8Frame + text.toUtf8();
}
QByteArray utf16Frame(const QString& text) {
    QByteArray frame(1, BulkTextReceiver::utf16Frame);
    for (QChar c : text) {
        frame += char(c.unicode() & 0xff);
        frame += char(c.unicode() >> 8);
    }
    return frame;
}

}  // namespace

TEST(BulkTextReceiver, TakesExactlyTheAnnouncedTextFromThePageOnly) {
    // A binary frame, or a text frame.
    using Frame = std::variant<QByteArray, const char*>;
    struct Case {
        const char* name;
        QString origin;
        bool rightPath;
        std::vector<Frame> frames;
        bool closeAfter;
        qsizetype units;
        Outcome expected;
    };
    // A U+FEFF opening a frame is text, not a byte order mark to drop; lone
    // surrogates come as code units, one of them starting a frame of its own.
    const QString first = units({0xFEFF, u'a', 0xFEFF, u'\n'});
    const QString second = units({0xFEFF, 0xD83D, 0xDE00, u'z'});
    const QString lone = units({0xDC00, u'\u00e9', 0xD83D, 0xDE00, 0xD800});
    const QString whole = first + lone + second;
    const Case cases[] = {
        {"the whole text in frames", "file://", true, {utf8Frame(first), utf16Frame(lone), utf8Frame(second)},
         false, whole.size(), Outcome::Received},
        {"more than announced", "file://", true, {utf8Frame(first), utf16Frame(lone), utf8Frame(second)}, false,
         first.size() + lone.size() + 1, Outcome::Broken},
        {"more code units than announced", "file://", true, {utf8Frame(first), utf16Frame(lone)}, false,
         first.size() + 2, Outcome::Broken},
        {"a text frame", "file://", true, {utf8Frame(first), "zz"}, false, first.size() + 2, Outcome::Broken},
        {"bytes that are not UTF-8", "file://", true, {utf8Frame(first), utf8Frame("z") + '\xC3'}, false,
         first.size() + 2, Outcome::Broken},
        {"UTF-8 without its first byte", "file://", true, {utf8Frame(first), QByteArray("zz")}, false,
         first.size() + 2, Outcome::Broken},
        {"half a code unit", "file://", true, {utf8Frame(first), utf16Frame("zz").chopped(1)}, false,
         first.size() + 2, Outcome::Broken},
        {"a frame of another kind", "file://", true, {utf8Frame(first), '\x02' + QByteArray("zz")}, false,
         first.size() + 2, Outcome::Broken},
        {"an empty frame", "file://", true, {utf8Frame(first), utf8Frame("")}, false, first.size() + 2,
         Outcome::Broken},
        {"closed before the end", "file://", true, {utf8Frame(first)}, true, first.size() + 1, Outcome::Broken},
        {"another origin", "http://127.0.0.1", true, {utf8Frame(first)}, false, first.size(),
         Outcome::NeverConnected},
        {"another path", "file://", false, {utf8Frame(first)}, false, first.size(), Outcome::NeverConnected},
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
        // A refused client never connects; the frames below then go nowhere, as they should.
        (void)QTest::qWaitFor([&] { return client.state() == QAbstractSocket::ConnectedState || result.outcome; }, 3000);
        for (const Frame& frame : c.frames) {
            if (client.state() != QAbstractSocket::ConnectedState)
                break;
            if (const auto* bytes = std::get_if<QByteArray>(&frame))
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
        if (c.origin != QLatin1String("file://") || !c.rightPath) {
            EXPECT_TRUE(log.lines().join('\n').contains("Refused a connection for a large text")) << "a stranger is noted";
        }
        if (c.expected == Outcome::Received) {
            EXPECT_TRUE(result.text == whole);
            // The page's pace: how much of its text had arrived after each frame
            // but the last, and nothing else.
            EXPECT_EQ(answers, (QStringList{QString::number(first.size()), QString::number(first.size() + lone.size())}));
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
    client.sendBinaryMessage(utf8Frame(QStringLiteral("xyz")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return two.has_value(); }, 3000));
    EXPECT_EQ(*two, Outcome::Received);
    EXPECT_EQ(text, "xyz");
    QTest::qWait(50);
    EXPECT_FALSE(one.has_value());
}
