// Every key of the main menu, pressed while the text has the focus, runs its
// menu item and leaves the text alone. This suite runs on X11 (under Xvfb):
// Qt's standard editing keys there (Ctrl+K deletes to the end of the line,
// Ctrl+E goes to it) are the ones the web engine used to claim from the menu.
#include "WindowTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QJsonDocument>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <functional>

namespace qwed::test {
namespace {

// Sees every command before the window does, and runs none: a key's own
// effect is then all that can change the page.
class Recorder : public CommandHandler {
public:
    bool handlesCommand(const QString&) const override { return true; }
    void performCommand(const QString& name, const QVariant& argument) override {
        performed << (argument.isValid() ? name + ":" + argument.toString() : name);
    }
    bool validateCommand(QAction*) override { return true; }
    QStringList performed;
};

const QString sample = QStringLiteral(
    "first line (alpha) [beta]\n"
    "  second {gamma} delta epsilon\n"
    "third 'quoted' line\n"
    "fourth line\n");
// "delta" on the second line: keys that edit or move to the line's end show it.
const int deltaFrom = int(sample.indexOf(QStringLiteral("delta")));
const int deltaTo = deltaFrom + 5;

// A main window on the real page, shown and active on the X server, with a
// document holding the sample.
class MenuKeyTest : public WindowTest {
protected:
    void SetUp() override {}
    void start(CommandHandler* first = nullptr) {
        router = std::make_unique<CommandRouter>();
        if (first) router->addHandler(first);
        controller = std::make_unique<MainWindowController>(QStringLiteral(QWED_EDITOR_DIR), router.get());
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller->bridge()->isReady(); }, 20000));
        doc = controller->newUntitled(sample);
        QMainWindow* window = controller->window();
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        // Counts presses of Shift alone, which nothing binds, pressed after
        // each key under test: once the page saw it, it has handled the key
        // before it too.
        script(QStringLiteral("window.qwedFences = 0; addEventListener('keydown', (e) => {"
                              " if (e.key === 'Shift') window.qwedFences++; }, true); true"));
        reset();
    }

    QVariant script(const QString& source) {
        QVariant result;
        bool done = false;
        controller->bridge()->webView()->page()->runJavaScript(source, [&](const QVariant& value) {
            result = value;
            done = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 10000)) << source.toStdString();
        return result;
    }

    QString text() { return pageText(doc); }

    // The page as a key could change it: the text, the selection, the panels,
    // the folds and where the focus is.
    QString pageState() {
        return script(QStringLiteral(
                          "(() => { const v = qwedView(); return JSON.stringify({"
                          " text: v.state.doc.toString(),"
                          " ranges: v.state.selection.ranges.map((r) => [r.anchor, r.head]),"
                          " panels: v.dom.querySelectorAll('.cm-panel').length,"
                          " folds: v.dom.querySelectorAll('.cm-foldPlaceholder').length,"
                          " focused: v.hasFocus }); })()"))
            .toString();
    }

    // The document as it was (a buffer made afresh: no panel, no fold, no
    // history), "delta" selected, the text focused.
    void reset() {
        page(QStringLiteral("open"), {doc->id, sample, QStringLiteral("text"), false, true});
        page(QStringLiteral("show"), {doc->id});
        page(QStringLiteral("select"), {doc->id, deltaFrom, deltaTo});
        page(QStringLiteral("focus"));
        controller->bridge()->webView()->setFocus();
    }

    // Presses the key in the page's focus widget, as the keyboard does, and
    // waits until the page has handled it.
    void press(const QKeySequence& key) {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        const int fences = script(QStringLiteral("window.qwedFences")).toInt();
        QTest::keySequence(target, key);
        QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key_Shift, QString(), Qt::NoModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return script(QStringLiteral("window.qwedFences")).toInt() > fences; }, 5000));
    }

    TextDocument* doc = nullptr;
};

// Every item of the main menu, submenus included.
QList<QAction*> menuItems(QMenuBar* bar) {
    QList<QAction*> items;
    std::function<void(QMenu*)> walk = [&](QMenu* menu) {
        for (QAction* action : menu->actions()) {
            if (action->menu()) walk(action->menu());
            else if (!action->isSeparator()) items << action;
        }
    };
    for (QAction* top : bar->actions())
        if (top->menu()) walk(top->menu());
    return items;
}

TEST_F(MenuKeyTest, EveryKeyOfTheMenuRunsItsItemAndLeavesThePageAlone) {
    Recorder recorder;
    start(&recorder);
    QStringList walked;
    QStringList faults;
    for (QAction* item : menuItems(controller->window()->menuBar())) {
        for (const QKeySequence& key : item->shortcuts()) {
            reset();
            const QString before = pageState();
            recorder.performed.clear();
            press(key);
            const QString expected =
                commandName(item) + (item->data().isValid() ? ":" + item->data().toString() : QString());
            const QString shown = key.toString() + " (" + item->text().remove(u'&') + ")";
            walked << key.toString();
            if (recorder.performed != QStringList{expected})
                faults << shown + " ran [" + recorder.performed.join(", ") + "] instead of " + expected;
            const QString after = pageState();
            if (after != before) faults << shown + " changed the page: " + before + " -> " + after;
        }
    }
    EXPECT_TRUE(walked.contains("Ctrl+K") && walked.contains("Ctrl+E") && walked.contains("Ctrl+Z"))
        << walked.join(" ").toStdString();
    EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();
}

TEST_F(MenuKeyTest, CheckSyntaxByItsKeyChecksAndKeepsTheText) {
    start();
    const QString bad = QStringLiteral("{\"a\": 1,, \"b\": 2}\n");
    doc = openPath(writeFile(QStringLiteral("bad.json"), bad.toUtf8()));
    ASSERT_NE(doc, nullptr);
    page(QStringLiteral("select"), {doc->id, 3, 3});
    page(QStringLiteral("focus"));
    controller->bridge()->webView()->setFocus();
    press(QKeySequence(Qt::CTRL | Qt::Key_K));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page(QStringLiteral("issues"), {doc->id})->toArray().isEmpty(); }, 10000))
        << "Ctrl+K marked no issue";
    EXPECT_EQ(text(), bad);
}

TEST_F(MenuKeyTest, UseSelectionForFindByItsKeySearchesTheSelectionAndKeepsIt) {
    start();
    press(QKeySequence(Qt::CTRL | Qt::Key_E));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page(QStringLiteral("currentSearch"), {doc->id})->toObject().value("search") == "delta"; }, 5000));
    EXPECT_EQ(text(), sample);
    EXPECT_EQ(script("JSON.stringify(qwedView().state.selection.main)").toString(),
              QStringLiteral("{\"anchor\":%1,\"head\":%2}").arg(deltaFrom).arg(deltaTo));
}

TEST_F(MenuKeyTest, ClipboardAndUndoKeysStillEditTheText) {
    start();
    press(QKeySequence(Qt::CTRL | Qt::Key_C));
    page(QStringLiteral("select"), {doc->id, 0, 0});
    press(QKeySequence(Qt::CTRL | Qt::Key_V));
    ASSERT_TRUE(QTest::qWaitFor([&] { return text() == "delta" + sample; }, 5000)) << text().toStdString();
    press(QKeySequence(Qt::CTRL | Qt::Key_Z));
    ASSERT_TRUE(QTest::qWaitFor([&] { return text() == sample; }, 5000)) << text().toStdString();
    page(QStringLiteral("select"), {doc->id, deltaFrom, deltaTo});
    press(QKeySequence(Qt::CTRL | Qt::Key_X));
    ASSERT_TRUE(QTest::qWaitFor([&] { return text() == QString(sample).remove(deltaFrom, deltaTo - deltaFrom); }, 5000));
    press(QKeySequence(Qt::CTRL | Qt::Key_Z));
    ASSERT_TRUE(QTest::qWaitFor([&] { return text() == sample; }, 5000)) << text().toStdString();
}

// In the find panel's field, Select All and Undo work on the field, as in any
// other field of the window; the document keeps its text and selection.
TEST_F(MenuKeyTest, EditingKeysInTheFindFieldWorkOnTheField) {
    start();
    press(QKeySequence(Qt::CTRL | Qt::Key_F));
    ASSERT_TRUE(QTest::qWaitFor([&] { return script("document.activeElement.getAttribute('main-field') === 'true'").toBool(); }, 5000));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
    QTest::keyClicks(QApplication::focusWidget(), "xyz");
    press(QKeySequence(Qt::CTRL | Qt::Key_A));
    EXPECT_EQ(script("(() => { const f = document.activeElement; return f.value.slice(f.selectionStart, f.selectionEnd); })()").toString(),
              "deltaxyz");
    press(QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_NE(script("document.activeElement.value").toString(), "deltaxyz");
    EXPECT_EQ(text(), sample);
    EXPECT_EQ(script("JSON.stringify(qwedView().state.selection.main)").toString(),
              QStringLiteral("{\"anchor\":%1,\"head\":%2}").arg(deltaFrom).arg(deltaTo));
}

}  // namespace
}  // namespace qwed::test
