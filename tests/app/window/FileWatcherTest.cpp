// Files changed on disk while the editor runs are noticed as they change,
// without waiting for the editor to be activated again.
#include "WindowTestSupport.h"
#include "window/FileWatcher.h"

#include <QSaveFile>
#include <QTemporaryDir>
#include <sys/time.h>

namespace qwed::test {
namespace {

// A date `seconds` from now: every change of a step is strictly later than
// the one before, whatever the clock's resolution.
void dateFile(const QString& path, int seconds) {
    struct timeval times[2] = {};
    gettimeofday(&times[0], nullptr);
    times[0].tv_sec += seconds;
    times[1] = times[0];
    utimes(QFile::encodeName(path).constData(), times);
}

// As editors and tools save: a new file beside it, renamed over it.
void replaceByRename(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    ASSERT_TRUE(file.commit());
}

void writeInPlace(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

using FileWatching = WindowTest;

TEST_F(FileWatching, ChangesOnDiskReloadAtOnceAndRenamedFilesAreFollowed) {
    const QString path = writeFile("watched.txt", "first\n");
    dateFile(path, -100);
    TextDocument* doc = openPath(path);
    ASSERT_NE(doc, nullptr);
    struct Step {
        const char* name;
        std::function<void()> change;
        QString expected;
    };
    const std::vector<Step> steps = {
        {"written in place", [&] { writeInPlace(path, "second\n"); }, "second\n"},
        {"replaced by a rename", [&] { replaceByRename(path, "third\n"); }, "third\n"},
        {"replaced again: the new file is the one watched", [&] { replaceByRename(path, "fourth\r\n"); }, "fourth\n"},
        {"removed and made again", [&] {
             QFile::remove(path);
             writeInPlace(path, "fifth\n");
         }, "fifth\n"},
    };
    int seconds = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        dateFile(path, ++seconds);
        ASSERT_TRUE(QTest::qWaitFor([&] { return pageText(doc) == step.expected; }, 10000)) << pageText(doc).toStdString();
        EXPECT_FALSE(doc->textDirty);
    }
    EXPECT_EQ(doc->lineEnding, LineEnding::lf);
    EXPECT_TRUE(prompter.alerts.empty());
}

// With unsaved edits the question comes at once, once for a burst of writes.
TEST_F(FileWatching, AnUnsavedDocumentIsAskedAboutOnce) {
    const QString path = writeFile("mine.txt", "mine\n");
    dateFile(path, -100);
    TextDocument* doc = openPath(path);
    typeInto(doc, 0, "edited ");
    ASSERT_TRUE(QTest::qWaitFor([&] { return doc->textDirty; }, 5000));
    prompter.alertAnswers = {0};  // Keep My Changes
    for (int k = 0; k < 20; ++k) writeInPlace(path, QByteArray("theirs ") + QByteArray::number(k) + "\n");
    dateFile(path, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !prompter.alerts.empty(); }, 10000));
    EXPECT_EQ(prompter.alerts[0].message, QStringLiteral("\u201Cmine.txt\u201D was changed by another application."));
    // A round trip to the page lets anything still queued run.
    EXPECT_EQ(pageText(doc), "edited mine\n");
    EXPECT_EQ(prompter.alerts.size(), 1u);
}

// The unit alone: the files and folders it watches follow the list, one
// call for a burst of notifications, and a file that comes back is watched
// again.
TEST(FileWatcher, FollowsTheListAndCoalesces) {
    QTemporaryDir dir;
    const QString a = dir.filePath("a.txt"), b = dir.filePath("b.txt");
    for (const QString& path : {a, b}) writeInPlace(path, "x");
    QStringList files{a};
    int changes = 0;
    FileWatcher watcher([&] { return files; }, [&] { ++changes; });
    watcher.refresh();
    EXPECT_EQ(watcher.watchedFiles(), QStringList{a});
    EXPECT_EQ(watcher.watchedFolders(), QStringList{dir.path()});

    for (int k = 0; k < 20; ++k) writeInPlace(a, QByteArray::number(k));
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes > 0; }, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, 1);

    QFile::remove(a);
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.watchedFiles().isEmpty(); }, 5000));
    writeInPlace(a, "back");
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.watchedFiles() == QStringList{a}; }, 5000));

    files = {b};
    watcher.refresh();
    EXPECT_EQ(watcher.watchedFiles(), QStringList{b});
    files.clear();
    watcher.refresh();
    EXPECT_TRUE(watcher.watchedFiles().isEmpty());
    EXPECT_TRUE(watcher.watchedFolders().isEmpty());
}

}  // namespace
}  // namespace qwed::test
