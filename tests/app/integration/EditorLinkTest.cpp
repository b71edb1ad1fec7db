/*
 * Checks the path of a qwtexteditor link from its text to an open document. Parsing is tested
 * alone first, then the rules under which a piped file is read and deleted, and last the two
 * together in a running editor. The editor tests build links with link(), pass them to handle()
 * and ask the editor through its bridge for text and caret. The bridge must be ready before a link
 * is sent, so SetUp waits for it.
 */
#include "ScriptedPrompter.h"
#include "documents/TextDocument.h"
#include "integration/EditorLink.h"
#include "integration/LinkRequest.h"
#include "shell/AppDelegate.h"
#include "window/MainWindowController.h"
#include "bridge/EditorBridge.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qwed {
namespace {

TEST(LinkRequest, ParametersAndLines) {
    struct Case {
        const char* name;
        const char* link;
        LinkRequest::Kind kind;
        QString path;
        std::optional<int> line;
    };
    using K = LinkRequest::Kind;
    // A line that can't be read never spoils the request: 99999999999 doesn't fit an int, so the
    // line is left out and the path kept. The text %2B5 decodes to +5 and gives 5, while -3 passes
    // through unchanged. A missing or relative path gives kind none with both other fields empty.
    // In "no host" the word open is the URL's path, as there is no // before it.
    const Case cases[] = {
        {"open with a line", "qwtexteditor://open?path=/tmp/a.txt&line=12", K::open, "/tmp/a.txt", 12},
        {"a plus sign", "qwtexteditor://open?path=/tmp/a.txt&line=%2B5", K::open, "/tmp/a.txt", 5},
        {"letters are no line", "qwtexteditor://open?path=/tmp/a.txt&line=abc", K::open, "/tmp/a.txt", {}},
        {"empty line", "qwtexteditor://open?path=/tmp/a.txt&line=", K::open, "/tmp/a.txt", {}},
        {"overflowing line", "qwtexteditor://open?path=/tmp/a&line=99999999999", K::open, "/tmp/a", {}},
        {"negative line", "qwtexteditor://open?path=/tmp/a&line=-3", K::open, "/tmp/a", -3},
        {"two paths: the first", "qwtexteditor://open?path=/tmp/one&path=/tmp/two", K::open, "/tmp/one", {}},
        {"percent-decoded path", "qwtexteditor://open?path=/tmp/a%20b%26c.txt", K::open, "/tmp/a b&c.txt", {}},
        {"missing path", "qwtexteditor://open", K::none, {}, {}},
        {"path without a value", "qwtexteditor://open?path&line=3", K::none, {}, {}},
        {"relative path", "qwtexteditor://open?path=notes.txt", K::none, {}, {}},
        {"new without a file", "qwtexteditor://new", K::none, {}, {}},
        {"unknown host", "qwtexteditor://delete?path=/tmp/a", K::none, {}, {}},
        {"no host", "qwtexteditor:open?path=/tmp/a", K::none, {}, {}},
        {"another scheme", "http://open?path=/tmp/a", K::none, {}, {}},
        {"selection", "qwtexteditor://selection", K::newFromSelection, {}, {}},
    };
    for (const Case& c : cases) {
        const LinkRequest request = parseLink(QUrl(QString::fromUtf8(c.link)));
        EXPECT_EQ(request.kind, c.kind) << c.name;
        EXPECT_EQ(request.path, c.path) << c.name;
        EXPECT_EQ(request.line, c.line) << c.name;
    }
}

// Keeps two folders apart: pipes is the one handed to takePipedFile() as allowed, home stands for
// a place it must not touch.
class PipedFile : public ::testing::Test {
protected:
    // The default content is 6 bytes long, a size one test uses to see that a file was left whole.
    QString write(const QString& folder, const QString& name, const QByteArray& bytes = "piped\n") {
        const QString path = folder + u'/' + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    QTemporaryDir pipes, home;
};

TEST_F(PipedFile, OnlyOurOwnRegularQwedFilesInTheFolderAreTakenOver) {
    const QStringList folders{pipes.path()};
    const QString good = write(pipes.path(), "qwed-1234.txt");
    // One call both returns the bytes and deletes the file, so a second call for the same path
    // would find nothing.
    EXPECT_EQ(takePipedFile(good, folders), QByteArray("piped\n"));
    EXPECT_FALSE(QFileInfo::exists(good)) << "taken over means deleted";

    struct Refused {
        const char* name;
        QString path;
    };
    const QString notQwed = write(pipes.path(), "notes.txt");
    const QString outside = write(home.path(), "qwed-home.txt");
    const QString secret = write(home.path(), "secret.txt");
    const QString link = pipes.filePath("qwed-link");
    QFile::link(secret, link);
    // A hard link looks like a regular file in the right folder with the right name and owner.
    // What sets it apart is its link count, which is 2 here.
    const QString hardLink = pipes.filePath("qwed-hard");
    ::link(QFile::encodeName(secret).constData(), QFile::encodeName(hardLink).constData());
    QDir(pipes.path()).mkdir("qwed-folder");
    // A folder link in the way: the path resolves outside.
    QFile::link(home.path(), pipes.filePath("elsewhere"));
    const QString throughLink = pipes.filePath("elsewhere/qwed-home.txt");
    const Refused cases[] = {
        {"name not starting with qwed", notQwed},
        {"outside the folder", outside},
        {"a symbolic link", link},
        {"a second name of another file", hardLink},
        {"a folder", pipes.filePath("qwed-folder")},
        {"through a folder link", throughLink},
        {"relative", QStringLiteral("qwed-1234.txt")},
        {"missing", pipes.filePath("qwed-gone")},
    };
    for (const Refused& c : cases) EXPECT_EQ(takePipedFile(c.path, folders), std::nullopt) << c.name;
    // exists() follows links, so the second test accepts the symbolic link for its own sake.
    for (const QString& kept : {notQwed, outside, secret, link})
        EXPECT_TRUE(QFileInfo::exists(kept) || QFileInfo(kept).isSymLink()) << kept.toStdString();
    // Still "piped\n", so neither link let the file be emptied.
    EXPECT_EQ(QFile(secret).size(), 6);
}

TEST_F(PipedFile, AnotherOwnersFileIsLeftAlone) {
    if (::getuid() != 0) GTEST_SKIP() << "giving a file away needs root";
    const QString theirs = write(pipes.path(), "qwed-theirs");
    ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
    // Name, folder and file type are all acceptable here, which leaves the owner as the one reason
    // to refuse.
    EXPECT_EQ(takePipedFile(theirs, {pipes.path()}), std::nullopt);
    EXPECT_TRUE(QFileInfo::exists(theirs));
}

// The links run in a real editor.
class EditorLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        app = std::make_unique<AppDelegate>(QStringLiteral(QWED_EDITOR_DIR));
        // The editor loads asynchronously, and qWaitFor keeps events going meanwhile; a plain
        // sleep would stop it from getting ready.
        ASSERT_TRUE(QTest::qWaitFor([&] { return app->mainWindow()->bridge()->isReady(); }, 20000));
    }
    void TearDown() override {
        app.reset();
    }
    void handle(const QString& link) { QCoro::waitFor(EditorLink::handle(QUrl(link), app.get())); }
    QList<TextDocument*> documents() { return app->mainWindow()->documents(); }
    // A request without an answer reads as an empty string, so expecting non-empty text also
    // checks that the editor replied.
    QString text(TextDocument* doc) {
        const auto value = QCoro::waitFor(app->mainWindow()->bridge()->requestWith("text", {doc->id}));
        return value ? value->toString() : QString();
    }
    // Reads the first number of the first selection range, an offset in the text. The result is -1
    // when there is no answer or no number, which no real offset equals.
    int caret(TextDocument* doc) {
        const auto state = QCoro::waitFor(app->mainWindow()->bridge()->requestWith("sessionState", {doc->id}));
        return state ? state->toObject().value("ranges").toArray().at(0).toArray().at(0).toInt(-1) : -1;
    }
    static QString link(const QString& host, const QList<QPair<QString, QString>>& items) {
        QUrl url;
        url.setScheme("qwtexteditor");
        url.setHost(host);
        QUrlQuery query;
        // Values are encoded before they are added, so an & inside one can't start a new parameter
        // and "+2" travels as %2B2.
        for (const auto& item : items) query.addQueryItem(item.first, QUrl::toPercentEncoding(item.second));
        url.setQuery(query);
        return url.toString(QUrl::FullyEncoded);
    }

    QTemporaryDir dir;
    test::ScriptedPrompter prompter;
    std::unique_ptr<AppDelegate> app;
};

TEST_F(EditorLinkTest, OpenGoesToTheLineWhenThereIsOne) {
    const QString path = dir.filePath("lines.txt");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("a\nb\nc\nd\ne\nf\n");
    }
    handle(link("open", {{"path", path}, {"line", "4"}}));
    ASSERT_EQ(documents().size(), 1);
    TextDocument* doc = documents().first();
    EXPECT_EQ(doc->filePath(), path);
    // The caret can move after handle() has returned, so it is polled for up to five seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return caret(doc) == 6; }, 5000)) << caret(doc);
    handle(link("open", {{"path", path}, {"line", "+2"}}));
    EXPECT_EQ(documents().size(), 1) << "the open document is selected again";
    EXPECT_TRUE(QTest::qWaitFor([&] { return caret(doc) == 2; }, 5000)) << caret(doc);
    handle(link("open", {{"path", path}, {"line", "abc"}}));
    // Nothing signals that a move did not happen, so a late one gets a short time to show itself.
    QTest::qWait(100);
    EXPECT_EQ(caret(doc), 2) << "no line, no move";
}

TEST_F(EditorLinkTest, NewTakesOverTheQwedFileAndDecodesItLikeAnyFile) {
    // The file must lie in the temporary folder itself with a name starting with qwed; the process
    // id keeps runs side by side apart.
    const QString path = QDir::temp().filePath(QStringLiteral("qwed-linktest-%1.txt").arg(::getpid()));
    {
        // The inner block closes the file, so its bytes are on disk before the link is handled.
        // Lengths are given explicitly since the zero bytes would end a plain C string.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // UTF-16 LE with its byte order mark: "héllo\n"
        file.write(QByteArray("\xff\xfe", 2) + QByteArray("h\0\xe9\0l\0l\0o\0\n\0", 12));
    }
    handle(link("new", {{"file", path}}));
    ASSERT_EQ(documents().size(), 1);
    // The text was taken over and its file deleted, so the document must not point to a path.
    EXPECT_FALSE(documents().first()->hasFile());
    EXPECT_EQ(text(documents().first()), QString::fromUtf8("héllo\n"));
    EXPECT_FALSE(QFileInfo::exists(path));

    const QString notes = QDir::temp().filePath(QStringLiteral("notes-linktest-%1.txt").arg(::getpid()));
    // Right name, wrong folder, while notes has the right folder and the wrong name; each breaks a
    // single rule.
    const QString inHome = dir.filePath("qwed-home.txt");
    for (const QString& refused : {notes, inHome}) {
        QFile file(refused);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("stay\n");
        file.close();
        handle(link("new", {{"file", refused}}));
        EXPECT_EQ(documents().size(), 1) << refused.toStdString();
        EXPECT_TRUE(QFileInfo::exists(refused)) << refused.toStdString();
    }
    // This one lies outside dir and would otherwise be left behind; the other goes with the
    // temporary folder.
    QFile::remove(notes);
}

TEST_F(EditorLinkTest, SelectionMakesADocumentOrSaysThereIsNoText) {
    QGuiApplication::clipboard()->setText(QStringLiteral("from the clipboard"));
    handle("qwtexteditor://selection");
    ASSERT_EQ(documents().size(), 1);
    EXPECT_EQ(text(documents().first()), "from the clipboard");
    QGuiApplication::clipboard()->clear();
    handle("qwtexteditor://selection");
    // An empty clipboard must add no document; the user gets a notice, which the prompter records.
    EXPECT_EQ(documents().size(), 1);
    ASSERT_FALSE(prompter.notices.empty());
    EXPECT_EQ(prompter.notices.back().message, "No text was selected.");
}

}  // namespace
}  // namespace qwed
