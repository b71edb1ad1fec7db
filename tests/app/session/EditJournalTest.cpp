// The journal of edits: records, their checks, and replaying them over the
// text they started from.
#include "session/EditJournal.h"
#include "session/JournalKeeper.h"
#include "session/Session.h"
#include "writing/WriteQueue.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace qwed {
namespace {

using EditJournal::Change;
using EditJournal::Piece;

// A text with a surrogate pair and a lone one, after CRLF became LF.
const QString kBase = QStringLiteral("line one\nline two\n") + QChar(0xD83D) + QChar(0xDE00) + QChar(0xD800) +
                      QStringLiteral("a");

// Three batches as the page would send them after typing over kBase.
std::vector<Change> typing() {
    // A batch holds its number, the length before, the length after and its pieces. All positions
    // in a batch count in the text before it: the insertion at 22 is the end of kBase, though the
    // first piece already shortens the text. The lengths are in UTF-16 units: 22 - 3 + 1 + 1 = 21.
    std::vector<Change> changes;
    // "line one" -> "line 1", and a lone low surrogate inserted at the end.
    changes.push_back({1, 22, 21, {{5, 8, QStringLiteral("1")}, {22, 22, QString(QChar(0xDC00))}}});
    changes.push_back({2, 21, 26, {{0, 0, QStringLiteral("top\n\n")}}});
    changes.push_back({3, 26, 20, {{5, 11, QString()}}});
    return changes;
}

// Records follow each other without separators, so the journal of fewer batches is a prefix of the
// longer one. Tests use its size to find where the next record starts.
QByteArray journalOf(const QString& base, const std::vector<Change>& changes) {
    QByteArray bytes = EditJournal::magic() + EditJournal::encode(EditJournal::Base{EditJournal::hashOf(base), {}});
    for (const Change& c : changes) bytes += EditJournal::encode(c);
    return bytes;
}

// The text after the first `n` batches, applied one by one.
QString after(qsizetype n) {
    QString text = kBase;
    const auto changes = typing();
    // Taking the value without a check relies on every batch fitting the text left by the one
    // before, so n must not exceed the three batches of typing().
    for (qsizetype i = 0; i < n; ++i) text = *EditJournal::apply(text, changes[size_t(i)]);
    return text;
}

TEST(EditJournal, HashIsTheOneThePageComputes) {
    // The same figures are checked in tests/editor/journal.test.mjs.
    EXPECT_EQ(EditJournal::hashOf(kBase), (EditJournal::TextHash{22, (quint64(1245231632) << 32) | 1870256277u}));
    EXPECT_EQ(EditJournal::hashOf(QString()), (EditJournal::TextHash{0, (quint64(2538058380u) << 32) | 2166136261u}));
}

TEST(EditJournal, ReplaysEveryBatchUnitForUnit) {
    const EditJournal::Decoded journal = EditJournal::decode(journalOf(kBase, typing()));
    ASSERT_TRUE(journal.base);
    EXPECT_FALSE(journal.cutShort);
    EXPECT_EQ(journal.changes, typing());
    // The right base is the second candidate, so it has to be found by its hash and not by its
    // place in the list.
    const auto replayed = EditJournal::replay(journal, {QStringLiteral("other"), kBase});
    ASSERT_TRUE(replayed);
    EXPECT_EQ(replayed->applied, 3);
    const QString expected = QStringLiteral("top\n\n\nline two\n") + QChar(0xD83D) + QChar(0xDE00) + QChar(0xD800) +
                             QStringLiteral("a") + QChar(0xDC00);
    EXPECT_EQ(replayed->text, expected);
    // The literal above fixes the result independently; this line adds that replaying all batches
    // equals applying them one by one.
    EXPECT_EQ(replayed->text, after(3));
}

TEST(EditJournal, ATornLastRecordIsDroppedAndTheRestKept) {
    const QByteArray whole = journalOf(kBase, typing());
    const qsizetype lastStart = journalOf(kBase, {typing()[0], typing()[1]}).size();
    // Cut anywhere inside the last record, its frame included.
    for (qsizetype end = lastStart + 1; end < whole.size(); ++end) {
        const EditJournal::Decoded journal = EditJournal::decode(whole.left(end));
        EXPECT_TRUE(journal.cutShort) << end;
        const auto replayed = EditJournal::replay(journal, {kBase});
        ASSERT_TRUE(replayed) << end;
        EXPECT_EQ(replayed->applied, 2) << end;
        EXPECT_EQ(replayed->text, after(2)) << end;
    }
    // Cut exactly between records: nothing torn.
    EXPECT_FALSE(EditJournal::decode(whole.left(lastStart)).cutShort);
}

TEST(EditJournal, ABadChecksumEndsTheReplayBeforeIt) {
    QByteArray bytes = journalOf(kBase, typing());
    const qsizetype secondStart = journalOf(kBase, {typing()[0]}).size();
    bytes[secondStart + 20] = char(bytes[secondStart + 20] ^ 0x01);  // inside the second record's payload
    const EditJournal::Decoded journal = EditJournal::decode(bytes);
    EXPECT_TRUE(journal.cutShort);
    const auto replayed = EditJournal::replay(journal, {kBase});
    ASSERT_TRUE(replayed);
    // The third record is undamaged but must not be applied: its positions count in the text the
    // second batch would have made.
    EXPECT_EQ(replayed->applied, 1);
    EXPECT_EQ(replayed->text, after(1));
}

TEST(EditJournal, AJournalMatchingNoBaseIsIgnored) {
    const EditJournal::Decoded journal = EditJournal::decode(journalOf(kBase, typing()));
    // Same length, one unit different; and the base with its CRLF back.
    QString changed = kBase;
    // Both texts still have 22 units, so the length cannot tell them apart and the hash has to.
    // With its CRLF back the text has 24.
    changed[0] = QLatin1Char('L');
    QString crlf = kBase;
    crlf.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    EXPECT_FALSE(EditJournal::replay(journal, {changed, crlf, QString()}));
    // Damaged base record or no magic: not a journal at all.
    QByteArray damaged = journalOf(kBase, typing());
    // Hits the base record and leaves the change records whole. Without a base there is no telling
    // which text they belong to, so decode reports none.
    damaged[12] = char(damaged[12] ^ 0x40);
    EXPECT_FALSE(EditJournal::decode(damaged).base);
    EXPECT_FALSE(EditJournal::decode(QByteArray("not a journal")).base);
    EXPECT_FALSE(EditJournal::decode(QByteArray()).base);
}

TEST(EditJournal, AChangeThatDoesNotFitStopsTheReplay) {
    struct Case {
        const char* name;
        Change change;
    };
    // Each change breaks a different rule against the 22 units of kBase. In "past the end" and
    // "overlapping" the lengths before and after add up, so only a check of the ranges can refuse
    // them. In "wrong length after" the insertion gives 23 units, not 30.
    const Case cases[] = {
        {"wrong length before", {2, 21, 22, {{0, 0, QStringLiteral("x")}}}},
        {"wrong length after", {2, 22, 30, {{0, 0, QStringLiteral("x")}}}},
        {"past the end", {2, 22, 22, {{21, 23, QStringLiteral("xy")}}}},
        {"overlapping", {2, 22, 22, {{2, 5, QStringLiteral("abc")}, {4, 6, QStringLiteral("de")}}}},
        {"backwards", {2, 22, 22, {{5, 4, QStringLiteral("")}}}},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(EditJournal::apply(kBase, c.change)) << c.name;
        // A batch that does fit follows the bad one, to show that replay stops there and does not
        // skip ahead. The base itself matched, so the result is its unchanged text and not an
        // empty optional.
        const auto replayed = EditJournal::replay(EditJournal::decode(journalOf(kBase, {c.change, typing()[0]})), {kBase});
        ASSERT_TRUE(replayed) << c.name;
        EXPECT_EQ(replayed->applied, 0) << c.name;
        EXPECT_EQ(replayed->text, kBase) << c.name;
    }
}

// The window's side, without a page: batches in, journal file out, replayed at launch.
class JournalKeeperTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        // The session folder is set for the whole process, so TearDown puts it back before the
        // temporary folder is deleted.
        Session::setFolderForTesting(root_.path());
        QDir().mkpath(root_.path() + QStringLiteral("/Unsaved"));
    }
    void TearDown() override { Session::setFolderForTesting({}); }

    static QJsonObject batch(const QString& stream, int seq, int before, int after, QJsonArray changes,
                             std::optional<QString> base = std::nullopt) {
        QJsonObject message{{"type", "edits"}, {"id", 1},     {"stream", stream},  {"seq", seq},
                            {"before", before}, {"after", after}, {"changes", changes}};
        if (base) {
            // The 64-bit hash travels as two 32-bit halves, because a JSON number read as a double
            // holds whole numbers exactly only up to 2^53.
            const auto h = EditJournal::hashOf(*base);
            message.insert("base", QJsonObject{{"length", h.length},
                                               {"lo", double(h.hash & 0xFFFFFFFFu)},
                                               {"hi", double(h.hash >> 32)}});
        }
        return message;
    }
    static void settle() {
        bool idle = false;
        // The flag is passed as a parameter and not captured: a coroutine's captures live in the
        // lambda object, which is gone at the end of this statement, while the coroutine may still
        // be waiting.
        [](bool& done) -> QCoro::Task<void> {
            co_await WriteQueue::shared().whenIdle();
            done = true;
        }(idle);
        QTRY_VERIFY_WITH_TIMEOUT(idle, 10000);
    }
    std::optional<QString> recovered(JournalKeeper& keeper, const Session::Entry& entry) {
        bool done = false;
        [](JournalKeeper& k, bool& d) -> QCoro::Task<void> {
            co_await k.recover();
            d = true;
        }(keeper, done);
        // The macro returns without a value when it fails, which a function with a result cannot
        // do, so it runs inside a lambda of its own.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(done, 10000); }();
        return keeper.takeFor(entry);
    }

    QTemporaryDir root_;
    JournalKeeper::DocumentInfo info_{QStringLiteral("doc.txt"), QString()};
    // Knows only document 1 and reads info_ at each call. info_ is declared first, so it outlives
    // the keeper whose callback uses it.
    JournalKeeper keeper_{[this](int id) -> std::optional<JournalKeeper::DocumentInfo> {
        if (id != 1) return std::nullopt;
        return info_;
    }};
};

TEST_F(JournalKeeperTest, BatchesComeBackOverTheUnsavedText) {
    ASSERT_TRUE(Session::writeUnsaved(QStringLiteral("doc.txt"), QStringLiteral("abc")));
    keeper_.receive(1, batch("s1", 1, 3, 4, {QJsonArray{3, 3, "d"}}, QStringLiteral("abc")));
    // A lone surrogate comes as code units.
    keeper_.receive(1, batch("s1", 2, 4, 5, {QJsonArray{0, 0, QJsonArray{0xD800}}}));
    settle();
    // A second keeper plays the next launch. It knows no open document, so the text can come only
    // from the files on disk.
    JournalKeeper next([](int) { return std::nullopt; });
    Session::Entry entry;
    entry.unsaved = QStringLiteral("doc.txt");
    EXPECT_EQ(recovered(next, entry), QString(QChar(0xD800)) + QStringLiteral("abcd"));
}

TEST_F(JournalKeeperTest, ABatchThatDoesNotFollowOnIsNeverAppended) {
    keeper_.receive(1, batch("s1", 1, 0, 2, {QJsonArray{0, 0, "ab"}}, QString()));
    keeper_.receive(1, batch("s1", 3, 4, 5, {QJsonArray{4, 4, "x"}}));  // batch 2 went missing
    // This batch follows on from number 3, but 3 was itself refused. Once there is a gap, later
    // batches count in a text the journal cannot rebuild.
    keeper_.receive(1, batch("s1", 4, 5, 6, {QJsonArray{5, 5, "y"}}));
    settle();
    JournalKeeper next([](int) { return std::nullopt; });
    const auto rest = [&] {
        // An entry without a name claims nothing, so the recovered text is left for takeRest.
        // Recovery has to finish before that call.
        recovered(next, Session::Entry{});
        return next.takeRest();
    }();
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].text, QStringLiteral("ab"));
}

TEST_F(JournalKeeperTest, TheStoredTextBecomesTheBaseAndLaterBatchesStay) {
    keeper_.receive(1, batch("s1", 1, 0, 2, {QJsonArray{0, 0, "ab"}}, QString()));
    keeper_.receive(1, batch("s1", 2, 2, 3, {QJsonArray{2, 2, "c"}}));  // after the session's cut
    // The stored text covers batch 1 only, though batch 2 has already arrived. The callable is
    // copied into the job below, which runs later on the queue.
    const auto rebase = keeper_.rebaseOnStoredText(1, QJsonObject{{"stream", "s1"}, {"seq", 1}});
    ASSERT_TRUE(rebase);
    WriteQueue::shared().run(QStringLiteral("session"), [rebase] {
        const bool ok = Session::writeUnsaved(QStringLiteral("doc.txt"), QStringLiteral("ab"));
        // Called in the same job right after the Unsaved file is written, and with the same text,
        // so that file and journal agree on the base.
        rebase(QStringLiteral("ab"));
        return ok;
    });
    keeper_.receive(1, batch("s1", 3, 3, 4, {QJsonArray{3, 3, "d"}}));
    settle();
    const auto bytes = EditJournal::readFile(EditJournal::pathFor(QStringLiteral("doc.txt")));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(EditJournal::decode(*bytes).changes.size(), 2u);  // batch 1 went into the Unsaved file
    JournalKeeper next([](int) { return std::nullopt; });
    Session::Entry entry;
    entry.unsaved = QStringLiteral("doc.txt");
    EXPECT_EQ(recovered(next, entry), QStringLiteral("abcd"));
}

TEST_F(JournalKeeperTest, ACleanTextRemovesTheJournal) {
    keeper_.receive(1, batch("s1", 1, 0, 2, {QJsonArray{0, 0, "ab"}}, QString()));
    keeper_.receive(1, batch("s1", 2, 2, 0, {QJsonArray{0, 2, ""}}));
    // The number says which batch the clean text includes. Batch 2 emptied the document again, so
    // no edit is left to recover.
    keeper_.clean(1, QJsonObject{{"stream", "s1"}, {"seq", 2}});
    settle();
    EXPECT_FALSE(QFile::exists(EditJournal::pathFor(QStringLiteral("doc.txt"))));
    // The next batch starts it again from the clean text.
    keeper_.receive(1, batch("s1", 3, 0, 1, {QJsonArray{0, 0, "z"}}, QString()));
    settle();
    JournalKeeper next([](int) { return std::nullopt; });
    recovered(next, Session::Entry{});
    const auto rest = next.takeRest();
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].text, QStringLiteral("z"));
}

}  // namespace
}  // namespace qwed
