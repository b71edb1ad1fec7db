/*
 * Checks the parts of updating that need no server: comparing versions, reading a feed and
 * choosing from it, judging addresses, timing the next check and rejecting signatures. Several
 * tests run a table of cases through one function and put the case's own text in the failure
 * message. The feed test chains two steps, parsing the XML and then asking for the newest item
 * above a given version. The schedule test passes in the current time, so its results don't depend
 * on the clock.
 */
#include "updates/Appcast.h"
#include "updates/Signature.h"
#include "updates/UpdateFetch.h"
#include "updates/Updates.h"

#include <gtest/gtest.h>
#include <limits>

namespace qwed {
namespace {

TEST(Versions, ComparedNumericallyPartByPart) {
    struct Case {
        const char* a;
        const char* b;
        // 1 when a is the newer, 0 when they are equal, -1 when a is the older.
        int order;
    };
    // Missing parts count as zero, so 1.0 equals 1.0.0. Text after a part's digits is ignored:
    // 1.2-beta equals 1.2, while 1.3beta beats 1.2 by its 3. The twenty-digit parts don't fit in
    // 64 bits, so converting them to integers would lose the difference.
    const Case cases[] = {
        {"1.10", "1.9", 1},     {"1.0", "1.0.0", 0},   {"2", "10", -1},       {"1.2.3", "1.2.10", -1},
        {"01.2", "1.2", 0},     {"1.2-beta", "1.2", 0}, {"1.3beta", "1.2", 1}, {"", "0", 0},
        {"99999999999999999999.1", "99999999999999999998.9", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
        // Swapping the sides must negate the result, which catches a comparison that favours one
        // of them.
        EXPECT_EQ(compareVersions(c.b, c.a), -c.order) << c.b << " vs " << c.a;
    }
}

TEST(Appcast, ReadsItemsWhateverThePrefixAndKeepsTheNewestNewer) {
    // The first item gives its version as an element, the second as an attribute of its enclosure;
    // both forms must be read.
    const QByteArray xml = R"xml(<?xml version="1.0"?>
<rss version="2.0" xmlns:sp="http://example.org/appcast">
 <channel><title>Updates</title><link>https://example.org/download</link>
  <item><title>1.9</title><sp:version>1.9</sp:version>
   <enclosure url="https://example.org/q-1.9.deb" length="10" type="application/vnd.debian.binary-package"
              sp:edSignature="AAEC"/></item>
  <item><title>1.10</title><description><![CDATA[<p>Faster <b>search</b></p>]]></description>
   <sp:releaseNotesLink>https://example.org/notes</sp:releaseNotesLink>
   <enclosure url="https://example.org/q-1.10.deb" length="12" sp:version="1.10" sp:shortVersionString="1.10 (fall)"
              sp:edSignature="not base64!"/></item>
  <item><title>no version at all</title></item>
 </channel></rss>)xml";
    QString error;
    const auto feed = Appcast::parse(xml, &error);
    ASSERT_TRUE(feed) << error.toStdString();
    // Three items go in; the one without a version is dropped.
    ASSERT_EQ(feed->items.size(), 2);
    EXPECT_EQ(feed->link, QUrl("https://example.org/download"));
    // AAEC is base64 for the bytes 0, 1, 2. The length is spelled out because the leading zero
    // byte would end a C string at once.
    EXPECT_EQ(feed->items[0].signature, QByteArray("\x00\x01\x02", 3));
    EXPECT_TRUE(feed->items[0].isDebianPackage());
    EXPECT_EQ(feed->items[1].displayVersion(), "1.10 (fall)");
    EXPECT_EQ(feed->items[1].length, 12);
    // A signature that can't be decoded is left empty, but the item stays in the list.
    EXPECT_TRUE(feed->items[1].signature.isEmpty());
    EXPECT_TRUE(feed->items[1].description.contains("search"));

    // Both items are newer than 1.2; 1.10 wins over 1.9 because 10 is compared with 9 as a number.
    const auto newest = newestUpdate(feed->items, "1.2");
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->version, "1.10");
    // An equal version is not an update.
    EXPECT_FALSE(newestUpdate(feed->items, "1.10"));
    EXPECT_FALSE(newestUpdate(feed->items, "2.0"));
}

TEST(Appcast, RefusesWhatIsNotAnRssDocument) {
    for (const char* text : {"", "{\"version\": \"2.0\"}", "<html><body>moved</body></html>", "<rss><channel><item>"}) {
        QString error;
        EXPECT_FALSE(Appcast::parse(text, &error)) << text;
        EXPECT_FALSE(error.isEmpty()) << text;
    }
}

TEST(UpdateAddresses, HttpsEverywhereAndPlainHttpOnlyOnLoopback) {
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://example.org/appcast.xml", true}, {"http://127.0.0.1:8080/a", true}, {"http://localhost/a", true},
        {"http://[::1]:9/a", true},                {"http://127.5.6.7/a", true},      {"http://example.org/a", false},
        {"http://10.0.0.1/a", false},              {"ftp://example.org/a", false},    {"file:///tmp/a.deb", false},
        {"https:///nohost", false},                {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isAllowedUpdateUrl(QUrl(c.url)), c.allowed) << c.url;
}

TEST(UpdateSchedule, AtMostOncePerIntervalNeverInTheFirstRun) {
    const QDateTime now = QDateTime::fromString("2026-03-10T12:00:00Z", Qt::ISODate);
    struct Case {
        const char* name;
        bool automatic, firstRun;
        std::optional<QDateTime> last;
        qint64 interval;
        std::optional<QDateTime> due;
    };
    // An hour after a daily check, 86400 - 3600 leaves 82800 seconds to wait. An overdue date is
    // returned as it is, two days in the past, while a last check lying in the future makes one
    // due now. Intervals are held between 3600 seconds and 100 years of 366 days.
    const Case cases[] = {
        {"off", false, false, now.addDays(-9), 86400, std::nullopt},
        {"first run", true, true, std::nullopt, 86400, std::nullopt},
        {"never checked", true, false, std::nullopt, 86400, now},
        {"checked an hour ago", true, false, now.addSecs(-3600), 86400, now.addSecs(86400 - 3600)},
        {"overdue", true, false, now.addDays(-3), 86400, now.addDays(-2)},
        {"weekly", true, false, now.addDays(-1), 604800, now.addDays(6)},
        {"clock set back", true, false, now.addDays(2), 86400, now},
        {"interval too short", true, false, now, 5, now.addSecs(3600)},
        // Near the 64-bit limit the date would overflow and every check fall due at once.
        {"interval near the limit", true, false, now, std::numeric_limits<qint64>::max() - 10,
         now.addSecs(qint64(100) * 366 * 86400)},
        {"negative interval", true, false, now, std::numeric_limits<qint64>::min(), now.addSecs(3600)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Updates::nextAutomaticCheck(c.automatic, c.firstRun, c.last, c.interval, now), c.due) << c.name;
}

TEST(Signature, OnlyTheRightSizesCanVerify) {
    // A key has 32 bytes and a signature 64. The first two calls miss one size by a byte; the
    // third has both sizes right, so only the signature check itself can refuse it.
    EXPECT_FALSE(Signature::verifyEd25519(QByteArray(31, 'k'), "data", QByteArray(64, 's')));
    EXPECT_FALSE(Signature::verifyEd25519(QByteArray(32, 'k'), "data", QByteArray(63, 's')));
    EXPECT_FALSE(Signature::verifyEd25519(QByteArray(32, 'k'), "data", QByteArray(64, 's')));
    EXPECT_FALSE(Signature::verifyFileEd25519(QByteArray(32, 'k'), "/nonexistent/file", QByteArray(64, 's')));
}

}  // namespace
}  // namespace qwed
