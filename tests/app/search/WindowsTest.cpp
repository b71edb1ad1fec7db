// Finding the search windows again: the Window menu's list of open windows,
// Bring All to Front, and the menu's own items.
#include "SearchTestSupport.h"
#include "search/MultiFileSearchWindowController.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace qwed::test {
namespace {

class WindowsTest : public SearchTest {
protected:
    QMenu* windowMenu() {
        auto* main = qobject_cast<QMainWindow*>(controller->window());
        if (!main) return nullptr;
        for (QAction* action : main->menuBar()->actions())
            if (action->menu() && action->text() == u"&Window") return action->menu();
        return nullptr;
    }
    // The menu as it is when opened: each item's title, "✓" before the checked one.
    QStringList opened(QMenu* menu) {
        Q_EMIT menu->aboutToShow();
        QStringList items;
        for (QAction* action : menu->actions())
            items << (action->isSeparator() ? QStringLiteral("—")
                                            : (action->isChecked() ? QStringLiteral("✓ ") : QString()) + action->text());
        return items;
    }
    QAction* item(QMenu* menu, const QString& title) {
        for (QAction* action : menu->actions())
            if (action->text() == title) return action;
        return nullptr;
    }
    bool front(QWidget* window) {
        return QTest::qWaitFor([&] { return QApplication::activeWindow() == window; }, 5000);
    }
};

TEST_F(WindowsTest, TheWindowMenuListsEveryOpenWindowAndBringsTheChosenOneForward) {
    controller->bringForward();
    TextDocument* doc = openText("a & b.txt", "one target\n");
    setSearch(doc, "target");
    findAll();
    QCoro::waitFor(search().showMultiFileSearch());
    QWidget* results = search().resultsWindow().window();
    QWidget* multi = search().multiFileWindow().window();
    QMenu* menu = windowMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(front(multi));
    // "&" shows as itself, not as the mark of a mnemonic.
    const QString mainTitle =
        controller->window()->windowTitle().remove(QStringLiteral("[*]")).replace(u'&', QStringLiteral("&&"));
    ASSERT_TRUE(mainTitle.contains("a && b.txt")) << mainTitle.toStdString();

    // The main window first, then the others by title; the front one checked.
    const QStringList fixed{"Minimize", "Maximize", "—", "Bring All to Front", "—"};
    EXPECT_EQ(opened(menu), (fixed + QStringList{mainTitle, "Find All: \u201Ctarget\u201D", "✓ Multi-File Search"}));
    item(menu, QStringLiteral("Find All: \u201Ctarget\u201D"))->trigger();
    ASSERT_TRUE(front(results));
    EXPECT_EQ(opened(menu), (fixed + QStringList{mainTitle, "✓ Find All: \u201Ctarget\u201D", "Multi-File Search"}));

    // A window closed leaves the list; opening the menu again makes no second copy.
    search().resultsWindow().closeDocument();
    EXPECT_EQ(opened(menu).mid(fixed.size()), (QStringList{mainTitle, "Multi-File Search"}));
    item(menu, mainTitle)->trigger();
    EXPECT_TRUE(front(controller->window()));
}

TEST_F(WindowsTest, BringAllToFrontRaisesEveryWindowAndKeepsTheFrontOneInFront) {
    controller->bringForward();
    TextDocument* doc = openText("a.txt", "one target\n");
    setSearch(doc, "target");
    findAll();
    QCoro::waitFor(search().showMultiFileSearch());
    QWidget* results = search().resultsWindow().window();
    QWidget* multi = search().multiFileWindow().window();
    results->showMinimized();
    ASSERT_TRUE(front(multi));
    ASSERT_TRUE(validated("arrangeInFront"));
    router->action("arrangeInFront")->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !results->isMinimized(); }, 5000));
    EXPECT_TRUE(results->isVisible());
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_TRUE(front(multi));
}

}  // namespace
}  // namespace qwed::test
