// Spelling against the real page and the machine's en_US Hunspell dictionary
// (scripts/install-deps installs hunspell-en-us).
#include "WindowTestSupport.h"
#include "spelling/SpellChecker.h"
#include "spelling/SpellingCommands.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTimer>
#include <QWebEngineView>

namespace qwed::test {
namespace {

const QString systemDictionaries = QStringLiteral("/usr/share/hunspell");

// Each test gets its own settings, word list and dictionary folder, all set before the base SetUp
// builds the window. Tests then open a text, poll the page until its underlined words match a
// list, and act through the context menu or the router's actions. Subclasses vary the setup
// through checkCode and dictionaryFolder(), both of which are read during SetUp, so later changes
// to them have no effect.
class SpellingTest : public WindowTest {
protected:
    void SetUp() override {
        // Settings and the word list of this test alone (tests run side by side).
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("settings"));
        SpellChecker::setPersonalFolderForTesting(dir.filePath("data"));
        SpellChecker::setDictionaryFoldersForTesting({dictionaryFolder()});
        if (checkCode) QSettings().setValue("Spelling.checkWhileTypingCode", true);
        WindowTest::SetUp();
        controller->window()->resize(900, 600);
        controller->window()->show();
    }
    void TearDown() override {
        // The window goes first, so it is gone before the folder overrides are cleared.
        WindowTest::TearDown();
        SpellChecker::setDictionaryFoldersForTesting({});
        SpellChecker::setPersonalFolderForTesting({});
    }
    virtual QString dictionaryFolder() { return systemDictionaries; }

    void relaunch() {
        // Destroys the old window before the new one is built; a plain assignment would construct
        // the second while the first was still alive. The process and the router carry on, so
        // pointers to documents of the old window must not be used afterwards.
        controller.reset();
        controller = std::make_unique<MainWindowController>(QStringLiteral(QWED_EDITOR_DIR), router.get());
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller->bridge()->isReady(); }, 20000));
        controller->window()->resize(900, 600);
        controller->window()->show();
    }

    TextDocument* openText(const QString& name, const QString& text) {
        TextDocument* doc = openPath(writeFile(name, text.toUtf8()));
        EXPECT_NE(doc, nullptr);
        return doc;
    }

    QStringList marks() {
        const auto value = page("spellingMarks");
        QStringList out;
        // No answer from the page gives an empty list, the same as a page without underlines.
        if (value)
            for (const QJsonValue& v : value->toArray()) out.append(v.toString());
        return out;
    }

    // Waits until the page underlines exactly `expected`.
    bool marksBecome(const QStringList& expected) {
        // The comparison includes order and repeats, so expected words are listed as the page
        // reports them. An empty expectation can match at the first poll, which is why tests first
        // wait for some other mark to appear.
        return QTest::qWaitFor([&] { return marks() == expected; }, 10000);
    }

    QJsonObject selection(TextDocument* doc) { return page("spellingCaret", {doc->id})->toObject(); }

    // Opens the context menu on the word at `pos` and chooses the item `choose`
    // picks; the titles it offered come back.
    QStringList contextMenuAt(TextDocument* doc, int pos, const std::function<QAction*(QMenu*)>& choose) {
        const auto point = page("spellingCoords", {doc->id, pos});
        EXPECT_TRUE(point && point->isObject());
        const double zoom = controller->bridge()->webView()->zoomFactor();
        // The page reports unzoomed coordinates while the menu is asked for in view coordinates: x
        // = 100 at zoom 1.25 becomes 125.
        const QPoint at(qRound(point->toObject()["x"].toDouble() * zoom), qRound(point->toObject()["y"].toDouble() * zoom));
        QStringList titles;
        bool shown = false;
        auto connection = QObject::connect(controller->bridge(), &EditorBridge::contextMenuShown, [&](QMenu* menu) {
            shown = true;
            for (QAction* action : menu->actions())
                if (!action->isSeparator()) titles.append(action->text());
            // Deferred to the event loop so that the signal's handler returns before an item is
            // triggered. With the menu as context, the call is dropped if the menu is destroyed
            // first.
            QTimer::singleShot(0, menu, [menu, &choose] {
                if (QAction* action = choose(menu)) action->trigger();
                // Closed explicitly, since triggering an action from code does not close its menu;
                // this also covers a choice of nullptr.
                menu->close();
            });
        });
        QCoro::waitFor(controller->bridge()->showContextMenu(at));
        // The handler writes to locals by reference, so it must not outlive this call and hear a
        // later menu.
        QObject::disconnect(connection);
        EXPECT_TRUE(shown);
        return titles;
    }

    // Builds a chooser for contextMenuAt() that takes the first item with this object name and, if
    // a text is given, this title. The arguments are captured by copy because the chooser runs
    // after this function has returned. A missing item fails the test but returns nullptr, so the
    // menu still closes.
    static std::function<QAction*(QMenu*)> named(const QString& objectName, const QString& text = {}) {
        return [=](QMenu* menu) -> QAction* {
            for (QAction* action : menu->actions())
                if (action->objectName() == objectName && (text.isEmpty() || action->text() == text)) return action;
            ADD_FAILURE() << "no menu item " << objectName.toStdString() << " " << text.toStdString();
            return nullptr;
        };
    }

    bool checkCode = false;
};

// One text and the words to be underlined in it, in order. The name becomes part of the test's
// name, so it must be unique and alphanumeric.
struct UnderlineCase {
    const char* name;
    const char* file;
    const char* text;
    QStringList underlined;
};

class Underlines : public SpellingTest, public ::testing::WithParamInterface<UnderlineCase> {
protected:
    void SetUp() override {
        // Must come before the base SetUp, which writes the setting from it.
        checkCode = true;
        SpellingTest::SetUp();
    }
};

TEST_P(Underlines, MarksOnlyMisspelledProseWords) {
    const UnderlineCase& c = GetParam();
    openText(c.file, QString::fromUtf8(c.text));
    EXPECT_TRUE(marksBecome(c.underlined)) << marks().join(",").toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Spelling, Underlines,
    ::testing::Values(
        UnderlineCase{"PlainText", "notes.txt", "This sentense has a mistaek, and it’s fine.\n",
                      {"sentense", "mistaek"}},
        // The identifier, the keyword and the call are never checked; the
        // comment and the string are.
        UnderlineCase{"PythonCommentsAndStrings", "tool.py",
                      "# a commnet here\nmispeled = 2\ndef frobnicat():\n    return \"a strng\"\n",
                      {"commnet", "strng"}},
        UnderlineCase{"MarkdownSkipsCode", "readme.md", "Some wrods and `codde` here.\n", {"wrods"}},
        UnderlineCase{"NumbersAndNamesLeftAlone", "list.txt", "item_cnt x86 abc123 realy\n", {"realy"}}),
    [](const ::testing::TestParamInfo<UnderlineCase>& info) { return std::string(info.param.name); });

TEST_F(SpellingTest, CodeIsNotCheckedWhileTypingUntilTurnedOnAndTheChoiceIsKept) {
    TextDocument* doc = openText("tool.py", "# a commnet\n");
    QAction* toggle = router->action("toggleContinuousSpellChecking");
    ASSERT_NE(toggle, nullptr);
    router->validate(toggle);
    EXPECT_TRUE(toggle->isEnabled());
    EXPECT_FALSE(toggle->isChecked());
    // Give the page a chance to (wrongly) mark it: a text document's marks show it ran.
    TextDocument* prose = openText("notes.txt", "a mistaek\n");
    // These marks prove that checking has run, so the empty list expected for the code document
    // below means something.
    ASSERT_TRUE(marksBecome({"mistaek"}));
    router->validate(toggle);
    EXPECT_TRUE(toggle->isChecked()) << "plain text is checked by default";
    controller->select(doc);
    EXPECT_TRUE(marksBecome({}));
    // The action still shows the state of the prose document; this refreshes it for the code
    // document before it is toggled.
    router->validate(toggle);
    toggle->trigger();
    EXPECT_TRUE(marksBecome({"commnet"}));
    EXPECT_TRUE(QSettings().value("Spelling.checkWhileTypingCode").toBool());
    EXPECT_TRUE(SpellingCommands::checksWhileTyping(true)) << "the prose choice is its own";
    Q_UNUSED(prose);
}

TEST_F(SpellingTest, ChoosingASuggestionReplacesTheWordAsOneUndoableEdit) {
    const QString text = QStringLiteral("I wrote a mistaek here\n");
    TextDocument* doc = openText("notes.txt", text);
    ASSERT_TRUE(marksBecome({"mistaek"}));
    // Offset 12 lies inside "mistaek", which spans 10 to 16.
    const QStringList titles = contextMenuAt(doc, 12, named("spellingSuggestion", "mistake"));
    EXPECT_TRUE(titles.contains("mistake"));
    EXPECT_TRUE(titles.contains("Ignore Spelling"));
    EXPECT_TRUE(titles.contains("Learn Spelling"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return pageText(doc) == "I wrote a mistake here\n"; }, 10000)) << pageText(doc).toStdString();
    EXPECT_TRUE(marksBecome({}));
    // A single undo has to bring back the whole text; a replacement made as two edits would stop
    // halfway.
    page("command", {"undo"});
    EXPECT_EQ(pageText(doc), text);
}

TEST_F(SpellingTest, ContextMenuOfACorrectWordOffersNoSpelling) {
    TextDocument* doc = openText("notes.txt", "a correct mistaek\n");
    ASSERT_TRUE(marksBecome({"mistaek"}));
    // Offset 4 is inside "correct" (2 to 8). Nothing is chosen, so the menu just closes.
    const QStringList titles = contextMenuAt(doc, 4, [](QMenu*) { return nullptr; });
    EXPECT_FALSE(titles.contains("Learn Spelling"));
    EXPECT_FALSE(titles.contains("Ignore Spelling"));
}

TEST_F(SpellingTest, LearntWordsSurviveARelaunchAndIgnoredOnesDoNot) {
    TextDocument* doc = openText("notes.txt", "Quillwenish and Zorbleth\n");
    ASSERT_TRUE(marksBecome({"Quillwenish", "Zorbleth"}));
    contextMenuAt(doc, 2, named("learnSpelling"));
    ASSERT_TRUE(marksBecome({"Zorbleth"}));
    // "Zorbleth" starts at 16, so 18 falls inside it.
    contextMenuAt(doc, 18, named("ignoreSpelling"));
    ASSERT_TRUE(marksBecome({}));

    relaunch();
    openText("other.txt", "Quillwenish or Zorbleth\n");
    EXPECT_TRUE(marksBecome({"Zorbleth"}));
    QFile list(SpellChecker::personalListPath());
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    // The exact content shows one word per line and that the ignored word was not written.
    EXPECT_EQ(list.readAll(), "Quillwenish\n");
}

TEST_F(SpellingTest, CheckDocumentNowWalksTheMisspellingsInOrderAndWraps) {
    const QString text = QStringLiteral("alpha wrongg beta. secnd\nfine thrid done\n");
    TextDocument* doc = openText("notes.txt", text);
    page("select", {doc->id, 8, 8});  // inside "wrongg": the next one is after the caret
    QAction* check = router->action("checkSpelling");
    ASSERT_NE(check, nullptr);
    auto selected = [&] {
        const QJsonObject range = selection(doc);
        // The page's offsets index the same text: 19 to 24 yields "secnd".
        return text.mid(range["from"].toInt(), range["to"].toInt() - range["from"].toInt());
    };
    // Each check goes on from the selection the last one left. From offset 8 that gives "secnd" at
    // 19, "thrid" at 30, then past the end to "wrongg" at 6, and round again.
    for (const QString expected : {"secnd", "thrid", "wrongg", "secnd"}) {
        QCoro::waitFor(controller->spelling().checkDocumentNow());
        EXPECT_EQ(selected(), expected);
    }
}

TEST_F(SpellingTest, CheckDocumentNowSaysSoWhenNothingIsMisspelled) {
    TextDocument* doc = openText("notes.txt", "all words here are fine\n");
    // Must be listening before the check runs, or the signal would be missed.
    QSignalSpy none(&controller->spelling(), &SpellingCommands::nothingMisspelled);
    EXPECT_FALSE(QCoro::waitFor(controller->spelling().checkDocumentNow()));
    EXPECT_EQ(none.count(), 1);
    // Equal ends mean that no text was selected.
    EXPECT_EQ(selection(doc)["from"].toInt(), selection(doc)["to"].toInt());
}

TEST_F(SpellingTest, MenuItemsAreEnabledWithADictionary) {
    openText("notes.txt", "text\n");
    for (const char* name : {"showGuessPanel", "checkSpelling", "toggleContinuousSpellChecking"}) {
        // Validating first also brings the tooltip read below up to date.
        EXPECT_TRUE(validated(name)) << name;
        EXPECT_TRUE(router->action(name)->toolTip().isEmpty() || !router->action(name)->toolTip().contains("hunspell"));
    }
}

class NoDictionary : public SpellingTest {
protected:
    // A folder that is never created, so no dictionary is found. The override takes effect because
    // SetUp calls it, after construction.
    QString dictionaryFolder() override { return dir.filePath("no-dictionaries"); }
};

TEST_F(NoDictionary, MenuItemsAreDisabledAndNameThePackage) {
    openText("notes.txt", "a mistaek\n");
    for (const char* name : {"showGuessPanel", "checkSpelling", "toggleContinuousSpellChecking"}) {
        EXPECT_FALSE(validated(name)) << name;
        EXPECT_TRUE(router->action(name)->toolTip().contains("hunspell-en-us")) << name;
    }
    EXPECT_TRUE(marks().isEmpty());
}

}  // namespace
}  // namespace qwed::test
