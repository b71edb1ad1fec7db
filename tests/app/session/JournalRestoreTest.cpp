// The edit journal through the real page: what was typed since the last
// session write comes back after the editor ends without one (as after a
// kill), a journal that no longer matches its file is ignored, and the
// session write rewrites only the texts that changed.
#include "WindowTestSupport.h"

#include "session/EditJournal.h"
#include "writing/WriteQueue.h"

#include <QFileInfo>
#include <sys/stat.h>

namespace qwed::test {
namespace {

class JournalRestore : public SessionWindowTest {
protected:
    // Every edit in its journal and on disk, as it is a journal interval later.
    void journalled() {
        page(QStringLiteral("whenJournalled"));
        QCoro::waitFor(controller->finishWrites());
    }
    // The editor ends without writing anything more, and starts again.
    void killAndRelaunch() {
        controller.reset();
        controller = std::make_unique<MainWindowController>(QStringLiteral(QWED_EDITOR_DIR), router.get());
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller->bridge()->isReady(); }, 20000));
        QCoro::waitFor(controller->restoreSession(true));
    }
    TextDocument* withPath(const QString& path) {
        for (TextDocument* doc : controller->documents())
            if (doc->hasFile() && doc->filePath() == path) return doc;
        return nullptr;
    }
    TextDocument* untitled() {
        for (TextDocument* doc : controller->documents())
            if (!doc->hasFile()) return doc;
        return nullptr;
    }
    QString unsavedPath(TextDocument* doc) { return dir.filePath("Session/Unsaved/") + doc->sessionName; }
};

struct Moment {
    const char* name;
    bool sessionWrittenBetween;  // a session write stored part of the typing first
};

class TypingAfterTheLastSessionWrite : public JournalRestore, public ::testing::WithParamInterface<Moment> {};

TEST_P(TypingAfterTheLastSessionWrite, ComesBackAfterAKill) {
    const QString path = writeFile("notes.txt", "first line\r\nsecond line\r\n");
    TextDocument* file = openPath(path);
    TextDocument* fresh = controller->newUntitled();
    typeInto(file, 0, "typed ");
    typeInto(fresh, 0, QStringLiteral("a ") + QChar(0xD83D) + QChar(0xDE00) + QChar(0xD800));
    if (GetParam().sessionWrittenBetween) {
        journalled();
        QCoro::waitFor(controller->saveSession(true));
    }
    typeInto(file, 6, "more ");
    typeInto(fresh, 2, "b ");
    journalled();

    killAndRelaunch();
    TextDocument* back = withPath(path);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(pageText(back), "typed more first line\nsecond line\n");
    EXPECT_TRUE(back->textDirty);
    ASSERT_NE(untitled(), nullptr);
    EXPECT_EQ(pageText(untitled()), QStringLiteral("a b ") + QChar(0xD83D) + QChar(0xDE00) + QChar(0xD800));
}

INSTANTIATE_TEST_SUITE_P(JournalRestore, TypingAfterTheLastSessionWrite,
                         ::testing::Values(Moment{"NoSessionWrite", false}, Moment{"SessionWrittenBetween", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(JournalRestore, AJournalThatNoLongerMatchesItsBaseIsIgnoredAndTheBaseKept) {
    const QString path = writeFile("notes.txt", "as it was\n");
    TextDocument* file = openPath(path);
    TextDocument* fresh = controller->newUntitled();
    typeInto(fresh, 0, "stored");
    journalled();
    QCoro::waitFor(controller->saveSession(true));
    const QString freshUnsaved = unsavedPath(fresh);
    typeInto(file, 0, "typed ");
    typeInto(fresh, 6, " and typed");
    journalled();
    controller.reset();
    // While the editor is not running the file and the Unsaved file change.
    writeFile("notes.txt", "rewritten elsewhere\n");
    {
        QFile unsaved(freshUnsaved);
        ASSERT_TRUE(unsaved.open(QIODevice::WriteOnly | QIODevice::Truncate));
        unsaved.write("changed too");
    }
    controller = std::make_unique<MainWindowController>(QStringLiteral(QWED_EDITOR_DIR), router.get());
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->bridge()->isReady(); }, 20000));
    QCoro::waitFor(controller->restoreSession(true));
    // Not the edits replayed over the wrong texts: the texts as they are now.
    TextDocument* back = withPath(path);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(pageText(back), "rewritten elsewhere\n");
    EXPECT_FALSE(back->textDirty);
    ASSERT_NE(untitled(), nullptr);
    EXPECT_EQ(pageText(untitled()), "changed too");
    EXPECT_EQ(controller->documents().size(), 2);
}

TEST_F(JournalRestore, ASessionWriteRewritesOnlyTheTextsThatChanged) {
    TextDocument* one = controller->newUntitled();
    TextDocument* two = controller->newUntitled();
    typeInto(one, 0, "one");
    typeInto(two, 0, "two");
    journalled();
    QCoro::waitFor(controller->saveSession(true));
    auto inode = [](const QString& p) {
        struct stat st {};
        return ::stat(QFile::encodeName(p).constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    const ino_t oneBefore = inode(unsavedPath(one));
    const ino_t twoBefore = inode(unsavedPath(two));
    ASSERT_NE(oneBefore, ino_t(0));
    ASSERT_NE(twoBefore, ino_t(0));

    typeInto(two, 3, " more");
    journalled();
    QCoro::waitFor(controller->saveSession(true));
    // Each write replaces the file (a new inode); the unchanged one stays as it was.
    EXPECT_EQ(inode(unsavedPath(one)), oneBefore);
    EXPECT_NE(inode(unsavedPath(two)), twoBefore);

    killAndRelaunch();
    QStringList texts;
    for (TextDocument* doc : controller->documents()) texts << pageText(doc);
    texts.sort();
    EXPECT_EQ(texts, (QStringList{"one", "two more"}));
}

TEST_F(JournalRestore, ClosingADocumentOrClearingTheSessionTakesItsEditsAway) {
    TextDocument* closed = controller->newUntitled();
    TextDocument* kept = controller->newUntitled();
    typeInto(closed, 0, "thrown away");
    typeInto(kept, 0, "kept until cleared");
    journalled();
    const QString closedName = closed->sessionName;
    controller->remove(closed, false);
    journalled();
    EXPECT_FALSE(QFileInfo::exists(EditJournal::pathFor(closedName)));
    EXPECT_TRUE(QFileInfo::exists(EditJournal::pathFor(kept->sessionName)));
    QCoro::waitFor(controller->clearSession());
    journalled();
    killAndRelaunch();
    for (TextDocument* doc : controller->documents()) EXPECT_EQ(pageText(doc), "") << doc->displayName().toStdString();
}

}  // namespace
}  // namespace qwed::test
