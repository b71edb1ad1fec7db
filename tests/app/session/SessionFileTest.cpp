/*
 * Checks the session store in two halves: its JSON form in memory, and the files it keeps on disk.
 * The encode and decode tests need no files; the others write contents together with a map of
 * unsaved texts and read both back. An entry and its text are tied together only by the name in
 * the entry's unsaved field. The store's folder is static state, so the fixture redirects it for
 * each test.
 */
#include "session/Session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace qwed {
namespace {

// The folder is redirected into a temporary directory that belongs to one test. TearDown undoes
// this before dir is destroyed, so the static setting never outlives the directory it points into.
// The Session folder itself is not created here.
class SessionFile : public ::testing::Test {
protected:
    void SetUp() override { Session::setFolderForTesting(dir.filePath("Session")); }
    void TearDown() override { Session::setFolderForTesting(QString()); }
    QTemporaryDir dir;
};

Session::Entry sampleEntry() {
    Session::Entry e;
    e.path = "/tmp/a.txt";
    e.unsaved = "ABC.txt";
    e.language = "python";
    e.locked = true;
    // In decimal this is 2483028224, above the signed 32-bit limit of 2147483647. A round trip
    // through a signed 32-bit integer would make it negative.
    e.encoding = 0x94000100;
    e.byteOrderMark = true;
    e.lineEnding = "crlf";
    e.ranges = {{1, 4}, {7, 7}};
    e.main = 1;
    e.top = 12;
    e.folds = {{20, 40}};
    return e;
}

TEST_F(SessionFile, EncodesPrettySortedAndLeavesOutWhatIsNone) {
    Session::Contents contents;
    contents.documents << sampleEntry();
    Session::Entry bare;
    bare.language = "text";
    contents.documents << bare;
    contents.current = 0;
    const QByteArray json = Session::encode(contents);
    EXPECT_EQ(Session::decode(json), contents);
    EXPECT_TRUE(json.contains("\n"));
    // Keys are in alphabetical order at both levels: current before documents in the outer object,
    // byteOrderMark before encoding inside an entry.
    EXPECT_LT(json.indexOf("\"current\""), json.indexOf("\"documents\""));
    EXPECT_LT(json.indexOf("\"byteOrderMark\""), json.indexOf("\"encoding\""));
    EXPECT_TRUE(json.contains("2483028224"));
    // The bare entry carries no optional keys at all.
    const QByteArray second = json.mid(json.lastIndexOf('{'));
    // The slice starts at the last opening brace, which belongs to the bare entry because it was
    // added last and holds no nested object. The first entry's path and encoding lie before it.
    EXPECT_FALSE(second.contains("path"));
    EXPECT_FALSE(second.contains("unsaved"));
    EXPECT_FALSE(second.contains("encoding"));
}

TEST_F(SessionFile, DecodingFailsAsAWholeOnMissingKeysOrWrongTypes) {
    // The object is left open on purpose: each case appends further keys, or just the closing
    // brace, so only the appended part differs from a valid entry.
    const char* base = R"({"language":"text","locked":false,"ranges":[[0,0]],"main":0,"top":0,"folds":[])";
    struct Case { QByteArray json; bool ok; };
    // A null path counts as an absent one, while a path of 7 is an error. One bad or missing key,
    // such as the absent folds in the third case, makes the whole decoding yield nothing rather
    // than a shortened list.
    const std::vector<Case> cases{
        {QByteArray(R"({"documents":[)") + base + "}]}", true},
        {QByteArray(R"({"documents":[)") + base + R"(,"path":null}]})", true},
        {R"({"documents":[{"language":"text","locked":false,"ranges":[],"main":0,"top":0}]})", false},
        {QByteArray(R"({"documents":[)") + base + R"(,"path":7}]})", false},
        {QByteArray(R"({"documents":[)") + base + R"(,"encoding":-4}]})", false},
        {QByteArray(R"({"documents":[)") + base + R"(}],"current":"0"})", false},
        {R"({"documents":[{"language":"text","locked":"no","ranges":[],"main":0,"top":0,"folds":[]}]})", false},
        {R"({"documents":[{"language":"text","locked":false,"ranges":[[1e300]],"main":0,"top":0,"folds":[]}]})", false},
        {R"({"documents":[{"language":"text","locked":false,"ranges":[[1.5]],"main":0,"top":0,"folds":[]}]})", false},
        {R"({"current":0})", false},
        {R"([])", false},
        {"{\"documents\":[", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(Session::decode(c.json).has_value(), c.ok) << c.json.toStdString();
}

TEST_F(SessionFile, WriteKeepsExactlyTheNamedUnsavedFilesInAPrivateFolder) {
    Session::Contents contents;
    Session::Entry e = sampleEntry();
    contents.documents << e;
    // Only ABC.txt is named by an entry. OLD.txt is handed over as well but must not be on disk
    // afterwards.
    Session::write(contents, {{"ABC.txt", QStringLiteral("caf\u00E9\nline")}, {"OLD.txt", "gone"}});
    const QString unsaved = Session::folder() + "/Unsaved";
    EXPECT_EQ(QDir(unsaved).entryList(QDir::Files), QStringList{"ABC.txt"});
    EXPECT_EQ(Session::readUnsaved("ABC.txt"), QStringLiteral("caf\u00E9\nline"));
    EXPECT_EQ(QFileInfo(Session::folder()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    EXPECT_EQ(Session::read(), contents);

    // Empty contents are a valid session: the write removes ABC.txt, and the read yields an empty
    // value, not a missing one.
    Session::write({}, {});
    EXPECT_TRUE(QDir(unsaved).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(Session::read(), Session::Contents{});
}

TEST_F(SessionFile, UnsavedTextComesBackUnitForUnitInPrivateFiles) {
    // Builds the string from raw UTF-16 units with an explicit length. No decoder can replace a
    // lone surrogate, and a zero unit does not end the text.
    auto units = [](std::initializer_list<char16_t> list) {
        return QString(reinterpret_cast<const QChar*>(std::data(list)), qsizetype(list.size()));
    };
    struct Case {
        const char* name;
        QString text;
    };
    // Lone surrogates have no valid UTF-8 form, and a leading U+FEFF is easily dropped as a byte
    // order mark. The last text is three ordinary characters whose numbers, ED A0 80, are the
    // bytes a naive encoder would write for the surrogate D800; it must not come back as one.
    const std::vector<Case> cases = {
        {"plain", QStringLiteral("caf\u00E9\nline")},
        {"leading mark", units({0xFEFF, u'a'})},
        {"two leading marks", units({0xFEFF, 0xFEFF})},
        {"lone high surrogate", units({u'a', 0xD800, u'b'})},
        {"lone low surrogate first", units({0xDC00, u'x'})},
        {"reversed pair", units({0xDC00, 0xD83D})},
        {"pair next to a lone one", units({0xD83D, 0xDE00, 0xDE00, 0xD800})},
        {"NUL and separators", units({0, 0x2028, 0x2029, 0})},
        {"bytes that look like a surrogate form", QStringLiteral("\u00ED\u00A0\u0080")},
    };
    Session::Contents contents;
    QMap<QString, QString> texts;
    for (size_t i = 0; i < cases.size(); ++i) {
        Session::Entry e = sampleEntry();
        e.unsaved = QStringLiteral("T%1.txt").arg(i);
        contents.documents << e;
        // The map key has to equal the entry's unsaved name, here T0.txt to T8.txt, or the text
        // would belong to no entry.
        texts.insert(*e.unsaved, cases[i].text);
    }
    Session::write(contents, texts);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const auto back = Session::readUnsaved(QStringLiteral("T%1.txt").arg(i));
        ASSERT_TRUE(back.has_value());
        EXPECT_TRUE(*back == cases[i].text) << back->size() << " units instead of " << cases[i].text.size();
    }
    // The mask drops the file type and keeps the permission and special bits. A failed stat gives
    // -1, so a missing file cannot pass for one with mode 0600.
    auto mode = [](const QString& path) {
        struct stat info {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
    };
    EXPECT_EQ(mode(Session::folder() + "/session.json"), 0600);
    EXPECT_EQ(mode(Session::folder() + "/Unsaved/T0.txt"), 0600);
    // A file an older version left readable by others becomes private too.
    ::chmod(QFile::encodeName(Session::folder() + "/session.json").constData(), 0644);
    // Contents and texts are the same as before, so the mode has to be tightened even when there
    // is nothing new to store.
    Session::write(contents, texts);
    EXPECT_EQ(mode(Session::folder() + "/session.json"), 0600);
}

TEST_F(SessionFile, HostileUnsavedNamesNeverLeaveTheFolder) {
    // This file sits one level above Unsaved, exactly where the name ../secret.txt leads from
    // there.
    QFile outside(dir.filePath("Session/secret.txt"));
    QDir().mkpath(dir.filePath("Session/Unsaved"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write("do not touch");
    outside.close();
    for (const QString& name : {QStringLiteral("../secret.txt"), QStringLiteral(".."), QStringLiteral("a/b"),
                                QStringLiteral(""), QStringLiteral("/etc/passwd")}) {
        EXPECT_FALSE(Session::isSafeUnsavedName(name)) << name.toStdString();
        EXPECT_FALSE(Session::readUnsaved(name).has_value()) << name.toStdString();
    }
    Session::Contents contents;
    Session::Entry e = sampleEntry();
    e.unsaved = "../secret.txt";
    contents.documents << e;
    // Here both the entry and the map use the escaping name, so the write itself has to refuse it;
    // the name check above is not called by the test.
    Session::write(contents, {{"../secret.txt", "overwritten"}});
    outside.open(QIODevice::ReadOnly);
    EXPECT_EQ(outside.readAll(), "do not touch");
}

}  // namespace
}  // namespace qwed
