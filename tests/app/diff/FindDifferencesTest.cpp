// Find Differences on a real main window and real diff pages: the sheet, the
// titles, what reaches the page, the windows' lifetimes, and the page's own
// change navigation.
#include "WindowTestSupport.h"
#include "diff/DiffWindowController.h"
#include "diff/FindDifferences.h"
#include "settings/EditorSettings.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QJsonObject>
#include <QSettings>
#include <QWebEngineView>
#include <QWidget>

#include <algorithm>
#include <set>

namespace qwed::test {
namespace {

class FindDifferencesTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        QSettings().clear();
    }

    TextDocument* openFile(const QString& relative, const QString& text) {
        const QString path = dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        file.close();
        return openPath(path);
    }

    // Answers the sheet with these menu positions (or as it stands with -1).
    void choose(int oldIndex, int newIndex, bool confirm = true) {
        prompter.onOptions = [=, this](OptionsSheet* sheet) {
            auto* oldMenu = sheet->findChild<QComboBox*>(QStringLiteral("old"));
            auto* newMenu = sheet->findChild<QComboBox*>(QStringLiteral("new"));
            EXPECT_TRUE(oldMenu && newMenu);
            if (!oldMenu || !newMenu) return false;
            shownOld = oldMenu->currentIndex();
            shownNew = newMenu->currentIndex();
            menuTitles.clear();
            for (int i = 0; i < oldMenu->count(); ++i) menuTitles.append(oldMenu->itemText(i));
            if (oldIndex >= 0) oldMenu->setCurrentIndex(oldIndex);
            if (newIndex >= 0) newMenu->setCurrentIndex(newIndex);
            return confirm;
        };
    }

    void runCommand() {
        router->dispatch(router->action(QStringLiteral("findDifferences")));
        QTest::qWait(0);
        QCoreApplication::processEvents();
    }

    // Runs the command and waits for the new window's page to show the pair.
    DiffWindowController* compare(int oldIndex = -1, int newIndex = -1) {
        choose(oldIndex, newIndex);
        const qsizetype before = controller->diffWindows.size();
        runCommand();
        EXPECT_TRUE(QTest::qWaitFor([&] { return controller->diffWindows.size() > before; }, 10000));
        if (controller->diffWindows.size() <= before) return nullptr;
        DiffWindowController* diff = controller->diffWindows.last();
        EXPECT_TRUE(QTest::qWaitFor([&] { return summary(diff).value("shown").toBool(); }, 30000))
            << "the diff page never showed the comparison";
        return diff;
    }

    QJsonObject summary(DiffWindowController* diff) {
        const auto value = QCoro::waitFor(diff->bridge().requestWith(QStringLiteral("summary"), {}));
        return value ? value->toObject() : QJsonObject();
    }

    QJsonObject pageCall(DiffWindowController* diff, const QString& name, const QJsonArray& args = {}) {
        const auto value = QCoro::waitFor(diff->bridge().requestWith(name, args));
        return value ? value->toObject() : QJsonObject();
    }

    QVariant evaluate(DiffWindowController* diff, const QString& script) {
        bool done = false;
        QVariant result;
        diff->webView()->page()->runJavaScript(script, [&](const QVariant& value) {
            result = value;
            done = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
        return result;
    }

    std::vector<QString> alertMessages() const {
        std::vector<QString> messages;
        for (const auto& alert : prompter.alerts) messages.push_back(alert.message);
        return messages;
    }

    int shownOld = -2;
    int shownNew = -2;
    QStringList menuTitles;
};

TEST_F(FindDifferencesTest, FewerThanTwoDocumentsExplainsAndOpensNothing) {
    // The window starts with none; then with one.
    for (int documents = 0; documents < 2; ++documents) {
        SCOPED_TRACE(documents);
        prompter.alerts.clear();
        prompter.optionSheets.clear();
        if (documents == 1) openFile(QStringLiteral("one.txt"), QStringLiteral("one\n"));
        ASSERT_EQ(controller->documents().size(), documents);
        runCommand();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !prompter.alerts.empty(); }, 5000));
        EXPECT_EQ(alertMessages(), std::vector<QString>{QStringLiteral("Open the two documents you want to compare first.")});
        EXPECT_TRUE(prompter.optionSheets.empty());
        EXPECT_TRUE(controller->diffWindows.isEmpty());
    }
}

TEST_F(FindDifferencesTest, TheSheetPreselectsAroundTheCurrentDocument) {
    TextDocument* first = openFile(QStringLiteral("a.txt"), QStringLiteral("a\n"));
    TextDocument* second = openFile(QStringLiteral("b.txt"), QStringLiteral("b\n"));
    TextDocument* third = openFile(QStringLiteral("c.txt"), QStringLiteral("c\n"));
    struct Case {
        const char* name;
        TextDocument* current;
        int old;
        int neu;
    };
    const Case cases[] = {
        {"third current: second is old, third new", third, 1, 2},
        {"second current: first is old, second new", second, 0, 1},
        {"first current: second is old, first new", first, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller->select(c.current);
        prompter.optionSheets.clear();
        choose(-1, -1, false);
        runCommand();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !prompter.optionSheets.empty(); }, 5000));
        EXPECT_EQ(prompter.optionSheets, std::vector<QString>{QStringLiteral("Find Differences")});
        EXPECT_EQ(shownOld, c.old);
        EXPECT_EQ(shownNew, c.neu);
        EXPECT_EQ(menuTitles, (QStringList{"a.txt", "b.txt", "c.txt"}));
    }
    // Cancelling opened nothing and said nothing.
    EXPECT_TRUE(controller->diffWindows.isEmpty());
    EXPECT_TRUE(prompter.alerts.empty());
    // The same order without any current document.
    EXPECT_EQ(FindDifferences::preselection(-1), std::make_pair(1, 0));
}

TEST_F(FindDifferencesTest, TheSameDocumentTwiceIsRefused) {
    openFile(QStringLiteral("a.txt"), QStringLiteral("a\n"));
    openFile(QStringLiteral("b.txt"), QStringLiteral("b\n"));
    choose(1, 1);
    runCommand();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !prompter.alerts.empty(); }, 5000));
    EXPECT_EQ(alertMessages(), std::vector<QString>{QStringLiteral("Choose two different documents.")});
    EXPECT_TRUE(controller->diffWindows.isEmpty());
}

TEST_F(FindDifferencesTest, SharedNamesCarryTheirFolderInMenusAndTitles) {
    openFile(QStringLiteral("site/index.html"), QStringLiteral("<p>new</p>\n"));
    openFile(QStringLiteral("backup/index.html"), QStringLiteral("<p>old</p>\n"));
    openFile(QStringLiteral("site/notes.txt"), QStringLiteral("notes\n"));
    controller->newUntitled();
    DiffWindowController* diff = compare(0, 1);
    ASSERT_TRUE(diff);
    EXPECT_EQ(menuTitles, (QStringList{QStringLiteral("index.html — site"), QStringLiteral("index.html — backup"),
                                       QStringLiteral("notes.txt"), QStringLiteral("untitled text")}));
    EXPECT_EQ(diff->window()->windowTitle(), QStringLiteral("Differences: index.html — site ↔ index.html — backup"));
    const QJsonObject shown = summary(diff);
    EXPECT_EQ(shown.value("oldTitle").toString(), QStringLiteral("index.html — site"));
    EXPECT_EQ(shown.value("newTitle").toString(), QStringLiteral("index.html — backup"));
    EXPECT_EQ(shown.value("language").toString(), QStringLiteral("html"));
    EXPECT_EQ(diff->page().fileName(), QStringLiteral("diff.html"));
}

TEST_F(FindDifferencesTest, LanguageAndFontSizeReachThePage) {
    openFile(QStringLiteral("one.py"), QStringLiteral("print(1)\n"));
    openFile(QStringLiteral("two.py"), QStringLiteral("print(2)\n"));
    openFile(QStringLiteral("three.txt"), QStringLiteral("print(3)\n"));
    controller->changeSettings([](EditorSettings& s) {
        s.baseFontSize = 13;
        s.zoom = 150;
    });
    struct Case {
        const char* name;
        int old;
        int neu;
        const char* language;
    };
    const Case cases[] = {
        {"two Python files", 0, 1, "python"},
        {"Python and text", 0, 2, "text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiffWindowController* diff = compare(c.old, c.neu);
        ASSERT_TRUE(diff);
        ASSERT_TRUE(diff->comparison());
        EXPECT_EQ(diff->comparison()->language, QLatin1String(c.language));
        const QJsonObject shown = summary(diff);
        EXPECT_EQ(shown.value("language").toString(), QLatin1String(c.language));
        EXPECT_DOUBLE_EQ(shown.value("fontSize").toDouble(), 19.5);
        EXPECT_EQ(evaluate(diff, "getComputedStyle(document.querySelector('.cm-merge-b .cm-content')).fontSize").toString(),
                  QStringLiteral("19.5px"));
    }
}

TEST_F(FindDifferencesTest, EveryReadyShowsTheComparisonAgain) {
    openFile(QStringLiteral("a.txt"), QStringLiteral("one\ntwo\n"));
    openFile(QStringLiteral("b.txt"), QStringLiteral("one\n2\n"));
    DiffWindowController* diff = compare(0, 1);
    ASSERT_TRUE(diff);
    EXPECT_EQ(summary(diff).value("shows").toInt(), 1);
    int shownSignals = 0;
    QObject::connect(diff, &DiffWindowController::shown, [&] { ++shownSignals; });
    diff->bridge().receiveMessage(QJsonObject{{"type", "ready"}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownSignals == 1; }, 10000));
    const QJsonObject shown = summary(diff);
    EXPECT_EQ(shown.value("shows").toInt(), 2);
    EXPECT_EQ(shown.value("changes").toInt(), 1);
    EXPECT_EQ(shown.value("oldTitle").toString(), QStringLiteral("a.txt"));
    // Messages other than "ready" are ignored.
    diff->bridge().receiveMessage(QJsonObject{{"type", "cursor"}, {"id", 1}});
    diff->bridge().receiveMessage(QJsonValue(QStringLiteral("ready")));
    EXPECT_EQ(summary(diff).value("shows").toInt(), 2);
}

TEST_F(FindDifferencesTest, LinksInThePageNavigateNowhere) {
    TextDocument* a = openFile(QStringLiteral("a.txt"), QStringLiteral("a\n"));
    openFile(QStringLiteral("b.txt"), QStringLiteral("b\n"));
    DiffWindowController* diff = compare(0, 1);
    ASSERT_TRUE(diff);
    const QUrl page = diff->webView()->url();
    evaluate(diff, "window.qwedMarker = 42");
    for (const QString& target : {QUrl::fromLocalFile(a->filePath()).toString(), QStringLiteral("https://example.org/"),
                                  diff->page().toString()}) {
        SCOPED_TRACE(target.toStdString());
        evaluate(diff, QStringLiteral("(() => { const a = document.createElement('a'); a.href = '%1'; "
                                      "document.body.appendChild(a); a.click(); a.remove(); })()")
                           .arg(target));
        QTest::qWait(300);
        EXPECT_EQ(evaluate(diff, "window.qwedMarker").toInt(), 42);
        EXPECT_EQ(diff->webView()->url(), page);
    }
    // A file link does not open a document either.
    EXPECT_EQ(controller->documents().size(), 2);
    EXPECT_EQ(summary(diff).value("shows").toInt(), 1);
}

TEST_F(FindDifferencesTest, ClosingWindowsAndDocuments) {
    TextDocument* a = openFile(QStringLiteral("a.txt"), QStringLiteral("a\n"));
    openFile(QStringLiteral("b.txt"), QStringLiteral("b\n"));
    DiffWindowController* first = compare(0, 1);
    DiffWindowController* second = compare(1, 0);
    ASSERT_TRUE(first && second);
    ASSERT_EQ(controller->diffWindows.size(), 2);
    EXPECT_TRUE(first->window()->isVisible());

    // Closing a compared document leaves its comparisons open: they are snapshots.
    QCoro::waitFor(controller->closeDocument(a));
    EXPECT_EQ(controller->documents().size(), 1);
    EXPECT_EQ(controller->diffWindows.size(), 2);
    EXPECT_TRUE(first->window()->isVisible());
    EXPECT_EQ(summary(first).value("changes").toInt(), 1);

    // The window's close button.
    QPointer<DiffWindowController> firstAlive = first;
    first->window()->close();
    EXPECT_EQ(controller->diffWindows, QList<DiffWindowController*>{second});
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstAlive.isNull(); }, 5000));

    // Close (Ctrl+W) closes a comparison window.
    QPointer<DiffWindowController> secondAlive = second;
    QAction* close = nullptr;
    for (QAction* action : second->window()->actions())
        if (action->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_W))) close = action;
    ASSERT_TRUE(close);
    close->trigger();
    EXPECT_TRUE(controller->diffWindows.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return secondAlive.isNull(); }, 5000));
    // The frame is kept for the next comparison.
    EXPECT_FALSE(QSettings().value("Differences").toByteArray().isEmpty());
}

TEST_F(FindDifferencesTest, ThePageStepsThroughKnownChanges) {
    // Three changes far apart: a changed line (8), a removed line (30), two added lines (after 50).
    QStringList oldLines, newLines;
    for (int i = 1; i <= 60; ++i) oldLines << QStringLiteral("line %1").arg(i);
    newLines = oldLines;
    newLines[7] = QStringLiteral("line 8, changed");
    newLines.removeAt(29);
    newLines.insert(49, QStringLiteral("added one"));
    newLines.insert(50, QStringLiteral("added two"));
    openFile(QStringLiteral("old.txt"), oldLines.join('\n') + '\n');
    openFile(QStringLiteral("new.txt"), newLines.join('\n') + '\n');
    DiffWindowController* diff = compare(0, 1);
    ASSERT_TRUE(diff);

    QJsonObject shown = summary(diff);
    EXPECT_EQ(shown.value("changes").toInt(), 3);
    EXPECT_EQ(shown.value("removed").toInt(), 2);  // the changed line and the removed one
    EXPECT_EQ(shown.value("added").toInt(), 3);    // the changed line and the two added
    // The first change is shown at once, and long unchanged stretches are folded away.
    EXPECT_EQ(shown.value("current").toInt(), 1);
    EXPECT_EQ(shown.value("position").toString(), QStringLiteral("Change 1 of 3"));
    EXPECT_EQ(shown.value("currentLineB").toInt(), 8);
    EXPECT_GT(shown.value("collapsed").toInt(), 0);
    // The comparison ran in the page's worker, not on the page's own thread.
    EXPECT_TRUE(shown.value("timings").toObject().value("inWorker").toBool());
    // The changed characters inside the changed line are marked on both sides.
    EXPECT_GE(evaluate(diff, "document.querySelectorAll('.cm-merge-a .cm-changedText').length").toInt(), 1);
    EXPECT_GE(evaluate(diff, "document.querySelectorAll('.cm-merge-b .cm-changedText').length").toInt(), 1);

    struct Step {
        const char* call;
        int current;
        int lineB;
    };
    const Step steps[] = {
        {"next", 2, 30}, {"next", 3, 50}, {"next", 3, 50}, {"previous", 2, 30}, {"previous", 1, 8}, {"previous", 1, 8},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.call);
        shown = pageCall(diff, QLatin1String(step.call));
        EXPECT_EQ(shown.value("current").toInt(), step.current);
        EXPECT_EQ(shown.value("currentLineB").toInt(), step.lineB);
        EXPECT_EQ(shown.value("position").toString(), QStringLiteral("Change %1 of 3").arg(step.current));
    }
    // The buttons do the same.
    evaluate(diff, "document.getElementById('next').click()");
    EXPECT_EQ(summary(diff).value("current").toInt(), 2);
    // Unchanged stretches can be shown in full and folded again.
    pageCall(diff, QStringLiteral("setCollapsing"), {false});
    EXPECT_EQ(summary(diff).value("collapsed").toInt(), 0);
    pageCall(diff, QStringLiteral("setCollapsing"), {true});
    EXPECT_GT(summary(diff).value("collapsed").toInt(), 0);
    // Both sides are read-only.
    EXPECT_EQ(evaluate(diff, "[...document.querySelectorAll('.cm-content')].map(e => e.getAttribute('aria-readonly')).join()")
                  .toString(),
              QStringLiteral("true,true"));
}

TEST_F(FindDifferencesTest, IdenticalAndLargeTexts) {
    // Texts past 64 KiB travel as raw bytes; they arrive whole, marks and all.
    QString large = QStringLiteral("first line é ✓ 😀 \uFEFF\n");
    for (int i = 0; i < 6000; ++i) large += QStringLiteral("row %1 of a long text\n").arg(i);
    QString changed = large;
    changed.replace(QStringLiteral("row 3000 of"), QStringLiteral("row 3000 in"));
    ASSERT_GT(large.size(), 64 * 1024);
    TextDocument* big = openFile(QStringLiteral("big.txt"), large);
    TextDocument* big2 = openFile(QStringLiteral("big2.txt"), changed);
    openFile(QStringLiteral("same.txt"), large);
    ASSERT_EQ(pageText(big), large);
    ASSERT_EQ(pageText(big2), changed);

    DiffWindowController* diff = compare(0, 1);
    ASSERT_TRUE(diff);
    QJsonObject shown = summary(diff);
    EXPECT_EQ(shown.value("oldLength").toInt(), large.size());
    EXPECT_EQ(shown.value("newLength").toInt(), changed.size());
    EXPECT_EQ(shown.value("changes").toInt(), 1);
    EXPECT_EQ(shown.value("currentLineB").toInt(), 3002);

    diff = compare(0, 2);
    ASSERT_TRUE(diff);
    shown = summary(diff);
    EXPECT_EQ(shown.value("changes").toInt(), 0);
    EXPECT_EQ(shown.value("oldLength").toInt(), large.size());
    EXPECT_FALSE(evaluate(diff, "document.getElementById('identical').hidden").toBool());
}

// A pair too long to reach the page or become its documents in one go: both
// texts arrive whole across every cut (multi-byte characters included), the
// changes are exactly the three made, and opening the folded stretch after
// the first change opens the same stretch on both sides.
TEST_F(FindDifferencesTest, ALargePairArrivesWholeAndUnfoldsOnBothSides) {
    QStringList oldLines;
    for (int i = 1; oldLines.size() < 75000; ++i)
        oldLines << QStringLiteral("row %1 \u00fcber caf\u00e9 \u4e2d\u6587 \U0001F600 %2").arg(i).arg(QString(i % 7, u'.'));
    QStringList newLines = oldLines;
    newLines.removeAt(9);                                          // row 10 removed
    newLines.insert(40000, QStringLiteral("inserted one"));        // two lines added
    newLines.insert(40001, QStringLiteral("inserted two"));
    newLines[70000] = newLines[70000] + QStringLiteral(" changed");  // one line changed
    const QString oldText = oldLines.join('\n') + '\n';
    const QString newText = newLines.join('\n') + '\n';
    ASSERT_GT(oldText.size(), 2 * 1024 * 1024 + 1000);
    openFile(QStringLiteral("old.txt"), oldText);
    openFile(QStringLiteral("new.txt"), newText);
    DiffWindowController* diff = compare(0, 1);
    ASSERT_TRUE(diff);

    const QJsonObject shown = summary(diff);
    EXPECT_EQ(shown.value("oldLength").toInt(), oldText.size());
    EXPECT_EQ(shown.value("newLength").toInt(), newText.size());
    EXPECT_EQ(shown.value("changes").toInt(), 3);
    EXPECT_EQ(shown.value("removed").toInt(), 2);
    EXPECT_EQ(shown.value("added").toInt(), 3);
    EXPECT_EQ(shown.value("currentLineB").toInt(), 10);
    // The new side was made from the old side's common start and end around its own lines between.
    EXPECT_TRUE(shown.value("timings").toObject().value("shared").toBool());

    const QString collapsedIn = QStringLiteral("document.querySelectorAll('.cm-merge-%1 .cm-collapsedLines').length");
    const int foldedA = evaluate(diff, collapsedIn.arg('a')).toInt();
    const int foldedB = evaluate(diff, collapsedIn.arg('b')).toInt();
    ASSERT_GE(foldedA, 2);  // before the first change and after it
    ASSERT_EQ(foldedB, foldedA);
    const QString rowShown = QStringLiteral(
        "[...document.querySelectorAll('.cm-merge-%1 .cm-line')].some((line) => line.textContent.startsWith('row 30 '))");
    EXPECT_FALSE(evaluate(diff, rowShown.arg('a')).toBool());
    // Click the fold after the first change on the old side.
    evaluate(diff, QStringLiteral("document.querySelectorAll('.cm-merge-a .cm-collapsedLines')[1]"
                                  ".dispatchEvent(new MouseEvent('click', {bubbles: true}))"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return evaluate(diff, rowShown.arg('a')).toBool(); }, 5000));
    EXPECT_TRUE(evaluate(diff, rowShown.arg('b')).toBool());

    // The later changes sit on the new side's right lines, with their own text.
    const QString newLineShown =
        QStringLiteral("[...document.querySelectorAll('.cm-merge-b .cm-line')].some((line) => line.textContent === '%1')");
    EXPECT_EQ(pageCall(diff, QStringLiteral("next")).value("currentLineB").toInt(), 40001);
    EXPECT_TRUE(evaluate(diff, newLineShown.arg(QStringLiteral("inserted two"))).toBool());
    EXPECT_EQ(pageCall(diff, QStringLiteral("next")).value("currentLineB").toInt(), 70001);
    EXPECT_TRUE(evaluate(diff, newLineShown.arg(newLines[70000])).toBool());
}

// Two texts different on every line make one changed stretch as long as the
// text; the lines drawn anywhere in it, after scrolling far down, are marked
// as changed, with their changed text and gutter marks, on both sides.
TEST_F(FindDifferencesTest, LinesDeepInsideALongChangedStretchAreMarkedWhereShown) {
    QStringList oldLines, newLines;
    for (int i = 1; i <= 3000; ++i) {
        oldLines << QStringLiteral("row %1 of the old text").arg(i);
        newLines << QStringLiteral("ROW %1 OF THE NEW TEXT").arg(i);
    }
    openFile(QStringLiteral("old.txt"), oldLines.join('\n') + '\n');
    openFile(QStringLiteral("new.txt"), newLines.join('\n') + '\n');
    DiffWindowController* diff = compare(0, 1);
    ASSERT_TRUE(diff);
    ASSERT_EQ(summary(diff).value("changes").toInt(), 1);
    evaluate(diff, "(() => { const s = document.querySelector('.cm-mergeView'); s.scrollTop = s.scrollHeight * 0.8; })()");
    const QString farLineShown = QStringLiteral(
        "[...document.querySelectorAll('.cm-merge-%1 .cm-line')].some((line) => /^(row|ROW) 24\\d\\d /.test(line.textContent))");
    ASSERT_TRUE(QTest::qWaitFor([&] { return evaluate(diff, farLineShown.arg('b')).toBool(); }, 5000));
    for (const char side : {'a', 'b'}) {
        SCOPED_TRACE(side);
        const QString drawn = QStringLiteral("document.querySelectorAll('.cm-merge-%1 .cm-line').length").arg(side);
        const QString marked = QStringLiteral("document.querySelectorAll('.cm-merge-%1 .cm-line.cm-changedLine').length").arg(side);
        ASSERT_GT(evaluate(diff, drawn).toInt(), 10);
        EXPECT_EQ(evaluate(diff, marked).toInt(), evaluate(diff, drawn).toInt());
        EXPECT_GT(evaluate(diff, QStringLiteral("document.querySelectorAll('.cm-merge-%1 .cm-changedText').length").arg(side)).toInt(), 10);
        EXPECT_GT(evaluate(diff, QStringLiteral("document.querySelectorAll('.cm-merge-%1 .cm-changedLineGutter').length").arg(side)).toInt(), 10);
    }
}

// Rows that repeat all through the file (no row occurs once) with three
// changed: three changes of one row each, not the whole file.
TEST_F(FindDifferencesTest, RepeatedRowsShowOnlyTheRowsChanged) {
    QStringList oldRows{QStringLiteral("id,region,amount")};
    for (int i = 0; i < 3000; ++i) oldRows << QStringLiteral("%1,%2,%3").arg(i % 40).arg(i % 2 ? "north" : "south").arg(i % 9);
    QStringList newRows = oldRows;
    for (int row : {700, 1500, 2900}) newRows[row] = QStringLiteral("changed,row,%1").arg(row);
    openFile(QStringLiteral("old.csv"), oldRows.join('\n') + '\n');
    openFile(QStringLiteral("new.csv"), newRows.join("\r\n") + "\r\n");
    DiffWindowController* diff = compare(0, 1);
    ASSERT_TRUE(diff);
    const QJsonObject shown = summary(diff);
    EXPECT_EQ(shown.value("changes").toInt(), 3);
    EXPECT_EQ(shown.value("added").toInt(), 3);
    EXPECT_EQ(shown.value("removed").toInt(), 3);
    EXPECT_EQ(shown.value("currentLineB").toInt(), 701);
}

// "Change N of M" follows the scrolling (the change nearest the top of the
// view) once the change stepped to is out of view, stepping goes on from
// there, and a click on the overview strip goes to the change marked there.
TEST_F(FindDifferencesTest, TheCountFollowsScrollingAndTheStripGoesToChanges) {
    QStringList oldLines, newLines;
    for (int i = 1; i <= 400; ++i) {
        oldLines << QStringLiteral("line %1").arg(i);
        newLines << (i % 40 == 20 ? QStringLiteral("line %1, changed").arg(i) : oldLines.last());
    }
    openFile(QStringLiteral("old.txt"), oldLines.join('\n') + '\n');
    openFile(QStringLiteral("new.txt"), newLines.join('\n') + '\n');
    DiffWindowController* diff = compare(0, 1);
    ASSERT_TRUE(diff);
    // Every line drawn, so that a line's place is its number times the line height.
    pageCall(diff, QStringLiteral("setCollapsing"), {false});
    ASSERT_EQ(summary(diff).value("changes").toInt(), 10);  // lines 20, 60, ..., 380
    ASSERT_EQ(summary(diff).value("current").toInt(), 1);

    const QString scrollTo = QStringLiteral(
        "(() => { const s = document.querySelector('.cm-mergeView');"
        " const h = document.querySelector('.cm-merge-b .cm-line').getBoundingClientRect().height;"
        " s.scrollTop = (%1 - 1) * h; return s.scrollTop > 0; })()");
    const auto currentAfterScrolling = [&](int topLine, int expected) {
        SCOPED_TRACE(topLine);
        ASSERT_TRUE(evaluate(diff, scrollTo.arg(topLine)).toBool());
        EXPECT_TRUE(QTest::qWaitFor([&] { return summary(diff).value("current").toInt() == expected; }, 5000))
            << "current: " << summary(diff).value("current").toInt();
        EXPECT_EQ(summary(diff).value("position").toString(), QStringLiteral("Change %1 of 10").arg(expected));
    };
    currentAfterScrolling(150, 4);  // line 140 is 10 lines above, line 180 30 below
    currentAfterScrolling(175, 5);  // line 180 is nearer now
    currentAfterScrolling(10, 1);
    currentAfterScrolling(175, 5);
    QJsonObject shown = pageCall(diff, QStringLiteral("next"));
    EXPECT_EQ(shown.value("current").toInt(), 6);
    EXPECT_EQ(shown.value("currentLineB").toInt(), 220);

    ASSERT_FALSE(evaluate(diff, "document.getElementById('strip').hidden").toBool());
    const QString clickStrip = QStringLiteral(
        "(() => { const s = document.getElementById('strip'); const r = s.getBoundingClientRect();"
        " s.dispatchEvent(new MouseEvent('mousedown', {bubbles: true, clientX: r.left + 4, clientY: r.top + r.height * %1})); })()");
    evaluate(diff, clickStrip.arg(0.995));
    EXPECT_TRUE(QTest::qWaitFor([&] { return summary(diff).value("current").toInt() == 10; }, 5000));
    EXPECT_EQ(summary(diff).value("currentLineB").toInt(), 380);
    evaluate(diff, clickStrip.arg(0.005));
    EXPECT_TRUE(QTest::qWaitFor([&] { return summary(diff).value("current").toInt() == 1; }, 5000));
}

// Unchecking "Collapse unchanged lines" on a long pair with thousands of
// folds unfolds them a part at a time: the page answers meanwhile, says what
// it is doing, and ends with every line shown.
TEST_F(FindDifferencesTest, ALongPairUnfoldsAPartAtATime) {
    QStringList oldLines, newLines;
    // Changes 20 to 79 lines apart, so the stretches between are of many lengths.
    for (int i = 1, next = 20, gap = 0; i <= 150000; ++i) {
        oldLines << QStringLiteral("row %1").arg(i);
        newLines << (i == next ? QStringLiteral("row %1 changed").arg(i) : oldLines.last());
        if (i == next) next += 20 + (++gap * 37) % 60;
    }
    openFile(QStringLiteral("old.txt"), oldLines.join('\n') + '\n');
    openFile(QStringLiteral("new.txt"), newLines.join('\n') + '\n');
    DiffWindowController* diff = compare(0, 1);
    ASSERT_TRUE(diff);
    const QJsonObject before = summary(diff);
    const int folded = before.value("folded").toInt();
    ASSERT_GT(folded, 4000);

    auto unfolding = diff->bridge().requestWith(QStringLiteral("setCollapsing"), {false});
    const QJsonObject meanwhile = summary(diff);
    EXPECT_EQ(meanwhile.value("status").toString(), QStringLiteral("Showing unchanged lines\u2026"));
    EXPECT_FALSE(meanwhile.value("collapseEnabled").toBool());
    std::set<int> seen;
    while (!unfolding.isReady()) seen.insert(summary(diff).value("folded").toInt());
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [&](int left) { return left > 0 && left < folded; }))
        << "never seen partly unfolded";

    const auto done = QCoro::waitFor(std::move(unfolding));
    ASSERT_TRUE(done);
    const QJsonObject after = done->toObject();
    EXPECT_EQ(after.value("folded").toInt(), 0);
    EXPECT_EQ(after.value("collapsed").toInt(), 0);
    EXPECT_EQ(after.value("status").toString(), QString());
    EXPECT_TRUE(after.value("collapseEnabled").toBool());
    EXPECT_EQ(after.value("changes").toInt(), before.value("changes").toInt());
    // And folded again at once.
    EXPECT_EQ(pageCall(diff, QStringLiteral("setCollapsing"), {true}).value("folded").toInt(), folded);
}
}  // namespace
}  // namespace qwed::test
