// The document list: selection reporting, row contents, the context menu and
// dropping files, on a real widget shown on the offscreen platform.
#include "common/PlainText.h"
#include "documents/TextDocument.h"
#include "sidebar/SidebarView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace qwed {
namespace {

// Sets up a SidebarView over a list of documents the test controls. A test changes docs or a
// document's flags and then calls reload or refreshRow, since the view is not told of changes by
// itself.
class SidebarViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The view fetches the documents through this callback, so later changes to docs are what
        // its next call sees.
        view.documents = [this] { return docs; };
    }

    TextDocument* addFile(const QString& name) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("some text\n");
        file.close();
        // Documents with a file get the number 0; the number matters for the names of untitled
        // ones.
        return add(QUrl::fromLocalFile(path), 0);
    }
    // An empty URL makes the document untitled. The number becomes part of its name: 2 gives
    // "untitled text 2", while 0 gives plain "untitled text".
    TextDocument* addUntitled(int number) { return add(QUrl(), number); }
    TextDocument* add(const QUrl& url, int number) {
        // The documents are held by pointer, so the raw pointers in docs and in the tests stay
        // valid when the vector grows.
        owned.push_back(std::make_unique<TextDocument>(url, number, TextEncoding::utf8, LineEnding::lf, Language::text));
        docs.append(owned.back().get());
        return owned.back().get();
    }

    void show() {
        view.resize(240, 300);
        view.show();
        // Clicks and grabbed pixels need a window that is laid out and exposed, so tests using
        // them call this first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    QListWidget* list() { return view.list(); }
    int selectedRow() {
        const auto items = list()->selectedItems();
        // -1 stands for no selection, which the tests tell apart from row 0.
        return items.isEmpty() ? -1 : list()->row(items.first());
    }
    QStringList menuTexts(int row) {
        // The caller owns the returned menu. It is used without a null check, so contextMenuForRow
        // has to return a menu, if an empty one, even for a row that does not exist.
        std::unique_ptr<QMenu> menu(view.contextMenuForRow(row));
        QStringList texts;
        for (QAction* action : menu->actions()) texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return texts;
    }
    void trigger(int row, const QString& text) {
        std::unique_ptr<QMenu> menu(view.contextMenuForRow(row));
        for (QAction* action : menu->actions())
            if (action->text() == text) return action->trigger();
        // Reached only when no action has the text, so a misspelt or lacking item fails the test
        // instead of passing unnoticed.
        ADD_FAILURE() << "no menu item " << text.toStdString() << " for row " << row;
    }
    // Whether the row shows any of the orange of the unsaved-changes dot.
    bool rowShowsOrange(int row) {
        const QRect rect = list()->visualItemRect(list()->item(row));
        const QImage image = list()->viewport()->grab(rect).toImage();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // The bounds are wide enough for blended edge pixels: (240, 150, 40) counts as
                // orange, while white fails on blue and pure red on green.
                if (c.red() > 200 && c.green() > 100 && c.green() < 190 && c.blue() < 90) return true;
            }
        return false;
    }

    QTemporaryDir dir;
    // Keeps documents alive after a test takes them out of docs, so the view can be handed a valid
    // pointer that is no longer listed.
    std::vector<std::unique_ptr<TextDocument>> owned;
    QList<TextDocument*> docs;
    // Declared last and therefore destroyed first, while the documents it refers to still exist.
    SidebarView view;
};

TEST_F(SidebarViewTest, ReloadSelectsWithoutReportingAndClicksReport) {
    addFile(QStringLiteral("a.txt"));
    addFile(QStringLiteral("b.txt"));
    addUntitled(2);
    QList<TextDocument*> selected;
    view.onSelect = [&](TextDocument* document) {
        selected.append(document);
        // Reloading from inside the callback selects a row again. If that were reported too, the
        // callback would call itself, and the single entry expected below would not hold.
        view.reload(document);  // what the window does when told
    };
    show();

    view.reload(docs[1]);
    EXPECT_EQ(selectedRow(), 1);
    view.reload(nullptr);
    EXPECT_EQ(selectedRow(), -1);
    view.reload(docs[2]);
    // Row 2 is selected before this, so a document outside the list has to clear the selection
    // rather than leave the old one.
    TextDocument stranger(QUrl(), 9, TextEncoding::utf8, LineEnding::lf, Language::text);
    view.reload(&stranger);
    EXPECT_EQ(selectedRow(), -1);
    EXPECT_TRUE(selected.isEmpty());

    // Mouse events go to the viewport, the child widget in which the rows are drawn and clicked.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, list()->visualItemRect(list()->item(2)).center());
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0], docs[2]);
    EXPECT_EQ(selectedRow(), 2);

    // Right-clicking marks a row for its menu but does not switch documents.
    QTest::mousePress(list()->viewport(), Qt::RightButton, {}, list()->visualItemRect(list()->item(0)).center());
    // The press may open a menu, which is closed so that it does not stay open as the active popup
    // for the rest of the test.
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    QTest::mouseRelease(list()->viewport(), Qt::RightButton, {}, list()->visualItemRect(list()->item(0)).center());
    EXPECT_EQ(selectedRow(), 2);
    EXPECT_EQ(selected.size(), 1);
}

TEST_F(SidebarViewTest, ReloadFollowsTheListAndRefreshChangesOnlyListedRows) {
    TextDocument* a = addFile(QStringLiteral("a.txt"));
    addFile(QStringLiteral("b.txt"));
    view.reload(a);
    ASSERT_EQ(list()->count(), 2);
    // The fixture still owns the document, so a remains a valid pointer for refreshRow below
    // although its row is gone.
    docs.removeFirst();
    view.reload(nullptr);
    ASSERT_EQ(list()->count(), 1);
    EXPECT_EQ(list()->item(0)->text(), QStringLiteral("b.txt"));

    a->textDirty = true;
    view.refreshRow(a);  // no longer listed: nothing to redraw
    EXPECT_EQ(list()->item(0)->text(), QStringLiteral("b.txt"));
}

TEST_F(SidebarViewTest, RowsShowNameIconAndTooltip) {
    const QByteArray savedHome = qgetenv("HOME");
    // HOME points into the temporary folder so that the "~" shortening can be checked without
    // relying on the real home folder.
    qputenv("HOME", dir.filePath(QStringLiteral("home")).toUtf8());
    QDir(dir.path()).mkpath(QStringLiteral("home/notes"));
    QDir(dir.path()).mkpath(QStringLiteral("homework"));
    addFile(QStringLiteral("home/notes/list.md"));
    addFile(QStringLiteral("homework/task.txt"));
    // This file is never created, yet it has to get a row like the others.
    add(QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.py"))), 0);
    addUntitled(0);
    view.reload(nullptr);
    // The tooltips were built during reload, so HOME can be restored before the checks, where a
    // failed assertion would skip it.
    qputenv("HOME", savedHome);

    const struct {
        const char* name;
        // For "homework/task.txt" the full path is expected: it begins with the same letters as
        // the home folder but is not inside it.
        QString tooltip;
    } rows[] = {
        {"list.md", QStringLiteral("~/notes/list.md")},
        {"task.txt", dir.filePath(QStringLiteral("homework/task.txt"))},  // a sibling that only starts alike
        {"gone.py", dir.filePath(QStringLiteral("gone.py"))},
        {"untitled text", QStringLiteral("Not yet saved")},
    };
    // Stops here if rows are lacking, since item() returns null for them and the loop would
    // dereference it.
    ASSERT_EQ(list()->count(), 4);
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(rows[row].name);
        const QListWidgetItem* item = list()->item(row);
        EXPECT_EQ(item->text(), QString::fromUtf8(rows[row].name));
        EXPECT_EQ(item->toolTip(), plainToolTip(rows[row].tooltip));
        // Without a desktop icon theme the style's file icon still shows.
        EXPECT_FALSE(item->icon().isNull());
    }
}

TEST_F(SidebarViewTest, DotMarksUnsavedChangesUntilTheRowIsRefreshedClean) {
    TextDocument* edited = addFile(QStringLiteral("edited.txt"));
    TextDocument* reformatted = addUntitled(2);
    addFile(QStringLiteral("clean.txt"));
    // One document has changed text and the other changed formatting, so each flag has to bring up
    // the dot on its own.
    edited->textDirty = true;
    reformatted->formatDirty = true;
    view.reload(nullptr);
    show();

    EXPECT_TRUE(rowShowsOrange(0));
    EXPECT_TRUE(rowShowsOrange(1));
    EXPECT_FALSE(rowShowsOrange(2));

    edited->textDirty = false;  // saved
    // Clearing the flag does not tell the view anything; the row is drawn without its dot after
    // this call. The second row keeps its dot, as its document is still unsaved.
    view.refreshRow(edited);
    EXPECT_FALSE(rowShowsOrange(0));
    EXPECT_TRUE(rowShowsOrange(1));

    // A name too long for the list gives way; the dot does not.
    view.resize(150, 300);
    // This becomes row 3 in a list now 150 pixels wide, too narrow for the whole name.
    TextDocument* longName = addFile(QStringLiteral("a-rather-long-file-name-that-cannot-fit.txt"));
    longName->textDirty = true;
    view.reload(nullptr);
    EXPECT_TRUE(rowShowsOrange(3));
}

TEST_F(SidebarViewTest, ContextMenuItemsDependOnTheRow) {
    addFile(QStringLiteral("a.txt"));
    addUntitled(2);
    addFile(QStringLiteral("R&D.txt"));
    view.reload(nullptr);

    // A document with a file offers the two path actions after the separator. An untitled one has
    // no path, so just the Close item is expected for it.
    const QStringList fileItems{QStringLiteral("Close \u201Ca.txt\u201D"), QStringLiteral("-"),
                                QStringLiteral("Show in File Manager"), QStringLiteral("Copy Path")};
    EXPECT_EQ(menuTexts(0), fileItems);
    EXPECT_EQ(menuTexts(1), QStringList{QStringLiteral("Close \u201Cuntitled text 2\u201D")});
    // "&" would otherwise be taken as a keyboard accelerator and vanish.
    EXPECT_EQ(menuTexts(2).value(0), QStringLiteral("Close \u201CR&&D.txt\u201D"));
    // The valid rows are 0 to 2, so -1 and 3 test the places just outside both ends.
    EXPECT_TRUE(menuTexts(-1).isEmpty());
    EXPECT_TRUE(menuTexts(3).isEmpty());
}

TEST_F(SidebarViewTest, ContextMenuOpensOnlyOverARow) {
    addFile(QStringLiteral("a.txt"));
    view.reload(nullptr);
    show();
    // 40 pixels below the only row is still inside the 300-pixel-high view, but over no item.
    const QPoint empty(20, list()->visualItemRect(list()->item(0)).bottom() + 40);
    QContextMenuEvent onEmpty(QContextMenuEvent::Mouse, empty, list()->viewport()->mapToGlobal(empty));
    QApplication::sendEvent(list()->viewport(), &onEmpty);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    const QPoint onRow = list()->visualItemRect(list()->item(0)).center();
    QContextMenuEvent overRow(QContextMenuEvent::Mouse, onRow, list()->viewport()->mapToGlobal(onRow));
    // Sending the event to the viewport takes the same path as a real right-click, unlike the
    // tests that build the menu directly.
    QApplication::sendEvent(list()->viewport(), &overRow);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions().value(0)->text(), QStringLiteral("Close \u201Ca.txt\u201D"));
    menu->close();
    // Nothing was selected before, and opening the menu over a row must not change that.
    EXPECT_EQ(selectedRow(), -1);
}

TEST_F(SidebarViewTest, MenuActionsFindTheirDocumentWhenChosen) {
    addFile(QStringLiteral("a.txt"));
    TextDocument* b = addFile(QStringLiteral("b.txt"));
    view.reload(nullptr);
    QList<TextDocument*> closed;
    view.onClose = [&](TextDocument* document) { closed.append(document); };

    trigger(1, QStringLiteral("Close \u201Cb.txt\u201D"));
    EXPECT_EQ(closed, QList<TextDocument*>{b});

    // A known text in the clipboard makes it visible whether an action wrote to it, here and in
    // the checks that expect no change.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    trigger(1, QStringLiteral("Copy Path"));
    EXPECT_EQ(QApplication::clipboard()->text(), b->filePath());

    // The menu was built for row 1; by the time it is chosen the row is gone.
    std::unique_ptr<QMenu> stale(view.contextMenuForRow(1));
    // The view is not reloaded, so the menu's actions have to look up the row in the current
    // documents when they are triggered. Row 1 no longer exists, so Close and Copy Path must do
    // nothing.
    docs.removeLast();
    QApplication::clipboard()->setText(QStringLiteral("before"));
    for (QAction* action : stale->actions())
        if (action->text() != QStringLiteral("Show in File Manager")) action->trigger();
    EXPECT_EQ(closed.size(), 1);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));

    // ...or now holds a document without a file.
    std::unique_ptr<QMenu> forFile(view.contextMenuForRow(0));
    TextDocument* untitled = addUntitled(3);
    // Row 0 exists again but its document has no file, so Copy Path has nothing to copy and the
    // clipboard keeps its text.
    docs = {untitled};
    for (QAction* action : forFile->actions())
        if (action->text() == QStringLiteral("Copy Path")) action->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
}

TEST_F(SidebarViewTest, DropsHandOverEveryLocalFileInOrder) {
    // A list of lists records each call separately, so the test can see that one drop makes one
    // call with all its files.
    QList<QList<QUrl>> opened;
    view.onOpenFiles = [&](QList<QUrl> urls) { opened.append(urls); };
    const QUrl a = QUrl::fromLocalFile(dir.filePath(QStringLiteral("a.txt")));
    const QUrl folder = QUrl::fromLocalFile(dir.path());
    const QUrl b = QUrl::fromLocalFile(dir.filePath(QStringLiteral("b.txt")));

    QMimeData files;
    // Of the four URLs the web address is left out, while the folder stays in its place between
    // the two files.
    files.setUrls({a, QUrl(QStringLiteral("https://example.org/x.txt")), folder, b});
    EXPECT_TRUE(SidebarView::acceptsDrop(&files));
    EXPECT_TRUE(view.dropData(&files));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], (QList<QUrl>{a, folder, b}));

    QMimeData text;
    // Text that looks like a path is not a file URL, so it has to be refused, as is a drop holding
    // only web addresses.
    text.setText(QStringLiteral("/etc/hosts"));
    QMimeData remoteOnly;
    remoteOnly.setUrls({QUrl(QStringLiteral("https://example.org/x.txt"))});
    for (const QMimeData* refused : {&text, &remoteOnly}) {
        EXPECT_FALSE(SidebarView::acceptsDrop(refused));
        EXPECT_FALSE(view.dropData(refused));
    }
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(SidebarViewTest, DragEventsReachTheWholeList) {
    addFile(QStringLiteral("a.txt"));
    view.reload(nullptr);
    show();
    QList<QUrl> opened;
    view.onOpenFiles = [&](QList<QUrl> urls) { opened = urls; };
    QWidget* target = list()->viewport();
    const QPoint overRow = list()->visualItemRect(list()->item(0)).center();
    // 100 pixels below the middle of the only row is empty space, where a file must be accepted
    // just as it is over a row.
    const QPoint below(20, overRow.y() + 100);
    const QUrl file = QUrl::fromLocalFile(dir.filePath(QStringLiteral("a.txt")));

    QMimeData files;
    files.setUrls({file});
    for (const QPoint& at : {overRow, below}) {
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &files, Qt::LeftButton, {});
        QApplication::sendEvent(target, &enter);
        EXPECT_TRUE(enter.isAccepted());
        // The source offers copy and move, and copy has to be chosen: after a move, the program
        // the file was dragged from may delete the original.
        EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
        QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &files, Qt::LeftButton, {});
        QApplication::sendEvent(target, &move);
        EXPECT_TRUE(move.isAccepted());
    }
    QDropEvent drop(below, Qt::CopyAction | Qt::MoveAction, &files, Qt::LeftButton, {});
    QApplication::sendEvent(target, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
    EXPECT_EQ(opened, QList<QUrl>{file});

    QMimeData text;
    text.setText(QStringLiteral("hello"));
    // This drag is over a row, so it shows that the list does not fall back to accepting plain
    // text there.
    QDragEnterEvent enterText(overRow, Qt::CopyAction, &text, Qt::LeftButton, {});
    QApplication::sendEvent(target, &enterText);
    EXPECT_FALSE(enterText.isAccepted());
    EXPECT_EQ(list()->count(), 1);  // nothing was inserted into the list itself
}

// A row dragged before another reports where its document is to stand;
// dropped where it already is, nothing is reported.
TEST_F(SidebarViewTest, MovingARowReportsTheDocumentsNewPlace) {
    for (int n = 1; n <= 3; ++n) addUntitled(n);
    view.reload(nullptr);
    struct Case {
        int from, before;
        int index;  // -1: nothing reported
    };
    // The target counts rows before the dragged one is taken out, so moving down subtracts one:
    // row 0 before 2 ends at 2 - 1 = 1. Row 1 before 2 gives 1 again, its old place, and is not
    // reported. Moving up needs no change, a target of 99 is treated as the end (3 - 1 = 2), and a
    // source of 5 or -1 does not exist.
    for (const Case& c : {Case{0, 2, 1}, Case{0, 3, 2}, Case{2, 0, 0}, Case{2, 1, 1}, Case{1, 1, -1},
                          Case{1, 2, -1}, Case{0, 99, 2}, Case{5, 0, -1}, Case{-1, 0, -1}}) {
        SCOPED_TRACE(testing::Message() << c.from << " before " << c.before);
        int reported = -1;
        TextDocument* moved = nullptr;
        // The callback records the move without changing docs, so each case starts from the same
        // order and docs.at(c.from) is still the dragged document.
        view.onMove = [&](TextDocument* document, int index) {
            moved = document;
            reported = index;
        };
        view.moveRow(c.from, c.before);
        EXPECT_EQ(reported, c.index);
        if (c.index >= 0) EXPECT_EQ(moved, docs.at(c.from));
    }
    EXPECT_EQ(list()->dragDropMode(), QAbstractItemView::InternalMove);
}

TEST(SidebarVersionTest, LabelShowsTheApplicationVersion) {
    const QString saved = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QStringLiteral("2.4.1"));
    SidebarView view;
    // The version is restored before the label is read, so the text must have been taken while the
    // view was being constructed. This also keeps a failing check from leaving the changed version
    // behind.
    QCoreApplication::setApplicationVersion(saved);
    EXPECT_EQ(view.versionLabel()->text(), QStringLiteral("v2.4.1"));
    EXPECT_EQ(view.versionLabel()->toolTip(), QStringLiteral("Quillwen Text Editor v2.4.1"));
    // The mask looks at horizontal centring alone, leaving the vertical alignment open.
    EXPECT_EQ(view.versionLabel()->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
}

}  // namespace
}  // namespace qwed
