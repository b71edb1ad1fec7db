#include "WindowTestSupport.h"

#include "bridge/PageLimits.h"
#include "sidebar/SidebarView.h"
#include "window/FileReads.h"
#include "window/StatusBarView.h"

#include <QThreadPool>

#include <QListWidget>
#include <QMainWindow>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <fcntl.h>
#include <future>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qwed::test {
namespace {

using DocumentList = WindowTest;

TEST_F(DocumentList, OpeningTwiceOrThroughALinkGivesOneDocument) {
    const QString path = writeFile("a.txt", "alpha\n");
    ASSERT_TRUE(QFile::link(path, dir.filePath("link.txt")));
    TextDocument* first = openPath(path);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(openPath(path), first);
    EXPECT_EQ(openPath(dir.filePath("link.txt")), first);
    EXPECT_EQ(openPath(dir.path() + "/./sub/../a.txt"), first);
    EXPECT_EQ(controller->documents().size(), 1);
    EXPECT_EQ(pageText(first), "alpha\n");
}

TEST_F(DocumentList, OpeningsThatOverlapGiveOneDocument) {
    // Files are read on a worker thread; a second request for the same file
    // (here also through a link) arrives while the first is still reading.
    const QString path = writeFile("a.txt", "alpha\n");
    ASSERT_TRUE(QFile::link(path, dir.filePath("link.txt")));
    const QString other = writeFile("b.txt", "beta\n");
    QCoro::Task<TextDocument*> first = controller->open(QUrl::fromLocalFile(path));
    QCoro::Task<TextDocument*> second = controller->open(QUrl::fromLocalFile(dir.filePath("link.txt")));
    QCoro::Task<TextDocument*> third = controller->open(QUrl::fromLocalFile(other));
    TextDocument* a = QCoro::waitFor(std::move(first));
    TextDocument* again = QCoro::waitFor(std::move(second));
    TextDocument* b = QCoro::waitFor(std::move(third));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(again, a);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(controller->documents().size(), 2);
    EXPECT_EQ(pageText(a), "alpha\n");
    EXPECT_EQ(pageText(b), "beta\n");
}

TEST_F(DocumentList, ALaunchReadIsTakenOverAndALaterChangeStillCounts) {
    const QString path = writeFile("notes.txt", "as read at launch\n");
    FileReads::startLaunchReads({QUrl::fromLocalFile(path)});
    QThreadPool::globalInstance()->waitForDone();
    // Changed by another program after the launch read it.
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("changed since\n");
        // Written out first: a write after the time is set would set it again.
        ASSERT_TRUE(file.flush());
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(10), QFileDevice::FileModificationTime));
    }
    TextDocument* doc = openPath(path);
    FileReads::forgetLaunchReads();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(pageText(doc), "as read at launch\n");
    // The document knows the file as it was read, so the change is noticed.
    controller->checkForExternalChanges();
    EXPECT_TRUE(QTest::qWaitFor([&] { return pageText(doc) == "changed since\n"; }, 10000));
    EXPECT_FALSE(doc->isDirty());
}

TEST_F(DocumentList, MissingFilesAndFoldersOpenNothingSilently) {
    EXPECT_EQ(openPath(dir.filePath("missing.txt")), nullptr);
    EXPECT_EQ(openPath(dir.path()), nullptr);
    EXPECT_TRUE(prompter.alerts.empty());
    EXPECT_TRUE(controller->documents().isEmpty());
}

struct BinaryCase {
    const char* name;
    QByteArray bytes;
    bool asks;
};

TEST_F(DocumentList, BinaryGuardAsksOnlyForZeroBytesInTheHead) {
    QByteArray late(10000, 'x');
    late[9000] = '\0';
    QByteArray early(10000, 'x');
    early[10] = '\0';
    const std::vector<BinaryCase> cases{
        {"late.txt", late, false},
        {"early.bin", early, true},
        {"utf16.txt", QByteArray("\xFF\xFEh\0i\0", 6), false},
        {"utf16be.txt", QByteArray("\xFE\xFF\0h\0i", 6), false},
        {"utf8bom.txt", QByteArray("\xEF\xBB\xBFh\0i", 6), true},
    };
    for (const BinaryCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeFile(c.name, c.bytes);
        prompter.alerts.clear();
        prompter.alertAnswers = {0};  // "Cancel"
        TextDocument* doc = openPath(path);
        EXPECT_EQ(prompter.alerts.size(), c.asks ? 1u : 0u);
        EXPECT_EQ(doc == nullptr, c.asks);
    }
    const QString path = dir.filePath("early.bin");
    prompter.alerts.clear();
    prompter.alertAnswers = {1};  // "Open Anyway"
    TextDocument* doc = openPath(path);
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(prompter.alerts.size(), 1u);
    EXPECT_EQ(prompter.alerts[0].message, QStringLiteral("\u201Cearly.bin\u201D doesn't look like a text file."));
    EXPECT_EQ(prompter.alerts[0].informativeText,
              "It contains binary data. Opening and saving it here may damage it.");
    EXPECT_EQ(prompter.alerts[0].buttons, (QStringList{"Cancel", "Open Anyway"}));
}

TEST_F(DocumentList, ATextTooLongForThePageIsRefusedWithItsReason) {
    // The page's own limit is half a gigabyte; the refusal is the same at any limit.
    struct Limit {
        qsizetype saved = PageLimits::longestText;
        Limit() { PageLimits::longestText = 8; }
        ~Limit() { PageLimits::longestText = saved; }
    } limit;
    // Counted in decoded characters, not bytes: eight letters in UTF-16 are 18 bytes.
    TextDocument* fits = openPath(writeFile("fits.txt", QByteArray("\xFF\xFE" "a\0b\0c\0d\0e\0f\0g\0h\0", 18)));
    ASSERT_NE(fits, nullptr);
    EXPECT_EQ(pageText(fits), "abcdefgh");
    EXPECT_TRUE(prompter.alerts.empty());

    EXPECT_EQ(openPath(writeFile("long.txt", "abcdefghi")), nullptr);
    ASSERT_EQ(prompter.alerts.size(), 1u);
    EXPECT_EQ(prompter.alerts[0].message, QStringLiteral("The file \u201Clong.txt\u201D couldn\u2019t be opened."));
    EXPECT_EQ(prompter.alerts[0].informativeText, "It has 9 characters; the editor holds at most 8.");
    EXPECT_EQ(controller->documents().size(), 1);
}

// Refused before any byte is read: no binary-file question for a file of
// zeros, and an 8 GiB sparse file costs no memory.
TEST_F(DocumentList, AFileTooLargeForAnyEncodingIsRefusedUnread) {
    {
        struct Limit {
            qsizetype saved = PageLimits::longestText;
            Limit() { PageLimits::longestText = 8; }
            ~Limit() { PageLimits::longestText = saved; }
        } limit;
        EXPECT_EQ(openPath(writeFile("zeros.bin", QByteArray(40, '\0'))), nullptr);
        ASSERT_EQ(prompter.alerts.size(), 1u);
        EXPECT_EQ(prompter.alerts[0].message, QStringLiteral("The file \u201Czeros.bin\u201D couldn\u2019t be opened."));
        EXPECT_EQ(prompter.alerts[0].informativeText, "It has at least 10 characters; the editor holds at most 8.");
    }
    // UTF-32 can take 8 bytes for one character (a CRLF); nothing else more than 4.
    EXPECT_EQ(FileReads::leastLength(64, std::string_view("\xFF\xFE\0\0", 4)), 8);
    EXPECT_EQ(FileReads::leastLength(64, std::string_view("\0\0\xFE\xFF", 4)), 8);
    EXPECT_EQ(FileReads::leastLength(64, std::string_view("\xFF\xFEa\0", 4)), 16);
    EXPECT_EQ(FileReads::leastLength(3, std::string_view("abc", 3)), 0);
    QFile sparse(dir.filePath("sparse.log"));
    ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
    ASSERT_TRUE(sparse.resize(qint64(8) << 30));
    sparse.close();
    EXPECT_EQ(openPath(sparse.fileName()), nullptr);
    ASSERT_EQ(prompter.alerts.size(), 2u);
    EXPECT_EQ(prompter.alerts[1].informativeText,
              QStringLiteral("It has at least %L1 characters; the editor holds at most %L2.")
                  .arg(qint64(2) << 30)
                  .arg(PageLimits::longestText));
}

// A name checked as a file and then swapped for a FIFO (or named a device)
// is refused at once: reading never waits for a writer that never comes.
TEST_F(DocumentList, ReadingANameThatIsNotARegularFileNeverBlocks) {
    const QString fifo = dir.filePath("swapped.txt");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString& path : {fifo, QStringLiteral("/dev/zero")}) {
        auto reading = std::async(std::launch::async, [path] { return FileReads::read(path); });
        const bool ended = reading.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        if (!ended) {
            // Let the stuck read go so the test can end.
            const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
        }
        ASSERT_TRUE(ended) << path.toStdString();
        const FileForOpening file = reading.get();
        EXPECT_EQ(file.error, QStringLiteral("It is not a regular file.")) << path.toStdString();
        EXPECT_TRUE(file.text.isEmpty());
    }
}

TEST_F(DocumentList, Utf16FileWithZeroBytesOpensWithItsText) {
    QByteArray bytes("\xFF\xFE", 2);
    for (QChar c : QStringLiteral("h\u00E9llo\r\nw\u00F6rld"))
        bytes.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    TextDocument* doc = openPath(writeFile("wide.txt", bytes));
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(pageText(doc), QStringLiteral("h\u00E9llo\nw\u00F6rld"));
    EXPECT_EQ(doc->encoding, TextEncoding(Encodings::utf16LittleEndian, true));
    EXPECT_EQ(doc->lineEnding, LineEnding::crlf);
    EXPECT_EQ(doc->language, Language::text);
    EXPECT_FALSE(doc->isLocked);
    EXPECT_TRUE(doc->fileDate.isValid());
}

// Root may write anything unless the file is immutable.
bool makeUnwritable(const QString& path) {
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    if (geteuid() != 0) return true;
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags |= FS_IMMUTABLE_FL;
    ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok && access(path.toLocal8Bit().constData(), W_OK) != 0;
}

void makeWritableAgain(const QString& path) {
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY);
    if (fd >= 0) {
        int flags = 0;
        if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        ::close(fd);
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TEST_F(DocumentList, ReadOnlyFileOpensLocked) {
    const QString path = writeFile("locked.py", "print(1)\n");
    if (!makeUnwritable(path)) GTEST_SKIP() << "cannot make a file unwritable for this user here";
    TextDocument* doc = openPath(path);
    makeWritableAgain(path);
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(doc->isLocked);
    EXPECT_EQ(doc->language, Language::python);
    EXPECT_EQ(controller->statusBar()->lockButton()->toolTip(), QStringLiteral("Locked \u2014 click to allow editing"));
}

TEST_F(DocumentList, UntitledNumberingAndThePristineReplacement) {
    TextDocument* first = controller->newUntitled();
    EXPECT_EQ(first->displayName(), "untitled text");
    TextDocument* file = openPath(writeFile("notes.md", "# hi\n"));
    ASSERT_EQ(controller->documents().size(), 1);
    EXPECT_EQ(controller->documents().first(), file);
    EXPECT_EQ(file->language, Language::markdown);
    TextDocument* second = controller->newUntitled();
    EXPECT_EQ(second->displayName(), "untitled text 2");
    EXPECT_EQ(controller->documents().size(), 2);
    // A new untitled document never replaces another one.
    controller->newUntitled();
    EXPECT_EQ(controller->documents().size(), 3);
}

TEST_F(DocumentList, AnUntitledDocumentWithTextIsKept) {
    TextDocument* untitled = controller->newUntitled();
    typeInto(untitled, 0, "draft");
    ASSERT_TRUE(QTest::qWaitFor([&] { return untitled->textDirty; }, 5000));
    openPath(writeFile("b.txt", "b"));
    EXPECT_EQ(controller->documents().size(), 2);
    EXPECT_EQ(controller->documents().first(), untitled);
}

TEST_F(DocumentList, RemovingSelectsTheRightNeighbourOrTheNewLast) {
    TextDocument* a = controller->newUntitled("a");
    TextDocument* b = controller->newUntitled("b");
    TextDocument* c = controller->newUntitled("c");
    TextDocument* d = controller->newUntitled("d");
    controller->select(b);
    controller->remove(b, true);
    EXPECT_EQ(controller->current(), c);
    controller->remove(d, true);
    EXPECT_EQ(controller->current(), c);
    controller->select(a);
    controller->remove(c, true);
    EXPECT_EQ(controller->current(), a);
    controller->remove(a, true);
    ASSERT_EQ(controller->documents().size(), 1);
    EXPECT_EQ(controller->documents().first()->displayName(), "untitled text 5");
    controller->remove(controller->documents().first(), false);
    EXPECT_TRUE(controller->documents().isEmpty());
    EXPECT_EQ(controller->current(), nullptr);
    EXPECT_EQ(controller->window()->windowTitle(), "Quillwen Text Editor");
}

TEST_F(DocumentList, OpenPanelStartsInTheCurrentFolderAndOpensInOrder) {
    const QString one = writeFile("one.txt", "1");
    const QString two = writeFile("two.js", "2");
    openPath(one);
    prompter.openAnswers = {{two, one}};
    QCoro::waitFor(controller->showOpenPanel());
    EXPECT_EQ(prompter.lastOpenFolder, dir.path());
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->documents().size() == 2; }, 5000));
    EXPECT_EQ(controller->documents().at(1)->language, Language::javascript);
    // The already open file is selected again, not opened twice.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->current() == controller->documents().at(0); }, 5000));
}

// Dragging a row puts its document there in the list, the sidebar and the
// session, which brings them back in that order.
using DocumentOrder = SessionWindowTest;

TEST_F(DocumentOrder, DraggingARowReordersTheDocumentsAndTheSession) {
    TextDocument* a = openPath(writeFile("a.txt", "a"));
    TextDocument* b = openPath(writeFile("b.txt", "b"));
    TextDocument* c = openPath(writeFile("c.txt", "c"));
    controller->select(b);
    controller->sidebar()->moveRow(2, 0);  // c before a
    EXPECT_EQ(controller->documents(), (QList<TextDocument*>{c, a, b}));
    QStringList rows;
    for (int row = 0; row < controller->sidebar()->list()->count(); ++row)
        rows << controller->sidebar()->list()->item(row)->text();
    EXPECT_EQ(rows, (QStringList{"c.txt", "a.txt", "b.txt"}));
    EXPECT_EQ(controller->current(), b) << "moving a row does not change the current document";
    EXPECT_TRUE(controller->sessionNeedsSaving);
    QCoro::waitFor(controller->saveSession(true));
    const auto contents = Session::read();
    ASSERT_TRUE(contents);
    QStringList stored;
    for (const Session::Entry& entry : contents->documents) stored << QFileInfo(entry.path.value_or("")).fileName();
    EXPECT_EQ(stored, (QStringList{"c.txt", "a.txt", "b.txt"}));
    EXPECT_EQ(contents->current, 2);
}

}  // namespace
}  // namespace qwed::test

namespace qwed::test {
namespace {

// Switching to a document whose text is still on its way shows that document
// (empty, "Loading…", not editable) at once, never the previous document's
// text under the new title; then its text.
TEST_F(DocumentList, ADocumentStillArrivingShowsAsLoadingNotAsThePreviousText) {
    const QString previous = QStringLiteral("the previous document\n");
    controller->newUntitled(previous);
    ASSERT_EQ(pageText(controller->current()), previous);
    QString large;
    for (int i = 0; large.size() < 24 * 1024 * 1024; ++i) large += QStringLiteral("line %1 of a long text arriving\n").arg(i);
    // What the page shows, read outside the calls to the page, which wait their turn behind the text.
    auto shown = [&] {
        QVariant result;
        bool done = false;
        controller->bridge()->webView()->page()->runJavaScript(
            "(() => { const v = qwedView(); return [v.state.doc.length, v.state.doc.sliceString(0, 40),"
            " v.contentDOM.contentEditable, v.dom.querySelector('.cm-placeholder')?.textContent || '']; })()",
            [&](const QVariant& value) {
                result = value;
                done = true;
            });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
        return result.toList();
    };
    TextDocument* arriving = controller->newUntitled(large);
    ASSERT_EQ(controller->current(), arriving);
    // Until the page learns of the switch it shows the previous text; from then on never again.
    QVariantList now = shown();
    while (now.value(1).toString() == previous) now = shown();
    // On a slow machine the whole text may be in before the first look; otherwise the
    // page shows an empty, locked "Loading…" view.
    if (now.value(0).toInt() != large.size()) {
        EXPECT_EQ(now.value(0).toInt(), 0) << now.value(1).toString().toStdString();
        EXPECT_EQ(now.value(2).toString(), "false");
        EXPECT_EQ(now.value(3).toString(), QStringLiteral("Loading…"));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] {
        now = shown();
        EXPECT_NE(now.value(1).toString(), previous);
        return now.value(0).toInt() == large.size();
    }, 60000));
    EXPECT_EQ(now.value(2).toString(), "true");
    EXPECT_EQ(pageText(arriving).size(), large.size());
}

}  // namespace
}  // namespace qwed::test
