// The editor page driven through the real bridge: every function, every
// command, the clean state, undo, session state and link clicks.
#include <QApplication>
#include <QFontInfo>
#include <QJsonDocument>
#include <QPalette>
#include <QTest>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string_view>

#include "BridgeTestSupport.h"
#include "bridge/EditorBridge.h"

using namespace bridgetest;

namespace {

// A QJsonDocument has an array or object at its root, so the text is put in brackets and the first
// element taken; that way a bare true or "abc" parses too. Malformed text fails the test, and
// at(0) of the then empty array gives an undefined value.
QJsonValue json(const QString& text) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(("[" + text + "]").toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text.toStdString();
    return doc.array().at(0);
}

// The brackets of the wrapping array stay in the result: a selection list [[6,10]] shows as
// [[[6,10]]] and an empty fold list as [[]]. Expected strings written by hand have to include
// them; where both sides go through show() it makes no difference. QJsonObject keeps its keys
// sorted, so the order in which keys were written does not matter.
QString show(const QJsonValue& value) {
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
}

// A string of exactly these UTF-16 units (QString::fromUtf16 would take a
// leading U+FEFF for a byte order mark).
QString units(std::u16string_view text) {
    // QChar is one 16-bit unit, which is what lets the view's units be read as QChars. The length
    // comes from the view, so a NUL inside the text does not end it.
    return QString(reinterpret_cast<const QChar*>(text.data()), qsizetype(text.size()));
}

// Equal unit for unit; otherwise where they part, in hex.
testing::AssertionResult sameUnits(const QString& actual, const QString& expected) {
    // QString compares units without normalising or looking at surrogates, so equality here
    // already means unit for unit.
    if (actual == expected)
        return testing::AssertionSuccess();
    // When one text is the beginning of the other, this stops at the shorter one's end, and the
    // lengths in the message tell the two apart.
    qsizetype at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    // Shows up to six units: from two before the difference to three after it, cut to the string's
    // bounds. With the difference at 0, units 0 to 3 are shown; for a string that ended before the
    // difference there may be none.
    auto around = [at](const QString& s) {
        QString out;
        for (qsizetype i = std::max<qsizetype>(0, at - 2); i < std::min(s.size(), at + 4); ++i)
            out += QStringLiteral("%1 ").arg(s[i].unicode(), 4, 16, QLatin1Char('0'));
        return out.toStdString();
    };
    return testing::AssertionFailure() << "lengths " << actual.size() << " and " << expected.size()
                                       << ", first difference at " << at << ": " << around(actual) << "instead of "
                                       << around(expected);
}

// About `bytes` long: a chat log where every line ends in ":(", a bracket
// that never closes.
QString sadChatLog(qsizetype bytes) {
    // Each line is 20 characters, "00:00 bob: oh no :(" and the line feed, so asking for 1 << 20
    // gives 52,429 lines with as many unclosed brackets. The size counted is in UTF-16 units,
    // which equals bytes here because the text is plain ASCII. The text ends after a whole line,
    // so it may be a little longer than asked.
    QString log;
    for (int i = 0; log.size() < bytes; ++i)
        log += QStringLiteral("%1:%2 bob: oh no :(\n").arg(i / 60 % 24, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0'));
    return log;
}

// Fixture around the one shared page. It records the dirty and cursor reports in the order they
// arrive and closes the documents a test opened through open(). The page itself lives on between
// tests, so settings, appearance or palette changed by a test stay in force until something sets
// them back.
class Page : public ::testing::Test {
protected:
    void SetUp() override {
        bridge.onDirty = [this](int id, bool dirty) { dirties.emplace_back(id, dirty); };
        bridge.onCursor = [this](int id, const qwed::CursorInfo& info) { cursors.emplace_back(id, info); };
    }
    // The callbacks capture this, and the bridge outlives the fixture, so they are removed before
    // anything else. The close calls run the event loop, and with the callbacks still set, reports
    // about closing documents would land in the lists. Some tests have closed their ids already;
    // the results here are ignored, so closing again does not matter.
    void TearDown() override {
        bridge.onDirty = nullptr;
        bridge.onCursor = nullptr;
        for (int id : openedIds)
            call(bridge, "close", {id});
    }

    // Ids count up from 100 across all tests in the process, so a document never shares its id
    // with one from an earlier test and reports can be told apart by id. Opening alone does not
    // put the document in the view: the show call does, and that is what scripts using qwedView()
    // look at.
    int open(const QString& text, const QString& language = "text", bool untitled = false) {
        static int nextId = 100;
        const int id = nextId++;
        openedIds.push_back(id);
        call(bridge, "open", {id, text, language, false, untitled});
        call(bridge, "show", {id});
        return id;
    }
    // A missing value is recorded as a failure but does not stop the test: the caller goes on with
    // a null value, which toString() turns into an empty string and toObject() into an empty
    // object. Use it only for calls that must give a value; "select" or "show" give none even when
    // they work.
    QJsonValue must(const QString& name, const QJsonArray& args) {
        auto result = call(bridge, name, args);
        EXPECT_TRUE(result.has_value()) << name.toStdString();
        return result.value_or(QJsonValue());
    }
    QString text(int id) { return must("text", {id}).toString(); }
    QJsonObject session(int id) { return must("sessionState", {id}).toObject(); }
    // Goes through restoreState because that takes several ranges, where the page's "select" takes
    // a single anchor and head. Each range is [anchor, head], so [13,11] is selected backwards.
    // The state holds no text, folds or top, and fields that are absent are left as they are.
    void select(int id, const QJsonArray& ranges, int main = 0) {
        QJsonObject state{{"ranges", ranges}, {"main", main}};
        call(bridge, "restoreState", {id, state});
    }
    // False means either that the command found nothing to do or that the call gave no value, as
    // for an unknown name. A test that has to tell these apart must use call() itself.
    bool command(const QString& name) {
        auto result = call(bridge, "command", {name});
        return result && result->toBool();
    }
    // Walks backwards to the latest report for this id, skipping those of other documents. No
    // value means nothing was reported since dirties was last cleared, which is not the same as
    // reported clean.
    std::optional<bool> lastDirty(int id) const {
        for (auto it = dirties.rbegin(); it != dirties.rend(); ++it)
            if (it->first == id)
                return it->second;
        return std::nullopt;
    }

    // This initialiser runs for each test's fixture: the first one creates the bridge and waits
    // for the page to load, later ones get the same bridge back.
    qwed::EditorBridge& bridge = sharedBridge();
    std::vector<int> openedIds;
    std::vector<std::pair<int, bool>> dirties;
    std::vector<std::pair<int, qwed::CursorInfo>> cursors;
};

}  // namespace

// Each step runs on one document; "$id" in the arguments stands for it.
TEST_F(Page, EveryFunctionAnswersAsExpected) {
    // Offsets to check the steps by: "alpha" starts at 0, "beta" at 6, "gamma" at 11, and the text
    // is 17 long, with an empty fourth line at 17. Positions outside are clamped, so selecting
    // 1000 to -5 gives [17,0] with the anchor first, goToLine 99 lands on 17 and goToLine 0 on 0.
    const int id = open("alpha\nbeta\ngamma\n");
    struct Step {
        const char* name;
        const char* args;
        const char* expected;  // JSON, or nullptr for no value
    };
    // The order matters, as each step starts from what the earlier ones left. setSearch takes only
    // fields of the right type: wholeWord given as 1 stays false, and a later caseSensitive keeps
    // "be.a". The replacement with ALPHA passes true and so keeps selectAll's selection, which
    // reload then cuts to the five characters of "fresh", [0,5]. sessionState carries a text only
    // when it differs from the saved one, so it appears after "restored" but not after the reload.
    const std::vector<Step> steps = {
        {"text", "[$id]", R"("alpha\nbeta\ngamma\n")"},
        {"snapshot", "[$id]", R"("alpha\nbeta\ngamma\n")"},
        {"select", "[$id, 6, 10]", nullptr},
        {"targetRanges", "[$id, false]", R"({"ranges":[{"from":6,"to":10,"text":"beta"}],"whole":false})"},
        {"sessionState", "[$id]", R"({"ranges":[[6,10]],"main":0,"top":0,"folds":[]})"},
        {"select", "[$id, 1000, -5]", nullptr},
        {"sessionState", "[$id]", R"({"ranges":[[17,0]],"main":0,"top":0,"folds":[]})"},
        {"goToLine", "[$id, 3]", nullptr},
        {"sessionState", "[$id]", R"({"ranges":[[11,11]],"main":0,"top":0,"folds":[]})"},
        {"goToLine", "[$id, 99]", nullptr},
        {"sessionState", "[$id]", R"({"ranges":[[17,17]],"main":0,"top":0,"folds":[]})"},
        {"goToLine", "[$id, 0]", nullptr},
        {"sessionState", "[$id]", R"({"ranges":[[0,0]],"main":0,"top":0,"folds":[]})"},
        {"currentSearch", "[$id]", R"({"search":"","caseSensitive":false,"wholeWord":false,"grep":false})"},
        {"setSearch", R"([$id, {"search":"be.a","grep":true,"wholeWord":1}])", nullptr},
        {"currentSearch", "[$id]", R"({"search":"be.a","caseSensitive":false,"wholeWord":false,"grep":true})"},
        {"setSearch", R"([$id, {"caseSensitive":true}])", nullptr},
        {"currentSearch", "[$id]", R"({"search":"be.a","caseSensitive":true,"wholeWord":false,"grep":true})"},
        {"setSearch", R"([$id, "x"])", nullptr},
        {"syntaxErrors", "[$id, 200]", "[]"},
        {"setLanguage", "[$id, \"json\"]", nullptr},
        {"syntaxErrors", "[$id, 1]", R"([{"line":1,"column":1,"message":"Unexpected “alpha”"}])"},
        {"setLanguage", "[$id, \"no such mode\"]", nullptr},
        {"syntaxErrors", "[$id, 200]", "[]"},
        {"setReadOnly", "[$id, true]", nullptr},
        {"setReadOnly", "[$id, false]", nullptr},
        {"setIssues", R"([$id, [{"line":2,"column":1,"severity":"error","message":"bad"}]])", nullptr},
        {"setIssues", "[$id, []]", nullptr},
        {"setSettings", R"([{"lineNumbers":true,"wrap":false,"invisibles":false,"tabStops":false,
                            "indentWithSpaces":true,"fontSize":13.0,"fontName":"","tabWidth":4}])", nullptr},
        {"focus", "[]", nullptr},
        {"command", R"(["selectAll"])", "true"},
        {"targetRanges", "[$id, false]", R"({"ranges":[{"from":0,"to":17,"text":"alpha\nbeta\ngamma\n"}],"whole":false})"},
        {"markSaved", "[$id]", nullptr},
        {"replaceRanges", R"([$id, [{"from":0,"to":5,"text":"ALPHA"}], true])", "true"},
        {"text", "[$id]", R"("ALPHA\nbeta\ngamma\n")"},
        {"reload", "[$id, \"fresh\"]", nullptr},
        {"text", "[$id]", R"("fresh")"},
        {"sessionState", "[$id]", R"({"ranges":[[0,5]],"main":0,"top":0,"folds":[]})"},
        {"restoreState", R"([$id, {"text":"restored","ranges":[[0,8]],"main":0,"top":0,"folds":[]}])", nullptr},
        {"sessionState", "[$id]", R"({"ranges":[[0,8]],"main":0,"top":0,"folds":[],"text":"restored"})"},
        // Bad arguments fail (and are logged) rather than doing something odd.
        {"replaceRanges", R"([$id, [{"from":0,"to":99,"text":"x"}], false])", nullptr},
        {"replaceRanges", R"([$id, [{"from":0,"to":4,"text":"x"},{"from":2,"to":6,"text":"y"}], false])", nullptr},
        {"command", R"(["noSuchCommand"])", nullptr},
        {"text", "[$id]", R"("restored")"},
        {"close", "[$id]", nullptr},
        {"text", "[$id]", nullptr},
    };
    for (const auto& step : steps) {
        const QString args = QString::fromUtf8(step.args).replace("$id", QString::number(id));
        SCOPED_TRACE(std::string(step.name) + " " + args.toStdString());
        // The arguments are a JSON array already, so json() wraps it once more and its first
        // element is the argument list itself.
        auto result = call(bridge, step.name, json(args).toArray());
        // The edit journal's mark names a stream made up at random; the journal's own
        // tests check it.
        if (result && result->isObject() && std::string_view(step.name) == "sessionState") {
            QJsonObject state = result->toObject();
            state.remove("journal");
            result = state;
        }
        if (step.expected) {
            ASSERT_TRUE(result.has_value());
            EXPECT_EQ(show(*result), show(json(QString::fromUtf8(step.expected))));
        } else {
            // A step without an expected value covers both calls that return nothing and calls
            // that must fail. The message may read *result because gtest evaluates it only when
            // the expectation fails, that is, when there is a value.
            EXPECT_FALSE(result.has_value()) << show(*result).toStdString();
        }
    }
}

TEST_F(Page, SettingsReadOnlyAndIssuesReachTheView) {
    const int id = open("one\ntwo\n");
    call(bridge, "setSettings", {QJsonObject{{"lineNumbers", false}, {"tabWidth", 8}, {"fontSize", 19.5},
                                             {"fontName", "Nonexistent \"Font\""}, {"invisibles", true},
                                             {"wrap", true}, {"tabStops", true}}});
    EXPECT_EQ(evaluate(bridge, "qwedView().state.tabSize").toInt(), 8);
    EXPECT_EQ(evaluate(bridge, "document.querySelectorAll('.cm-lineNumbers').length").toInt(), 0);
    EXPECT_EQ(evaluate(bridge, "getComputedStyle(qwedView().dom).fontSize").toString(), "19.5px");
    // The quotes inside the font name need escaping on their way into CSS. A computed family that
    // begins with a quote and the name shows it was taken as one quoted family. The font need not
    // be installed, since the computed style lists the names asked for.
    EXPECT_TRUE(evaluate(bridge, "getComputedStyle(qwedView().scrollDOM).fontFamily").toString().startsWith("\"Nonexistent"));
    EXPECT_GT(evaluate(bridge, "document.querySelectorAll('.cm-qw-eol').length").toInt(), 0);
    EXPECT_TRUE(evaluate(bridge, "qwedView().contentDOM.classList.contains('cm-lineWrapping')").toBool());
    // Wrong types leave a setting alone; defaults come back explicitly.
    call(bridge, "setSettings", {QJsonObject{{"tabWidth", "2"}, {"lineNumbers", 1}}});
    EXPECT_EQ(evaluate(bridge, "qwedView().state.tabSize").toInt(), 8);
    // The page is shared, so the plain settings are put back for the tests that follow; the checks
    // after it also show that line numbers return and that an empty font name means monospace.
    call(bridge, "setSettings", {QJsonObject{{"lineNumbers", true}, {"tabWidth", 4}, {"fontSize", 13.0},
                                             {"fontName", ""}, {"invisibles", false}, {"wrap", false},
                                             {"tabStops", false}}});
    EXPECT_EQ(evaluate(bridge, "document.querySelectorAll('.cm-lineNumbers').length").toInt(), 1);
    EXPECT_EQ(evaluate(bridge, "getComputedStyle(qwedView().scrollDOM).fontFamily").toString(), "monospace");

    call(bridge, "setReadOnly", {id, true});
    EXPECT_TRUE(evaluate(bridge, "qwedView().state.readOnly").toBool());
    call(bridge, "setReadOnly", {id, false});
    EXPECT_FALSE(evaluate(bridge, "qwedView().state.readOnly").toBool());

    // The marks may be drawn after the call has answered, hence the wait for the first error mark.
    // Its result is dropped on purpose: if time runs out, the counts below fail and show which one
    // is off. Expected are one mark in the text for each severity and one error marker in the
    // gutter, then none after an empty list.
    call(bridge, "setIssues", {id, json(R"([{"line":2,"column":1,"severity":"error","message":"bad"},
                                              {"line":1,"column":2,"severity":"warning","message":"meh"}])")});
    (void)QTest::qWaitFor([&] { return evaluate(bridge, "document.querySelectorAll('.cm-lintRange-error').length").toInt() > 0; }, 5000);
    EXPECT_EQ(evaluate(bridge, "document.querySelectorAll('.cm-lintRange-error').length").toInt(), 1);
    EXPECT_EQ(evaluate(bridge, "document.querySelectorAll('.cm-lintRange-warning').length").toInt(), 1);
    EXPECT_EQ(evaluate(bridge, "document.querySelectorAll('.cm-lint-marker-error').length").toInt(), 1);
    call(bridge, "setIssues", {id, QJsonArray{}});
    EXPECT_EQ(evaluate(bridge, "document.querySelectorAll('.cm-lintRange-error, .cm-lintRange-warning').length").toInt(), 0);
}

TEST_F(Page, CleanStateFollowsTheSavedText) {
    const int id = open("saved");
    auto edit = [&](int from, int to, const char* text) {
        call(bridge, "replaceRanges", {id, QJsonArray{QJsonObject{{"from", from}, {"to", to}, {"text", text}}}, false});
    };
    // A change between clean and dirty is reported by the time the call answers, so this part
    // needs no waiting. The text goes from "saved" to "saved!", back by undo, and forward again by
    // redo.
    edit(5, 5, "!");
    EXPECT_EQ(lastDirty(id), true);
    command("undo");
    EXPECT_EQ(lastDirty(id), false);
    command("redo");
    EXPECT_EQ(lastDirty(id), true);
    // Back to the saved text by editing, not by undo, is clean too.
    edit(5, 6, "");
    EXPECT_EQ(lastDirty(id), false);
    edit(0, 0, ">");
    // The snapshot fixes which text the later markSaved declares saved. Here that is ">saved"; the
    // "+" then makes it "+>saved", so markSaved still reports dirty, and deleting the first
    // character brings back the snapshot's text and with it the clean state.
    EXPECT_EQ(must("snapshot", {id}).toString(), ">saved");
    dirties.clear();
    edit(0, 0, "+");  // typed after the snapshot was taken
    // Still dirty, and reported all the same (a little later).
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dirties.empty(); }, 5000));
    EXPECT_EQ(lastDirty(id), true);
    dirties.clear();
    call(bridge, "markSaved", {id});
    ASSERT_EQ(dirties.size(), 1u) << dirties.size();  // always reported
    EXPECT_EQ(lastDirty(id), true);  // the text differs from what was saved
    edit(0, 1, "");
    EXPECT_EQ(lastDirty(id), false);
    dirties.clear();
    call(bridge, "reload", {id, "from disk"});
    ASSERT_EQ(dirties.size(), 1u);  // no passing "dirty" on the way
    EXPECT_EQ(lastDirty(id), false);
    // The reload made "from disk" the saved text, so going back to ">saved" is dirty now, although
    // the same text was clean before the reload.
    command("undo");  // reloading is undoable
    EXPECT_EQ(text(id), ">saved");
    EXPECT_EQ(lastDirty(id), true);
}

// Every change tells the application that the session needs saving, not only
// the first one. Changes made together are one report; a report gathered
// this way never comes after, and contradicts, a later one.
TEST_F(Page, EveryChangeIsReportedAsDirty) {
    using Reports = std::vector<std::pair<int, bool>>;
    const int id = open("saved");
    auto edit = [&](int target) {
        call(bridge, "replaceRanges", {target, json(R"([{"from":0,"to":0,"text":"x"}])"), true});
    };
    edit(id);
    EXPECT_EQ(lastDirty(id), true);  // a flip is there by the time the call answers

    dirties.clear();
    // The document is dirty already, so this edit flips nothing. Its report is a gathered one that
    // comes later, which is why it is waited for where the first edit's was not.
    edit(id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dirties.empty(); }, 5000));
    EXPECT_EQ(dirties, (Reports{{id, true}}));

    // The same for a buffer that is not shown.
    const int other = open("other");
    // open() has just shown the other buffer, which puts id in the background. Clearing here also
    // removes anything reported while that buffer was being opened.
    dirties.clear();
    edit(id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dirties.empty(); }, 5000));
    EXPECT_EQ(dirties, (Reports{{id, true}}));

    // Two hundred changes in one go: one report.
    call(bridge, "show", {id});
    dirties.clear();
    // All 200 changes are made in one script run, so the page's timers get no turn between them
    // and the changes must end up in the same report.
    evaluate(bridge, "for (let i = 0; i < 200; i++) qwedView().dispatch({changes: {from: 0, insert: 'y'}}); true");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dirties.empty(); }, 5000));
    // The first report has arrived; the extra time lets a second one come in, which would then
    // fail the comparison.
    QTest::qWait(300);
    EXPECT_EQ(dirties, (Reports{{id, true}}));

    // Saved right after a change: the change's report is not sent after the save's.
    dirties.clear();
    // Change, snapshot and save run in a single script so that no round trip lets the gathered
    // report out in between. When save comes, a report of "dirty" is still pending; it has to be
    // dropped, because sent afterwards it would tell the application that a saved document is
    // dirty.
    evaluate(bridge, QStringLiteral("qwedView().dispatch({changes: {from: 0, insert: 'z'}}); qwed.snapshot(%1); qwed.markSaved(%1); true").arg(id));
    QTest::qWait(300);
    // One more round trip to the page, so that a late report has had a further chance to arrive
    // before the list is compared.
    text(id);
    EXPECT_EQ(dirties, (Reports{{id, false}}));

    // Closed right after a change: nothing about it afterwards.
    edit(id);
    EXPECT_EQ(lastDirty(id), true);
    dirties.clear();
    evaluate(bridge, QStringLiteral("qwedView().dispatch({changes: {from: 0, insert: 'z'}}); qwed.close(%1); true").arg(id));
    QTest::qWait(300);
    // The same extra round trip, made on the other document because id no longer exists.
    text(other);
    EXPECT_EQ(dirties, Reports{});
}

TEST_F(Page, TypingAndUndoByKeyboardReportDirtyAndCursor) {
    const int id = open("abc\ndef");
    call(bridge, "select", {id, 3, 3});
    call(bridge, "focus", {});
    // The web engine takes its input through a child widget, which the view names as its focus
    // proxy. Key events have to be sent there, since the view itself does not hand them to the
    // page.
    QWidget* target = bridge.webView()->focusProxy();
    ASSERT_TRUE(target);
    cursors.clear();
    QTest::keyClicks(target, "XY");
    ASSERT_TRUE(QTest::qWaitFor([&] { return text(id) == "abcXY\ndef"; }, 5000)) << text(id).toStdString();
    EXPECT_EQ(lastDirty(id), true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !cursors.empty() && cursors.back().second.column == 6; }, 5000));
    EXPECT_EQ(cursors.back().first, id);
    EXPECT_EQ(cursors.back().second, (qwed::CursorInfo{1, 6, 0, 1, 2}));
    // One undo takes back both letters, as quick typing is a single step, and the text is then the
    // saved one again, so the document is reported clean.
    QTest::keyClick(target, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return text(id) == "abc\ndef"; }, 5000)) << text(id).toStdString();
    EXPECT_EQ(lastDirty(id), false);
}

TEST_F(Page, UntitledDocumentsAreCleanOnlyWhenEmpty) {
    dirties.clear();
    const int empty = open("", "text", true);
    const int filled = open("from a selection", "text", true);
    // For the empty document there must be no report at all, not even a clean one. The filled one
    // is dirty from the start because no file holds its text, and for the same reason its session
    // state has to carry the text.
    EXPECT_EQ(lastDirty(empty), std::nullopt);
    EXPECT_EQ(lastDirty(filled), true);
    EXPECT_TRUE(session(filled).contains("text"));
    EXPECT_FALSE(session(empty).contains("text"));
}

TEST_F(Page, ReplaceRangesIsOneUndoStep) {
    const int id = open("one two three four");
    // All positions refer to the text before the call, and the pieces may come in any order. "1"
    // is two shorter than "one" and "TWO!" one longer than "two", so the piece at 14 moves to 13
    // and FOUR is selected as [13,17]. Last argument false selects the new pieces; true keeps the
    // old selection, moved along with the edits.
    call(bridge, "replaceRanges", {id, json(R"([{"from":14,"to":18,"text":"FOUR"},{"from":0,"to":3,"text":"1"},
                                                {"from":4,"to":7,"text":"TWO!"}])"), false});
    EXPECT_EQ(text(id), "1 TWO! three FOUR");
    // The new pieces are selected.
    EXPECT_EQ(session(id)["ranges"], json("[[0,1],[2,6],[13,17]]"));
    command("undo");
    EXPECT_EQ(text(id), "one two three four");
    command("redo");
    EXPECT_EQ(text(id), "1 TWO! three FOUR");
    // Two replacements in quick succession stay two steps.
    call(bridge, "replaceRanges", {id, json(R"([{"from":0,"to":1,"text":"uno"}])"), true});
    command("undo");
    EXPECT_EQ(text(id), "1 TWO! three FOUR");
}

TEST_F(Page, AStampedTextIsReplacedOnlyWhileItStandsUnchanged) {
    const int id = open("one two");
    const QJsonObject first = call(bridge, "stampedText", {id})->toObject();
    EXPECT_EQ(first["text"].toString(), "one two");
    ASSERT_TRUE(first["stamp"].isDouble());
    // Positions 4 to 7 are "two". The stamp travels inside the piece and ties these positions to
    // the text they were read from; without it, positions worked out on an older text could hit
    // the wrong place.
    const QJsonObject piece{{"from", 4}, {"to", 7}, {"text", "2"}, {"stamp", first["stamp"]}};
    EXPECT_EQ(call(bridge, "replaceRanges", {id, QJsonArray{piece}, true}), QJsonValue(true));
    EXPECT_EQ(text(id), "one 2");
    // The text changed since the stamp was taken: refused, nothing changes.
    EXPECT_FALSE(call(bridge, "replaceRanges", {id, QJsonArray{piece}, true}).has_value());
    EXPECT_EQ(text(id), "one 2");
    // The text is no longer the stamped one, so the new stamp has to differ. If it did not, a
    // piece made for the old text would be accepted again.
    EXPECT_NE(call(bridge, "stampedText", {id})->toObject()["stamp"], first["stamp"]);
}

TEST_F(Page, TargetRanges) {
    struct Case {
        const char* name;
        const char* ranges;  // selection as [[anchor, head], ...]
        bool lines;
        const char* expected;
    };
    // Lines start at 0, 11 and 23, and the text is 34 long, ending in a line feed.
    const QString doc = "first line\nsecond line\nthird line\n";
    // With only carets the target is the whole text and whole is true; beside a real selection,
    // carets are skipped. from and to are in order even when the selection runs backwards, as
    // [13,11] does. With lines set, that range grows to the whole line with its line feed, 11 to
    // 23. A range that ends exactly at a line's start does not take that line: [2,11] gives 0 to
    // 11. Ranges that touch or overlap after growing become one.
    const std::vector<Case> cases = {
        {"cursor only", "[[3,3]]", false, R"({"ranges":[{"from":0,"to":34,"text":"first line\nsecond line\nthird line\n"}],"whole":true})"},
        {"cursor only, lines", "[[3,3]]", true, R"({"ranges":[{"from":0,"to":34,"text":"first line\nsecond line\nthird line\n"}],"whole":true})"},
        {"one piece", "[[13,11]]", false, R"({"ranges":[{"from":11,"to":13,"text":"se"}],"whole":false})"},
        {"one piece, lines: the whole line with its line feed", "[[13,11]]", true, R"({"ranges":[{"from":11,"to":23,"text":"second line\n"}],"whole":false})"},
        {"ends at a line start, lines", "[[2,11]]", true, R"({"ranges":[{"from":0,"to":11,"text":"first line\n"}],"whole":false})"},
        {"across lines, lines", "[[2,14]]", true, R"({"ranges":[{"from":0,"to":23,"text":"first line\nsecond line\n"}],"whole":false})"},
        {"ending at the end of the text", "[[34,34],[30,34]]", true, R"({"ranges":[{"from":23,"to":34,"text":"third line\n"}],"whole":false})"},
        {"adjacent whole lines merge", "[[0,2],[11,12]]", true, R"({"ranges":[{"from":0,"to":23,"text":"first line\nsecond line\n"}],"whole":false})"},
        {"several cursors, empty ones skipped", "[[0,5],[8,8],[23,28]]", false,
         R"({"ranges":[{"from":0,"to":5,"text":"first"},{"from":23,"to":28,"text":"third"}],"whole":false})"},
        {"several on one line merge, lines", "[[0,2],[4,6],[23,24]]", true,
         R"({"ranges":[{"from":0,"to":11,"text":"first line\n"},{"from":23,"to":34,"text":"third line\n"}],"whole":false})"},
    };
    const int id = open(doc);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        select(id, json(c.ranges).toArray());
        auto result = call(bridge, "targetRanges", {id, c.lines});
        ASSERT_TRUE(result);
        EXPECT_EQ(show(*result), show(json(c.expected)));
    }
    // The records go straight back into replaceRanges.
    select(id, json("[[0,5],[23,28]]").toArray());
    QJsonObject target = must("targetRanges", {id, false}).toObject();
    QJsonArray ranges = target["ranges"].toArray();
    // toObject() gives a copy, so the record with the new text has to be written back into the
    // array.
    for (qsizetype i = 0; i < ranges.size(); ++i) {
        QJsonObject r = ranges[i].toObject();
        r["text"] = r["text"].toString().toUpper();
        ranges[i] = r;
    }
    // Both pieces go in one call with the positions targetRanges gave, and whole is handed back as
    // it came, here false.
    call(bridge, "replaceRanges", {id, ranges, target["whole"]});
    EXPECT_EQ(text(id), "FIRST line\nsecond line\nTHIRD line\n");
}

TEST_F(Page, SessionStateRoundTrip) {
    QString doc;
    for (int i = 1; i <= 300; ++i)
        doc += QStringLiteral("function f%1() {\n  return %1;\n}\n").arg(i);
    const int id = open(doc, "javascript");
    // Unsaved edit, two selections, a fold, scrolled down.
    call(bridge, "replaceRanges", {id, json(R"([{"from":0,"to":8,"text":"async function"}])"), true});
    // Two ranges, the second backwards and made the main one, so that a round trip which sorted
    // the ends or forgot the main range would be noticed.
    select(id, json("[[40,45],[120,110]]").toArray(), 1);
    // Counted in doc but used in the edited text: the first 6 steps over "f3() {" to just behind
    // the brace, the second 6 is what "async " added at the start. The fold covers the body with
    // both its line feeds, "\n  return 3;\n", which is 13 characters, and so ends at the closing
    // brace.
    const int foldFrom = int(doc.indexOf("f3() {") + 6 + 6);
    call(bridge, "restoreState", {id, QJsonObject{{"folds", QJsonArray{QJsonArray{foldFrom, foldFrom + 13}}}}});
    // A second call with nothing but top: the selections and the fold set before it must survive,
    // which the checks on saved confirm.
    call(bridge, "restoreState", {id, QJsonObject{{"top", 2000}}});
    QTest::qWait(100);
    const QJsonObject saved = session(id);
    EXPECT_EQ(saved["ranges"], json("[[40,45],[120,110]]"));
    EXPECT_EQ(saved["main"].toInt(), 1);
    EXPECT_EQ(saved["folds"], json(QStringLiteral("[[%1,%2]]").arg(foldFrom).arg(foldFrom + 13)));
    // top is a position in the text, not pixels. The view may settle on a place somewhat before
    // the one asked for, so a range is checked here; the restored document further down must then
    // match it exactly.
    EXPECT_GT(saved["top"].toInt(), 1500);
    EXPECT_LE(saved["top"].toInt(), 2000);
    ASSERT_TRUE(saved["text"].isString());
    EXPECT_TRUE(saved["text"].toString().startsWith("async function f1()"));

    // A new launch: the file's text, then the stored state.
    const int again = open(doc, "javascript");
    // The stored positions count in the edited text, which is 6 longer than the file's. They fit
    // only if the page puts the text back first and then applies the selections, folds and scroll
    // position.
    call(bridge, "restoreState", {again, saved});
    QTest::qWait(100);
    const QJsonObject restored = session(again);
    EXPECT_EQ(restored["ranges"], saved["ranges"]);
    EXPECT_EQ(restored["main"], saved["main"]);
    EXPECT_EQ(restored["folds"], saved["folds"]);
    EXPECT_EQ(restored["top"], saved["top"]);
    EXPECT_EQ(restored["text"], saved["text"]);
    EXPECT_EQ(lastDirty(again), true);
    command("undo");  // the restored text is an edit on top of the file's
    EXPECT_EQ(text(again), doc);
}

TEST_F(Page, ShowKeepsEachBuffersStateAndHistory) {
    // 200 lines of five characters, enough text to scroll, so that the position 500 given as top
    // can be reached.
    const int a = open(QString("aaaa\n").repeated(200));
    call(bridge, "replaceRanges", {a, json(R"([{"from":0,"to":0,"text":"A"}])"), true});
    select(a, json("[[10,12]]").toArray());
    call(bridge, "restoreState", {a, QJsonObject{{"top", 500}}});
    const QJsonObject before = session(a);
    const int b = open("bbbb");
    call(bridge, "replaceRanges", {b, json(R"([{"from":0,"to":0,"text":"B"}])"), true});
    // Calls reach a buffer that is not shown.
    call(bridge, "replaceRanges", {a, json(R"([{"from":1,"to":1,"text":"-"}])"), true});
    call(bridge, "show", {a});
    // The view scrolls once it has laid the shown buffer out.
    QTest::qWaitFor([&] { return session(a)["top"].toInt() == before["top"].toInt() + 1; }, 5000);
    // The "-" went in at position 1, ahead of both the selection and the scroll position, so each
    // moves by one while the buffer is hidden: [10,12] becomes [11,13].
    const QJsonObject after = session(a);
    EXPECT_EQ(after["ranges"], json("[[11,13]]"));
    EXPECT_EQ(after["top"].toInt(), before["top"].toInt() + 1);  // the same line, moved by the edit
    // The two edits to this buffer undo one at a time, newest first: "A-aaaa", then "Aaaaa", then
    // "aaaa". The edit to the other buffer was made between them, but it belongs to that buffer's
    // own history and stays.
    command("undo");
    EXPECT_EQ(text(a).left(5), "Aaaaa");
    command("undo");
    EXPECT_EQ(text(a).left(5), "aaaa\n");
    EXPECT_EQ(text(b), "Bbbbb");
}

TEST_F(Page, EveryCommand) {
    struct Case {
        const char* command;
        const char* language;
        const char* text;
        const char* selection;
        const char* expectText;       // nullptr: unchanged
        const char* expectSelection;  // nullptr: not checked
        int expectFolds;              // -1: not checked
    };
    // The balance rows for "f(a, [b, c]);" follow one caret outwards. The square brackets are at 5
    // and 10, so a caret at 7 first selects their inside, [6,10]; that being selected, the
    // brackets are added, [5,11]; the next step is the inside of the round pair, [2,11]. HTML goes
    // the same way with tags. In "a (b [c) d] e" the pairs cross, so nothing is selected.
    // blockDown keeps the columns: [1,2] on a line of four gives [6,7] on the next, which starts
    // at 5.
    const std::vector<Case> cases = {
        {"selectAll", "text", "abc\ndef", "[[1,1]]", nullptr, "[[0,7]]", -1},
        {"shiftRight", "text", "a\nb", "[[0,3]]", "    a\n    b", nullptr, -1},
        {"shiftLeft", "text", "    a\n  b", "[[0,9]]", "a\nb", nullptr, -1},
        {"addCursorBelow", "text", "abc\ndef\nghi", "[[1,1]]", nullptr, "[[1,1],[5,5]]", -1},
        {"addCursorAbove", "text", "abc\ndef\nghi", "[[9,9]]", nullptr, "[[5,5],[9,9]]", -1},
        {"singleCursor", "text", "abc\ndef", "[[1,1],[5,5]]", nullptr, "[[1,1]]", -1},
        {"blockDown", "text", "abcd\nefgh\nijkl", "[[1,2]]", nullptr, "[[1,2],[6,7]]", -1},
        {"blockUp", "text", "abcd\nefgh\nijkl", "[[11,12]]", nullptr, "[[6,7],[11,12]]", -1},
        {"blockRight", "text", "abcd\nefgh", "[[1,1]]", nullptr, "[[1,2]]", -1},
        {"blockLeft", "text", "abcd\nefgh", "[[3,3]]", nullptr, "[[3,2]]", -1},
        {"balance", "javascript", "f(a, [b, c]);", "[[7,7]]", nullptr, "[[6,10]]", -1},
        {"balance", "javascript", "f(a, [b, c]);", "[[6,10]]", nullptr, "[[5,11]]", -1},
        {"balance", "javascript", "f(a, [b, c]);", "[[5,11]]", nullptr, "[[2,11]]", -1},
        {"balance", "html", "<p><b>bold</b> x</p>", "[[7,7]]", nullptr, "[[6,10]]", -1},
        {"balance", "html", "<p><b>bold</b> x</p>", "[[6,10]]", nullptr, "[[3,14]]", -1},
        // Brackets in strings and comments pair only among themselves.
        {"balance", "javascript", "f('(', x)", "[[7,7]]", nullptr, "[[2,8]]", -1},
        {"balance", "javascript", "g(/* (a) */ b)", "[[6,6]]", nullptr, "[[6,7]]", -1},
        {"balance", "javascript", "g(/* (a) */ b)", "[[9,9]]", nullptr, "[[2,13]]", -1},
        {"balance", "text", "a (b [c) d] e", "[[6,6]]", nullptr, "[[6,6]]", -1},
        {"balance", "text", "(x) [y] {z}", "[[1,1],[5,5],[9,9]]", nullptr, "[[1,2],[5,6],[9,10]]", -1},
        {"balanceFold", "javascript", "if (x) {\n  a();\n  b();\n}", "[[12,12]]", nullptr, nullptr, 1},
        {"fold", "javascript", "if (x) {\n  a();\n}\n", "[[3,3]]", nullptr, nullptr, 1},
        {"foldAll", "javascript", "function a() {\n  x();\n}\nfunction b() {\n  y();\n}\n", "[[0,0]]", nullptr, nullptr, 2},
        {"foldLevel1", "json", "{\n \"a\": {\n  \"b\": [\n   1\n  ]\n },\n \"c\": 2\n}", "[[0,0]]", nullptr, nullptr, 1},
        {"foldLevel2", "json", "{\n \"a\": {\n  \"b\": [\n   1\n  ]\n },\n \"c\": 2\n}", "[[0,0]]", nullptr, nullptr, 1},
        {"foldLevel3", "json", "{\n \"a\": {\n  \"b\": [\n   1\n  ]\n },\n \"c\": 2\n}", "[[0,0]]", nullptr, nullptr, 1},
        {"find", "text", "abc", "[[0,0]]", nullptr, nullptr, -1},
        {"gotoLine", "text", "abc\ndef", "[[0,0]]", nullptr, nullptr, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " on " + c.text);
        const int id = open(c.text, c.language);
        select(id, json(c.selection).toArray());
        // A command that finds nothing to do says so.
        const bool unchanged = !c.expectText && c.expectSelection && !strcmp(c.expectSelection, c.selection);
        // What the command should return is worked out from the row: false only when no new text
        // is expected and the expected selection is the one it started with. Rows without an
        // expected selection, such as "find", must return true.
        EXPECT_EQ(command(c.command), !unchanged);
        EXPECT_EQ(text(id), QString::fromUtf8(c.expectText ? c.expectText : c.text));
        const QJsonObject state = session(id);
        if (c.expectSelection)
            EXPECT_EQ(show(state["ranges"]), show(json(c.expectSelection)));
        // Counted rather than compared by position; the exact ranges are checked in the test of
        // folding levels.
        if (c.expectFolds >= 0)
            EXPECT_EQ(state["folds"].toArray().size(), c.expectFolds) << show(state["folds"]).toStdString();
        call(bridge, "close", {id});
    }
}

// Balancing reads the text around the selection once, however many brackets
// before it never close: a megabyte chat log full of ":(", a long run of "("
// in code, brackets inside many strings, and many cursors at once.
TEST_F(Page, BalancingPastManyUnmatchedBrackets) {
    const QString log = sadChatLog(1 << 20);
    const QString answer = log + "see (the answer) here\n";
    // "see (" is five characters, so this is the place just inside the bracket. "the answer" is
    // ten long, which makes the expected selection inside to inside + 10; the caret in the cases
    // stands three characters in.
    const int inside = int(log.size()) + 5;
    const int middle = int(log.size()) / 2;
    QString strings = "g(";
    for (int i = 0; i < 20000; ++i)
        strings += "\"(\", ";
    strings += "x)";
    // 16,000 openers without a partner. Followed by "[x]", the square bracket is at 16000 and its
    // inside is 16001 to 16002, the only pair to be found.
    const QString run = QString("(").repeated(16000);
    // The opener is at 0 and its partner at 100002, so the inside is 1 to 100002. The code variant
    // starts with "f(", so its inside starts at 2 and ends before the last character.
    const QString farText = "(" + QString("a").repeated(100000) + "x)";
    const QString farCode = "f(" + QString("a, ").repeated(50000) + "x)";
    struct Case {
        const char* name;
        const char* command;
        const char* language;
        QString text;
        QJsonArray selection;
        QJsonArray expectRanges;  // empty: the command does nothing
        QJsonArray expectFolds;
    };
    auto pair = [](int a, int b) { return QJsonArray{a, b}; };
    const std::vector<Case> cases = {
        {"chat log, caret in the last line", "balance", "text", answer, {pair(inside + 3, inside + 3)},
         {pair(inside, inside + 10)}, {}},
        {"chat log, no pair around", "balance", "text", answer, {pair(middle, middle)}, {}, {}},
        {"chat log, two cursors", "balance", "text", answer, {pair(middle, middle), pair(inside + 3, inside + 3)},
         {pair(middle, middle), pair(inside, inside + 10)}, {}},
        {"chat log, fold", "balanceFold", "text", answer, {pair(inside + 3, inside + 3)}, {}, {pair(inside, inside + 10)}},
        {"run of openers, code", "balance", "javascript", run + "x", {pair(16001, 16001)}, {}, {}},
        {"run of openers, text", "balance", "text", run + "[x]", {pair(16002, 16002)}, {pair(16001, 16002)}, {}},
        {"openers in strings", "balance", "javascript", strings, {pair(int(strings.size()) - 2, int(strings.size()) - 2)},
         {pair(2, int(strings.size()) - 1)}, {}},
        // Pairs far apart are found as well as close ones.
        {"pair far apart, text", "balance", "text", farText, {pair(100001, 100001)}, {pair(1, 100002)}, {}},
        {"pair far apart, code", "balance", "javascript", farCode, {pair(int(farCode.size()) - 2, int(farCode.size()) - 2)},
         {pair(2, int(farCode.size()) - 1)}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int id = open(c.text, c.language);
        select(id, c.selection);
        // A case that expects neither ranges nor folds is one where the command finds no pair and
        // must return false.
        const bool acts = !c.expectRanges.isEmpty() || !c.expectFolds.isEmpty();
        EXPECT_EQ(command(c.command), acts);
        const QJsonObject state = session(id);
        // With no ranges expected, the selection has to be the one set before. That holds for
        // balanceFold as well, which folds the inside but leaves the caret alone.
        EXPECT_EQ(show(state["ranges"]), show(c.expectRanges.isEmpty() ? c.selection : c.expectRanges));
        EXPECT_EQ(show(state["folds"]), show(c.expectFolds));
        call(bridge, "close", {id});
    }
}

// On plain text, balancing agrees with the plainest reading of brackets: the
// nearest opener before the range whose partner (found by counting every
// kind alike) is at or after the range's end and of the same kind; its
// inside, or the pair with it when the inside is the range itself.
TEST_F(Page, BalancingAgreesWithCountingOnRandomTexts) {
    // The index in "([{)]}" is the kind: 0 to 2 are openers, 3 to 5 the closers in the same order,
    // so a matching closer is the opener's kind plus 3. Other characters give -1.
    auto kindOf = [](QChar c) { return int(QStringLiteral("([{)]}").indexOf(c)); };
    auto reference = [&](const QString& t, int from, int to) -> QJsonArray {
        for (int o = from - 1; o >= 0; --o) {
            const int kind = kindOf(t[o]);
            if (kind < 0 || kind >= 3)
                continue;
            // Counts brackets of all kinds alike: each opener goes one deeper, each closer one
            // back, and the first closer met at depth 0 is the partner, whatever its kind. For the
            // opener at 0 in "(a[b]c)" the square pair goes to 1 and back, and the partner is at
            // 6.
            int depth = 0;
            int partner = -1;
            for (int i = o + 1; i < t.size() && partner < 0; ++i) {
                const int k = kindOf(t[i]);
                if (k >= 3 && depth == 0)
                    partner = i;
                else if (k >= 3)
                    --depth;
                else if (k >= 0)
                    ++depth;
            }
            // A partner of -1 means the opener never closes. As to is at least 0, the first
            // comparison already skips it, and t[partner] is not read with a negative index. A
            // partner of another kind, as in "(a]", also sends the search on to the next opener
            // outwards.
            if (partner < to || kindOf(t[partner]) != kind + 3)
                continue;
            // The range is already the pair's whole inside, so the brackets are taken along: in
            // "[ab]" the range 1 to 3 becomes 0 to 4. A caret between the two brackets of an empty
            // pair counts the same way.
            if (o + 1 == from && partner == to)
                return {o, partner + 1};
            return {o + 1, partner};
        }
        // No pair encloses the range, so the command is expected to leave it as it is.
        return {from, to};
    };
    // A fixed seed, and plain remainders instead of a library distribution: the same texts come up
    // in each run, so a failure can be repeated.
    std::mt19937 random(11);
    // Sixteen of the 21 characters are brackets, eight openers and eight closers, so that nested,
    // crossed and unclosed pairs are common in texts of at most 39 characters.
    const QString alphabet = "(((([[{{)))]]]}}aaaa\n";
    QJsonArray cases;
    QJsonArray expected;
    for (int n = 0; n < 300; ++n) {
        QString t;
        const int length = int(random() % 40);
        for (int i = 0; i < length; ++i)
            t += alphabet[random() % alphabet.size()];
        // The remainder is taken by length + 1, which allows a position at the very end and is
        // never zero, even for an empty text. About half the cases are a bare caret; in the others
        // the ends may come out the wrong way round and are swapped.
        int from = int(random() % (length + 1));
        int to = random() % 2 ? from : int(random() % (length + 1));
        if (to < from)
            std::swap(from, to);
        cases.append(QJsonArray{t, from, to});
        expected.append(reference(t, from, to));
    }
    // A hundred at a time inside the page: a round trip each would take long.
    evaluate(bridge, QStringLiteral(R"(
        qwed.balanceEach = (cases) => cases.map(([text, from, to]) => {
            qwed.reload(9999, text);
            qwed.restoreState(9999, {ranges: [[from, to]]});
            qwed.command("balance");
            const [a, h] = qwed.sessionState(9999).ranges[0];
            return [Math.min(a, h), Math.max(a, h)];
        });
        true;
    )"));
    // The script above has the id 9999 written into it, so open(), which hands out its own ids,
    // cannot be used. For the same reason TearDown does not know of this document, and it is
    // closed at the end of the test. balance works on the shown buffer, hence the show.
    call(bridge, "open", {9999, "", "text", false, false});
    call(bridge, "show", {9999});
    for (qsizetype start = 0; start < cases.size(); start += 100) {
        const QJsonArray batch = QJsonArray::fromVariantList(cases.toVariantList().mid(start, 100));
        // The batch is wrapped in a QJsonValue to make it a single argument that is a list.
        // Without that, the braces could be taken as a copy of the batch, and each case would
        // become an argument of its own.
        const auto results = call(bridge, "balanceEach", QJsonArray{QJsonValue(batch)});
        ASSERT_TRUE(results && results->isArray());
        for (qsizetype i = 0; i < batch.size(); ++i)
            EXPECT_EQ(show(results->toArray().at(i)), show(expected[start + i])) << show(batch[i]).toStdString();
    }
    call(bridge, "close", {9999});
}

TEST_F(Page, FoldingCommandsAndLevels) {
    // A fold runs from just behind the opening bracket to the closing one. The brace of "a" is at
    // 8 and closes at 29, giving [9,29]; that of "c" gives [39,50], the list in "b" [18,26] and
    // the outermost pair [1,52]. Each level command folds its own depth and opens the rest: after
    // level 2, level 3 leaves only [18,26].
    const QString doc = "{\n \"a\": {\n  \"b\": [\n   1\n  ]\n },\n \"c\": {\n  \"d\": 2\n }\n}";
    const int id = open(doc, "json");
    auto folds = [&] { return show(session(id)["folds"]); };
    command("foldLevel2");
    EXPECT_EQ(folds(), "[[[9,29],[39,50]]]");
    command("foldLevel3");
    EXPECT_EQ(folds(), "[[[18,26]]]");
    command("foldLevel1");
    EXPECT_EQ(folds(), "[[[1,52]]]");
    // Folds made after everything was opened stay through later changes of settings.
    call(bridge, "setSettings", {QJsonObject{{"tabWidth", 2}}});
    call(bridge, "setSettings", {QJsonObject{{"tabWidth", 4}}});
    EXPECT_EQ(folds(), "[[[1,52]]]");
    command("unfoldAll");
    EXPECT_EQ(folds(), "[[]]");
    // The caret is put on the line of "a", where a foldable range starts; fold acts on the caret's
    // line, unlike the level commands.
    select(id, json("[[3,3]]").toArray());
    command("fold");
    EXPECT_NE(folds(), "[[]]");
    command("unfold");
    EXPECT_EQ(folds(), "[[]]");
}

TEST_F(Page, FindCommandsAndTheSearchQuery) {
    // "cat" stands at 0, 8 and 17, "dog" at 4. With the first "cat" selected, findNext goes on to
    // [8,11] and then [17,20], and findPrevious back to [8,11].
    const int id = open("cat dog cat bird cat");
    select(id, json("[[4,7]]").toArray());
    EXPECT_TRUE(command("useSelectionForFind"));
    EXPECT_EQ(show(must("currentSearch", {id})),
              show(json(R"({"search":"dog","caseSensitive":false,"wholeWord":false,"grep":false})")));
    select(id, json("[[0,3]]").toArray());
    command("useSelectionForFind");
    command("findNext");
    EXPECT_EQ(show(session(id)["ranges"]), "[[[8,11]]]");
    command("findNext");
    EXPECT_EQ(show(session(id)["ranges"]), "[[[17,20]]]");
    command("findPrevious");
    EXPECT_EQ(show(session(id)["ranges"]), "[[[8,11]]]");
    EXPECT_TRUE(command("find"));
    EXPECT_EQ(evaluate(bridge, "document.querySelectorAll('.cm-search').length").toInt(), 1);
    // The panel opens with the query set through useSelectionForFind, so the command and the panel
    // share one search.
    EXPECT_EQ(evaluate(bridge, "document.querySelector('.cm-search input[name=search]').value").toString(), "cat");
}

// Replace All clicked in the find panel leaves the caret, nothing selected: a
// letter typed next replaces no text but its own place.
TEST_F(Page, ReplaceAllLeavesNoSelectionAndTypingAfterItTouchesNothingElse) {
    QString text;
    for (int i = 0; i < 40000; ++i) text += QStringLiteral("%1 alpha bravo charlie\n").arg(i);
    const int id = open(text);
    call(bridge, "select", {id, 30, 30});
    ASSERT_TRUE(command("find"));
    // Setting a field's value from a script fires no event, so a change event is sent by hand; it
    // is what makes the panel take the new search and replacement texts.
    evaluate(bridge, "(() => { const set = (name, value) => { const f = document.querySelector(`.cm-search input[name=${name}]`);"
                     " f.value = value; f.dispatchEvent(new Event('change')); }; set('search', 'alpha bravo'); set('replace', 'XX'); return true; })()");
    QWidget* target = bridge.webView()->focusProxy();
    ASSERT_TRUE(target);
    // The middle of the button in CSS pixels, used directly as a position in the widget. This
    // works as long as the page fills the view and is not zoomed.
    const QVariantList xy = evaluate(bridge, "(() => { const r = document.querySelector('.cm-search button[name=replaceAll]').getBoundingClientRect();"
                                             " return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]; })()").toList();
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, QPoint(xy.value(0).toInt(), xy.value(1).toInt()));
    const QString replaced = QString(text).replace(QStringLiteral("alpha bravo"), QStringLiteral("XX"));
    // The click is handled in the page's own time, so the text is polled until all 40,000 lines
    // are replaced.
    ASSERT_TRUE(QTest::qWaitFor([&] { return call(bridge, "text", {id}) == QJsonValue(replaced); }, 10000));
    const QJsonArray ranges = session(id)["ranges"].toArray();
    ASSERT_EQ(ranges.size(), 1) << show(ranges).toStdString();
    // Where the caret ends up is left open. What counts is that anchor and head are the same and
    // that the letter typed later goes in at exactly this place.
    const int caret = ranges.at(0).toArray().at(0).toInt();
    EXPECT_EQ(ranges.at(0).toArray().at(1).toInt(), caret) << "something is selected: " << show(ranges).toStdString();
    // Escape closes the panel and gives the text the focus; then one letter.
    QTest::keyClick(target, Qt::Key_Escape);
    // Keys sent before the focus has moved would still go to the panel's field.
    ASSERT_TRUE(QTest::qWaitFor([&] { return evaluate(bridge, "qwedView().hasFocus").toBool(); }, 5000));
    QTest::keyClicks(target, "Q");
    // Waits for any change at all, not for the expected text, so that a wrong edit is seen at once
    // and the comparison after it can show where the texts part.
    ASSERT_TRUE(QTest::qWaitFor([&] { return call(bridge, "text", {id}) != QJsonValue(replaced); }, 5000));
    EXPECT_TRUE(sameUnits(call(bridge, "text", {id})->toString(), QString(replaced).insert(caret, u'Q')));
}

// The selection shows on every line it covers, the caret's line too, in the
// light and the dark appearance; the caret's line stays marked beside it.
TEST_F(Page, TheSelectionShowsOnTheCaretsLineInBothAppearances) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        call(bridge, "setAppearance", {dark});
        const int id = open("first line of text\nsecond line of text\nthird line of text\n");
        call(bridge, "focus");
        bridge.webView()->setFocus();
        // From the middle of the first line to the middle of the second, where the caret is.
        call(bridge, "select", {id, 6, 26});
        ASSERT_TRUE(QTest::qWaitFor([&] { return evaluate(bridge, "qwedView().hasFocus").toBool(); }, 5000));
        // A frame drawn after the selection.
        evaluate(bridge, "new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))))");
        QTest::qWait(100);
        const QImage image = bridge.webView()->grab().toImage();
        // The colour at a character's place, just below the top of its line, where no glyph reaches.
        auto colourAt = [&](int pos) {
            // Horizontally the middle between this character and the next, vertically one pixel
            // below the top of the line's block. Block positions count from the top of the
            // document, so documentTop turns them into places in the page's visible area.
            const QVariantList xy = evaluate(bridge, QStringLiteral(
                "(() => { const v = qwedView(), c = v.coordsAtPos(%1), n = v.coordsAtPos(%1 + 1);"
                " const line = v.lineBlockAt(%1); return [Math.round((c.left + n.left) / 2), Math.round(line.top + v.documentTop + 1)]; })()")
                .arg(pos)).toList();
            // Page coordinates are used as pixel positions in the grabbed image, which counts on
            // one image pixel per CSS pixel.
            return image.pixelColor(xy.value(0).toInt(), xy.value(1).toInt());
        };
        // The sum of the differences in the three channels, from 0 for equal colours to 765
        // between black and white.
        auto distance = [](const QColor& a, const QColor& b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
        };
        // The lines start at 0, 19 and 39, and the selection runs from 6 to 26. So 10 is selected
        // on the first line, 21 is selected on the caret's line, 32 is on that line behind the
        // caret, and 45 is on a line with neither.
        const QColor selectedAbove = colourAt(10);  // first line, selected
        const QColor selectedOnCaretLine = colourAt(21);  // second line, before the caret
        const QColor caretLine = colourAt(32);  // second line, after the caret
        const QColor plain = colourAt(45);  // third line
        // The limits are deliberately far apart: a selection must stand out clearly from the rest
        // of the caret's line, by more than 40, and look about the same on both lines, while the
        // mark on the caret's line may be faint and needs only more than 4.
        EXPECT_GT(distance(selectedOnCaretLine, caretLine), 40)
            << "the selection does not show on the caret's line: " << selectedOnCaretLine.name().toStdString() << " beside "
            << caretLine.name().toStdString();
        EXPECT_LT(distance(selectedOnCaretLine, selectedAbove), 40)
            << selectedOnCaretLine.name().toStdString() << " and " << selectedAbove.name().toStdString();
        EXPECT_GT(distance(caretLine, plain), 4) << "the caret's line is not marked";
    }
    // Back to the light appearance, since the page is used by other tests.
    call(bridge, "setAppearance", {false});
}

// The find panel reads like the rest of the window: Title Case buttons, the
// window's font and colours, and the keyboard going Find, Replace, then the
// buttons. The go-to-line dialog the same.
TEST_F(Page, TheFindAndGoToLinePanelsLookAndTabLikeTheWindow) {
    // Each role has a colour of its own, so a panel that used the wrong one would show up in the
    // comparison below. The computed style gives them in decimal: the window's #102030 is rgb(16,
    // 32, 48).
    const QJsonObject chrome{{"font", "Panel Test Sans"}, {"fontSize", 15},  {"window", "#102030"},
                             {"windowText", "#f0e0d0"},   {"base", "#203040"}, {"text", "#e0d0c0"},
                             {"button", "#304050"},       {"buttonText", "#d0c0b0"}, {"highlight", "#4060a0"},
                             {"mid", "#506070"}};
    call(bridge, "setAppearance", {true, chrome});
    const int id = open("one two\nthree\n");
    ASSERT_TRUE(command("find"));
    EXPECT_EQ(evaluate(bridge, "[...document.querySelectorAll('.cm-search button')].map((b) => b.textContent).join('|')").toString(),
              "Next|Previous|Select Matches|Replace|Replace All|×");
    EXPECT_EQ(evaluate(bridge, "[...document.querySelectorAll('.cm-search label')].map((l) => l.textContent).join('|')").toString(),
              "Find:|Replace:|Case sensitive|Entire word|Grep (regular expression)");
    // The keyboard's order is the document's: nothing sets another.
    EXPECT_EQ(evaluate(bridge, "[...document.querySelectorAll('.cm-search input, .cm-search button')].map((e) =>"
                               " (e.tabIndex === 0 ? '' : 'tabindex ') + (e.name || e.type)).join(' ')").toString(),
              "search replace next prev select replace replaceAll case word re close");
    const QString style = evaluate(bridge, "(() => { const p = getComputedStyle(document.querySelector('.cm-panels'));"
                                           " const b = getComputedStyle(document.querySelector('.cm-search button[name=next]'));"
                                           " const f = getComputedStyle(document.querySelector('.cm-search input[name=search]'));"
                                           " return [p.fontFamily, p.fontSize, p.backgroundColor, p.color, b.fontFamily, b.backgroundColor,"
                                           " b.color, f.backgroundColor, f.color].join('|'); })()").toString();
    // In order: the panel's font, size, background and text, then the button's font, background
    // and text, then the search field's background and text. The fields take base and text, not
    // the window's colours.
    EXPECT_EQ(style, "\"Panel Test Sans\", system-ui, sans-serif|15px|rgb(16, 32, 48)|rgb(240, 224, 208)|"
                     "\"Panel Test Sans\", system-ui, sans-serif|rgb(48, 64, 80)|rgb(208, 192, 176)|rgb(32, 48, 64)|rgb(224, 208, 192)");
    ASSERT_TRUE(command("gotoLine"));
    EXPECT_EQ(evaluate(bridge, "document.querySelector('.cm-goto-line label').textContent + '|' +"
                               " document.querySelector('.cm-goto-line button[type=submit]').textContent").toString(),
              "Go to Line: |Go");
    EXPECT_EQ(evaluate(bridge, "getComputedStyle(document.querySelector('.cm-goto-line')).fontFamily").toString(),
              "\"Panel Test Sans\", system-ui, sans-serif");
    call(bridge, "close", {id});
    // The dark appearance and the test's own colours would otherwise stay for later tests.
    call(bridge, "setAppearance", {false});
}

// The window's own font and palette reach the panels: the bridge hands them
// over whenever they change.
TEST_F(Page, ThePanelsFollowTheViewsPalette) {
    const QPalette before = bridge.webView()->palette();
    QPalette palette = before;
    // #345678 is the rgb(52, 86, 120) waited for below. The palette is set on the view only; no
    // page call is made here, so the colour can get there only through the bridge.
    palette.setColor(QPalette::Window, QColor("#345678"));
    bridge.webView()->setPalette(palette);
    const int id = open("text\n");
    ASSERT_TRUE(command("find"));
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return evaluate(bridge, "getComputedStyle(document.querySelector('.cm-panels')).backgroundColor").toString() == "rgb(52, 86, 120)";
    }, 5000));
    // QFontInfo names the font that is really used, where the QFont itself names only the one
    // asked for; the page is expected to get the former, in quotes.
    EXPECT_TRUE(evaluate(bridge, "getComputedStyle(document.querySelector('.cm-panels')).fontFamily").toString().startsWith(
        '"' + QFontInfo(bridge.webView()->font()).family() + '"'));
    // The view belongs to the shared bridge, so its palette must be put back.
    bridge.webView()->setPalette(before);
    call(bridge, "close", {id});
}

// An issue's tooltip goes away when the pointer leaves the page.
TEST_F(Page, AnIssueTooltipGoesWhenThePointerLeavesThePage) {
    const int id = open("{\"a\": 1,, \"b\": 2}\nsecond line\n");
    // Column 9, counted from 1, is the second comma of the first line.
    call(bridge, "setIssues", {id, json(R"([{"line":1,"column":9,"severity":"error","message":"Unexpected comma"}])")});
    QWidget* target = bridge.webView()->focusProxy();
    ASSERT_TRUE(target);
    // Without a mark in the gutter the script fails and gives no list, which the check of the size
    // turns into a clear message.
    const QVariantList xy = evaluate(bridge, "(() => { const r = document.querySelector('.cm-lint-marker').getBoundingClientRect();"
                                             " return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]; })()").toList();
    ASSERT_EQ(xy.size(), 2) << "no issue mark in the gutter";
    const QPoint mark(xy.value(0).toInt(), xy.value(1).toInt());
    // Starts above the mark, moves onto it and then one pixel further, so the page sees a pointer
    // that arrives and moves there, as a hand would do it.
    QTest::mouseMove(target, mark - QPoint(0, 30));
    QTest::mouseMove(target, mark);
    QTest::mouseMove(target, mark + QPoint(1, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return evaluate(bridge, "document.querySelectorAll('.cm-tooltip-lint').length").toInt() > 0; }, 5000))
        << "no tooltip over the mark";
    // The test's mouse moves happen inside the widget, so the pointer's leaving is delivered as an
    // event of its own.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(target, &leave);
    EXPECT_TRUE(QTest::qWaitFor([&] { return evaluate(bridge, "document.querySelectorAll('.cm-tooltip-lint').length").toInt() == 0; }, 5000))
        << "the tooltip stayed";
}

TEST_F(Page, CtrlClickOnAFileLinkOpensIt) {
    std::vector<QUrl> opened;
    bridge.onOpenFile = [&](const QUrl& url) { opened.push_back(url); };
    const int id = open("see file:///tmp/some%20notes.txt, or https://example.org/x\n");
    QTest::qWait(100);
    auto pointAt = [&](int pos) {
        // Two pixels right of the character's left edge and halfway down its line, so the click
        // falls on the character and not on the border to the one before.
        const QVariantList xy = evaluate(bridge, QStringLiteral(
            "(() => { const c = qwedView().coordsAtPos(%1); return [Math.round(c.left + 2), Math.round((c.top + c.bottom) / 2)]; })()")
            .arg(pos)).toList();
        return QPoint(xy.value(0).toInt(), xy.value(1).toInt());
    };
    QWidget* target = bridge.webView()->focusProxy();
    ASSERT_TRUE(target);
    // A plain click only places the cursor.
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, pointAt(10));
    // That nothing opens can only be checked by giving it time to happen.
    QTest::qWait(200);
    EXPECT_TRUE(opened.empty());
    // Ctrl-click on a web link does nothing either.
    QTest::mouseClick(target, Qt::LeftButton, Qt::ControlModifier, pointAt(42));
    QTest::qWait(200);
    EXPECT_TRUE(opened.empty());
    QTest::mouseClick(target, Qt::LeftButton, Qt::ControlModifier, pointAt(10));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.empty(); }, 5000));
    EXPECT_EQ(opened[0], QUrl("file:///tmp/some%20notes.txt"));
    // The page hands over the link as it is written, with %20; turning it into a local path
    // decodes that to a space.
    EXPECT_EQ(opened[0].toLocalFile(), "/tmp/some notes.txt");
    // The page stays, with its buffers.
    EXPECT_EQ(text(id), "see file:///tmp/some%20notes.txt, or https://example.org/x\n");

    // A long run of punctuation inside a link is read once, not once per character.
    const QString run = QString(".,;:!").repeated(40000);
    // The run is 200,000 characters of punctuation. It belongs to the link because "x.txt" follows
    // it, while the "!?" at the very end is dropped, just as the comma was in the first link.
    open("file:///tmp/" + run + "x.txt!?\n");
    QTest::qWait(100);
    opened.clear();
    QTest::mouseClick(target, Qt::LeftButton, Qt::ControlModifier, pointAt(3));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.empty(); }, 10000));
    EXPECT_EQ(opened[0].path(), "/tmp/" + run + "x.txt");
    // The handler refers to this test's own list, and TearDown clears only onDirty and onCursor.
    bridge.onOpenFile = nullptr;
}

TEST_F(Page, ReportsTheTextInset) {
    std::vector<double> insets;
    bridge.onTextInset = [&](double x) { insets.push_back(x); };
    open("x");
    call(bridge, "setSettings", {QJsonObject{{"lineNumbers", false}}});
    call(bridge, "setSettings", {QJsonObject{{"lineNumbers", true}}});
    // Hiding the line numbers moves the text's left edge one way and showing them moves it back,
    // so at least two reports must come.
    ASSERT_TRUE(QTest::qWaitFor([&] { return insets.size() >= 2; }, 5000));
    EXPECT_GT(insets.back(), 20.0);  // past the gutter
    bridge.onTextInset = nullptr;
}

TEST_F(Page, EveryLanguageModeColoursItsSyntax) {
    struct Case {
        const char* language;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"python", "def f(x):\n    return 'a'  # note\n"},
        {"html", "<p class=\"x\">hi</p>\n"},
        {"java", "class A { int f() { return 1; } }\n"},
        {"javascript", "const a = 'x'; // note\n"},
        {"typescript", "let a: number = 1;\n"},
        {"php", "<?php\n$a = 'x'; // note\n"},
        {"css", "p { color: red; }\n"},
        {"json", "{\"a\": [1, true]}\n"},
        {"markdown", "# Title\n\n*em* and `code`\n"},
        {"xml", "<a b=\"c\"><d/></a>\n"},
        {"shell", "if [ -f x ]; then echo \"hi\"; fi # note\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        const int id = open(c.text, c.language);
        QTest::qWait(30);
        // Coloured tokens are spans with a class inside a line. More than one is asked for, so a
        // mode that marks a single piece and leaves the rest plain does not pass.
        const int spans = evaluate(bridge, "qwedView().contentDOM.querySelectorAll('.cm-line span[class]').length").toInt();
        EXPECT_GT(spans, 1);
        call(bridge, "close", {id});
    }
    open("plain words only");
    // The counterpart: plain text has no such spans, so those counted above come from the language
    // modes.
    EXPECT_EQ(evaluate(bridge, "qwedView().contentDOM.querySelectorAll('.cm-line span[class]').length").toInt(), 0);
}

// Large texts take the byte path both ways; what arrives must be exactly what left.
TEST_F(Page, LargeTextsArriveIntact) {
    // At least 307,200 units. The lines mix characters that take one to four bytes in UTF-8 with
    // quotes, a backslash and a tab, which JSON has to escape, so a mistake in either encoding
    // changes the text.
    QString big;
    for (int i = 0; big.size() < 300 * 1024; ++i)
        big += QStringLiteral("line %1: caf\u00e9 \u00fc\u00df \u4e2d\u6587 \U0001F600 \"quoted\" \\ tab\there\n").arg(i);
    const int id = open(big);
    EXPECT_EQ(text(id), big);
    EXPECT_EQ(must("snapshot", {id}).toString(), big);

    // Nested in dictionaries and lists: restoreState, replaceRanges, targetRanges, sessionState.
    const QString changed = QStringLiteral("\u00c9dit\u00e9\n") + big;
    call(bridge, "restoreState", {id, QJsonObject{{"text", changed}, {"ranges", QJsonArray{QJsonArray{0, 0}}}}});
    EXPECT_EQ(text(id), changed);
    EXPECT_EQ(session(id)["text"].toString(), changed);
    const QJsonObject target = must("targetRanges", {id, false}).toObject();
    EXPECT_EQ(target["ranges"][0]["text"].toString(), changed);
    // The range's end is the size in UTF-16 units, which is how both QString and JavaScript count;
    // the emoji counts as two.
    call(bridge, "replaceRanges", {id, QJsonArray{QJsonObject{{"from", 0}, {"to", int(changed.size())}, {"text", big}}}, true});
    EXPECT_EQ(text(id), big);

    // Not well-formed UTF-16 (a lone surrogate) still comes back unchanged.
    QString odd = big;
    odd[1000] = QChar(0xD800);
    call(bridge, "reload", {id, odd});
    EXPECT_EQ(text(id), odd);
}

// Texts reach the page and come back unit for unit, small ones inside the
// messages and large ones on the byte path, through every function that takes
// or gives a text: a leading U+FEFF (a second mark in a file, or a typed one),
// lone surrogates, NUL, line and paragraph separators.
TEST_F(Page, OddTextsCrossUnchanged) {
    struct Case {
        const char* name;
        std::u16string head;
    };
    const std::vector<Case> cases = {
        {"leading U+FEFF", u"\uFEFFtext"},
        {"two leading U+FEFF", u"\uFEFF\uFEFF"},
        {"U+FEFF alone", u"\uFEFF"},
        {"lone high surrogate first", {0xD800, u'a'}},
        {"lone low surrogate, then U+FEFF", {u'a', 0xDC00, 0xFEFF}},
        {"NUL", {0, u'b', 0}},
        {"line and paragraph separators", u"\u2028c\u2029"},
    };
    for (const Case& c : cases) {
        for (const bool large : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (large ? ", large" : ", small"));
            const QString head = units(c.head);
            // The large form adds 12,000 lines of seven units, 84,000 in all, the small one four
            // letters.
            const QString original = head + (large ? QStringLiteral("line \u00e9\n").repeated(12000) : QStringLiteral("tail"));
            // The odd units stand at the very start, again right after that, and at the end, so a
            // leading U+FEFF becomes two, and dropping just one of them is noticed.
            const QString edited = head + original + head;
            const int id = open(original);
            EXPECT_TRUE(sameUnits(text(id), original));
            EXPECT_TRUE(sameUnits(must("snapshot", {id}).toString(), original));
            // An unsaved edit, as the session keeps and restores it.
            call(bridge, "restoreState", {id, QJsonObject{{"text", edited}}});
            // sameUnits is used instead of a plain comparison because its message gives the place
            // and the units around it; many of these characters would be invisible in print, and
            // the large texts far too long.
            EXPECT_TRUE(sameUnits(text(id), edited));
            EXPECT_TRUE(sameUnits(session(id)["text"].toString(), edited));
            EXPECT_TRUE(sameUnits(must("targetRanges", {id, false})["ranges"][0]["text"].toString(), edited));
            call(bridge, "replaceRanges", {id, QJsonArray{QJsonObject{{"from", 0}, {"to", int(edited.size())}, {"text", original}}}, true});
            EXPECT_TRUE(sameUnits(text(id), original));
            call(bridge, "reload", {id, edited});
            EXPECT_TRUE(sameUnits(text(id), edited));
            call(bridge, "close", {id});
        }
    }
}

TEST_F(Page, ColoursFollowTheApplicationsAppearance) {
    open("def f():\n    return 1\n", "python");
    const QPalette original = QApplication::palette();
    // Read from the page each time, as the wait below polls it until the new appearance has
    // arrived.
    auto background = [&] { return evaluate(bridge, "getComputedStyle(qwedView().dom).backgroundColor").toString(); };
    QPalette dark = original;
    dark.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::Text, QColor(0xe0, 0xe0, 0xe0));
    QApplication::setPalette(dark);
    // The palette's base is 32 in each channel, yet 30 is expected: the page uses its own dark
    // colours, and the application's palette only decides between dark and light.
    EXPECT_TRUE(QTest::qWaitFor([&] { return background() == "rgb(30, 30, 30)"; }, 5000)) << background().toStdString();
    QPalette light = original;
    light.setColor(QPalette::Base, Qt::white);
    light.setColor(QPalette::Text, Qt::black);
    QApplication::setPalette(light);
    EXPECT_TRUE(QTest::qWaitFor([&] { return background() == "rgb(255, 255, 255)"; }, 5000)) << background().toStdString();
    // The palette is the whole application's, so it has to go back for the tests that follow.
    QApplication::setPalette(original);
}
