// The bridge itself: queueing, argument passing, results, failures, message
// decoding and the navigation policy.
#include <QCoro/QCoroTask>
#include <QJsonDocument>
#include <QTcpServer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <csignal>
#include <QTest>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include "BridgeTestSupport.h"
#include "TextsWithEdges.h"
#include "bridge/EditorBridge.h"

using namespace bridgetest;
using qwed::CursorInfo;
using qwed::EditorBridge;

namespace {

QJsonValue json(const char* text) {
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

// Test-only page functions, added next to the real ones.
void addProbes(EditorBridge& bridge) {
    evaluate(bridge, QStringLiteral(R"(
        qwed.echo = (...args) => args;
        qwed.kinds = function (a, b) { return [typeof a, typeof b, arguments.length]; };
        qwed.later = (v) => new Promise((resolve) => setTimeout(() => resolve(v), 20));
        qwed.laterFail = () => new Promise((_, reject) => setTimeout(() => reject(new Error("nope")), 20));
        qwed.nothing = () => {};
        qwed.nullish = () => null;
        qwed.throws = () => { throw new TypeError("bad input"); };
        true;
    )"));
}

// Makes `times` calls whose answers are counted, noting whether any had a value.
void performCounted(EditorBridge& bridge, int times, int& answered, bool& anyValue) {
    for (int i = 0; i < times; ++i)
        bridge.perform("text", {1}, [&](auto r) {
            ++answered;
            anyValue = anyValue || r.has_value();
        });
}

}  // namespace

TEST(EditorBridge, CallsMadeBeforeReadyRunInOrderAfterIt) {
    auto bridge = newBridge();
    ASSERT_FALSE(bridge->isReady());
    std::vector<int> order;
    std::vector<std::optional<QJsonValue>> results(4);
    bridge->perform("open", {41, "queued text", "text", false, false}, [&](auto r) {
        order.push_back(0);
        results[0] = r;
    });
    bridge->perform("replaceRanges", {41, QJsonArray{QJsonObject{{"from", 0}, {"to", 6}, {"text", "first"}}}, false},
                    [&](auto r) {
                        order.push_back(1);
                        results[1] = r;
                    });
    bridge->perform("text", {41}, [&](auto r) {
        order.push_back(2);
        results[2] = r;
    });
    EXPECT_TRUE(order.empty());  // nothing runs before the page is ready
    ASSERT_TRUE(waitReady(*bridge));
    // A call made after readiness runs after the queued ones.
    bridge->perform("text", {41}, [&](auto r) {
        order.push_back(3);
        results[3] = r;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 4; }, 30000));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_FALSE(results[0].has_value());  // open gives nothing back
    ASSERT_TRUE(results[2].has_value());
    EXPECT_EQ(results[2]->toString(), "first text");
    EXPECT_EQ(results[3]->toString(), "first text");
}

TEST(EditorBridge, ArgumentsArriveAsDataInOrder) {
    auto& bridge = sharedBridge();
    addProbes(bridge);
    const QString awkward = QStringLiteral("it's \"quoted\" \\ </script> ${x} `tick`\u2028\u0000end \U0001F600");
    auto echoed = call(bridge, "echo", {5, awkward, true, QJsonArray{1, "two"}, QJsonObject{{"k", 1.5}}});
    ASSERT_TRUE(echoed);
    EXPECT_EQ(*echoed, QJsonValue(QJsonArray{5, awkward, true, QJsonArray{1, "two"}, QJsonObject{{"k", 1.5}}}));
    auto kinds = call(bridge, "kinds", {5, "text"});
    ASSERT_TRUE(kinds);
    EXPECT_EQ(*kinds, json(R"(["number", "string", 2])"));
    auto none = call(bridge, "kinds", {});
    EXPECT_EQ(*none, json(R"(["undefined", "undefined", 0])"));
}

TEST(EditorBridge, ResultsPromisesAndFailures) {
    auto& bridge = sharedBridge();
    addProbes(bridge);
    LogCapture log;
    struct Case {
        const char* name;
        QJsonArray args;
        std::optional<QJsonValue> expected;
        const char* logged;  // nullptr when nothing is logged
    };
    const std::vector<Case> cases = {
        {"later", {42}, QJsonValue(42), nullptr},
        {"later", {"late"}, QJsonValue("late"), nullptr},
        {"nothing", {}, std::nullopt, nullptr},
        {"nullish", {}, std::nullopt, nullptr},
        {"throws", {}, std::nullopt, "Editor call throws failed: TypeError: bad input"},
        {"laterFail", {}, std::nullopt, "Editor call laterFail failed: Error: nope"},
        {"noSuchFunction", {1}, std::nullopt, "Editor call noSuchFunction failed: qwed.noSuchFunction is not a function"},
        {"constructor", {}, std::nullopt, "Editor call constructor failed: qwed.constructor is not a function"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype before = log.lines().size();
        auto result = call(bridge, c.name, c.args);
        EXPECT_EQ(result, c.expected);
        const QStringList added = log.lines().mid(before);
        if (c.logged)
            EXPECT_TRUE(added.contains(QString::fromUtf8(c.logged))) << added.join("\n").toStdString();
        else
            EXPECT_TRUE(added.filter("Editor call").isEmpty()) << added.join("\n").toStdString();
    }
}

TEST(EditorBridge, RequestIsAwaitable) {
    auto& bridge = sharedBridge();
    call(bridge, "open", {51, "awaited", "text", false, false});
    auto text = QCoro::waitFor(bridge.request(QStringLiteral("text"), 51));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->toString(), "awaited");
    auto missing = QCoro::waitFor(bridge.request(QStringLiteral("text"), 999999));
    EXPECT_FALSE(missing);
    call(bridge, "close", {51});
}

TEST(EditorBridge, DestroyingTheBridgeAnswersEveryPendingCall) {
    LogCapture log;
    auto bridge = newBridge();
    int answered = 0;
    bool anyValue = false;
    performCounted(*bridge, 3, answered, anyValue);
    bridge.reset();
    EXPECT_EQ(answered, 3);
    EXPECT_FALSE(anyValue);
    EXPECT_TRUE(log.lines().contains("Editor call text failed: the editor was closed"));
}

TEST(EditorBridge, DecodesMessagesWithDefaultsAndTypeChecks) {
    auto& bridge = sharedBridge();
    std::vector<std::pair<int, CursorInfo>> cursors;
    std::vector<std::pair<int, bool>> dirties;
    std::vector<double> insets;
    bridge.onCursor = [&](int id, const CursorInfo& info) { cursors.emplace_back(id, info); };
    bridge.onDirty = [&](int id, bool dirty) { dirties.emplace_back(id, dirty); };
    bridge.onTextInset = [&](double x) { insets.push_back(x); };

    struct Case {
        const char* message;
        std::optional<std::pair<int, CursorInfo>> cursor;
        std::optional<std::pair<int, bool>> dirty;
        std::optional<double> inset;
    };
    const std::vector<Case> cases = {
        {R"({"type":"cursor","id":3,"line":4,"column":5,"selected":6,"ranges":2,"lines":9})",
         std::pair{3, CursorInfo{4, 5, 6, 2, 9}}, {}, {}},
        {R"({"type":"cursor","id":3})", std::pair{3, CursorInfo{1, 1, 0, 1, 1}}, {}, {}},
        {R"({"type":"cursor","id":3,"line":"7","column":2.5,"selected":null,"ranges":true})",
         std::pair{3, CursorInfo{1, 1, 0, 1, 1}}, {}, {}},
        {R"({"type":"cursor","line":4})", {}, {}, {}},
        {R"({"type":"cursor","id":"3"})", {}, {}, {}},
        {R"({"type":"cursor","id":3.5})", {}, {}, {}},
        {R"({"type":"dirty","id":2,"dirty":true})", {}, std::pair{2, true}, {}},
        {R"({"type":"dirty","id":2,"dirty":false})", {}, std::pair{2, false}, {}},
        {R"({"type":"dirty","id":2,"dirty":1})", {}, {}, {}},
        {R"({"type":"dirty","dirty":true})", {}, {}, {}},
        {R"({"type":"textInset","x":41.5})", {}, {}, 41.5},
        {R"({"type":"textInset","x":40})", {}, {}, 40.0},
        {R"({"type":"textInset","x":"40"})", {}, {}, {}},
        {R"({"type":"textInset"})", {}, {}, {}},
        {R"({"type":"unknown","id":1})", {}, {}, {}},
        {R"({"type":7})", {}, {}, {}},
        {R"({"id":1,"dirty":true})", {}, {}, {}},
        {R"(["type","dirty"])", {}, {}, {}},
        {R"("ready")", {}, {}, {}},
        {R"(null)", {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        cursors.clear();
        dirties.clear();
        insets.clear();
        bridge.receiveMessage(json(c.message));
        if (c.cursor) {
            ASSERT_EQ(cursors.size(), 1u);
            EXPECT_EQ(cursors[0].first, c.cursor->first);
            EXPECT_EQ(cursors[0].second, c.cursor->second);
        } else {
            EXPECT_TRUE(cursors.empty());
        }
        EXPECT_EQ(dirties.size(), c.dirty ? 1u : 0u);
        if (c.dirty && !dirties.empty()) {
            EXPECT_EQ(dirties[0], *c.dirty);
        }
        EXPECT_EQ(insets.size(), c.inset ? 1u : 0u);
        if (c.inset && !insets.empty()) {
            EXPECT_DOUBLE_EQ(insets[0], *c.inset);
        }
    }
    // Unset callbacks are fine.
    bridge.onCursor = nullptr;
    bridge.onDirty = nullptr;
    bridge.onTextInset = nullptr;
    bridge.receiveMessage(json(R"({"type":"cursor","id":3})"));
    bridge.receiveMessage(json(R"({"type":"dirty","id":3,"dirty":true})"));
    bridge.receiveMessage(json(R"({"type":"textInset","x":3})"));
    // A second "ready" only flushes an empty queue; the bridge stays usable.
    bridge.receiveMessage(json(R"({"type":"ready"})"));
    EXPECT_TRUE(bridge.isReady());
    EXPECT_TRUE(call(bridge, "sessionState", {999999}) == std::nullopt);
}

TEST(EditorBridge, NavigationPolicy) {
    auto& bridge = sharedBridge();
    std::vector<QUrl> opened;
    bridge.onOpenFile = [&](const QUrl& url) { opened.push_back(url); };
    const QUrl page = bridge.editorURL();
    QUrl dotted = page;
    dotted.setPath(page.path().replace("/editor.html", "/./editor.html"));
    struct Case {
        QUrl url;
        bool allowed;
        bool opens;
    };
    // The page loaded once; a later navigation to its own address (a link to
    // it) would drop every buffer, so it is refused and opens as a file.
    const std::vector<Case> cases = {
        {page, false, true},
        {dotted, false, true},
        {QUrl("file:///tmp/notes.txt"), false, true},
        {QUrl("file:///tmp/with%20space.md"), false, true},
        {QUrl("https://example.org/"), false, false},
        {QUrl("qwtexteditor://open?path=/etc/passwd"), false, false},
        {QUrl("javascript:alert(1)"), false, false},
        {QUrl(), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.toString().toStdString());
        opened.clear();
        EXPECT_EQ(bridge.acceptNavigation(c.url), c.allowed);
        // The file is handed over from the event loop, never inside the policy call.
        EXPECT_TRUE(opened.empty());
        QTest::qWait(0);
        QCoreApplication::processEvents();
        ASSERT_EQ(opened.size(), c.opens ? 1u : 0u);
        if (c.opens) {
            EXPECT_EQ(opened[0], c.url);
        }
    }
    bridge.onOpenFile = nullptr;
}

TEST(EditorBridge, ResourcesBesideTheExecutable) {
    EXPECT_EQ(EditorBridge::bundledResources(), QCoreApplication::applicationDirPath() + "/editor");
    EXPECT_EQ(sharedBridge().editorURL(),
              QUrl::fromLocalFile(QStringLiteral(QWED_EDITOR_DIR) + "/editor.html"));
}

TEST(EditorBridge, ThePageCannotReachTheNetwork) {
    auto& bridge = sharedBridge();
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    evaluate(bridge, QStringLiteral("fetch('http://127.0.0.1:%1/x').catch(() => {}); "
                                    "new Image().src = 'http://127.0.0.1:%1/y'; "
                                    "new WebSocket('ws://127.0.0.1:%1/z'); true")
                         .arg(server.serverPort()));
    // Nothing arrives: the requests never leave the page.
    EXPECT_FALSE(QTest::qWaitFor([&] { return server.hasPendingConnections(); }, 1500));
}

TEST(EditorBridge, ADeadPageAnswersEveryCallWithNoValue) {
    LogCapture log;
    auto bridge = newBridge();
    ASSERT_TRUE(waitReady(*bridge));
    addProbes(*bridge);
    evaluate(*bridge, QStringLiteral("qwed.never = () => new Promise(() => {}); true"));
    bool pendingAnswered = false;
    std::optional<QJsonValue> pendingResult = QJsonValue(1);
    bridge->perform("never", {}, [&](auto r) {
        pendingAnswered = true;
        pendingResult = r;
    });
    QTest::qWait(100);
    const qint64 pid = bridge->webView()->page()->renderProcessPid();
    ASSERT_GT(pid, 0);
    ::kill(pid_t(pid), SIGKILL);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pendingAnswered; }, 30000));
    EXPECT_FALSE(pendingResult.has_value());
    EXPECT_TRUE(log.lines().contains("Editor web content process terminated"));
    // A new page comes up; calls made meanwhile wait for it and run there.
    bool restarted = false;
    QObject::connect(bridge.get(), &EditorBridge::pageRestarted, [&] { restarted = true; });
    EXPECT_FALSE(bridge->isReady());
    bridge->perform("open", {7, "after", "text", false, false});
    const auto text = call(*bridge, "text", {7});
    EXPECT_TRUE(restarted);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->toString(), "after");
    EXPECT_TRUE(bridge->isReady());
}

// The engine now and then starts the page again, after a killed content
// process, without the channel library it injects into every document (seen
// in about one restart in seven on a loaded machine). Such a page still comes
// back: here the library is taken away on purpose before the kill.
TEST(EditorBridge, APageStartedWithoutTheChannelLibraryStillComesBack) {
    LogCapture log;
    auto bridge = newBridge();
    ASSERT_TRUE(waitReady(*bridge));
    QWebEngineScriptCollection& scripts = bridge->webView()->page()->scripts();
    const QList<QWebEngineScript> found = scripts.find(QStringLiteral("qwebchannel"));
    ASSERT_EQ(found.size(), 1);
    scripts.remove(found.first());
    bool restarted = false;
    QObject::connect(bridge.get(), &EditorBridge::pageRestarted, [&] { restarted = true; });
    ::kill(pid_t(bridge->webView()->page()->renderProcessPid()), SIGKILL);
    ASSERT_TRUE(QTest::qWaitFor([&] { return restarted && bridge->isReady(); }, 20000));
    EXPECT_TRUE(log.lines().contains(
        "The editor page started without its channel library; it was supplied"));
    call(*bridge, "open", {9, "still here", "text", false, false});
    EXPECT_EQ(call(*bridge, "text", {9}), QJsonValue("still here"));
}

// Calls waiting for a page that dies before it ever got ready are answered;
// the page that replaces it takes later calls.
TEST(EditorBridge, APageThatDiesBeforeReadyAnswersItsQueue) {
    LogCapture log;
    auto bridge = newBridge();
    int answered = 0;
    bool anyValue = false;
    performCounted(*bridge, 3, answered, anyValue);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bridge->webView()->page()->renderProcessPid() > 0; }, 30000));
    ASSERT_FALSE(bridge->isReady());
    ::kill(pid_t(bridge->webView()->page()->renderProcessPid()), SIGKILL);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered == 3; }, 30000));
    EXPECT_FALSE(anyValue);
    ASSERT_TRUE(waitReady(*bridge));
    call(*bridge, "open", {8, "fresh", "text", false, false});
    EXPECT_EQ(call(*bridge, "text", {8}), QJsonValue("fresh"));
}

// Texts cross the bridge unit for unit, in both directions and on both the
// message path and the large-text path: a leading byte order mark, lone
// surrogates, NUL and line separators included.
TEST(EditorBridge, TextsCrossUnchangedUnitForUnit) {
    auto& bridge = sharedBridge();
    addProbes(bridge);
    evaluate(bridge, QStringLiteral(R"(
        qwed.fingerprint = (s) => {
            let h = 0;
            for (let i = 0; i < s.length; i++) h = (Math.imul(h, 31) + s.charCodeAt(i)) | 0;
            return [s.length, h, s.length ? s.charCodeAt(0) : -1, s.length ? s.charCodeAt(s.length - 1) : -1];
        };
        qwed.build = (head, fill, times) => String.fromCharCode(...head) + String.fromCharCode(...fill).repeat(times);
        true;
    )"));
    auto fingerprint = [](const QString& s) {
        quint32 h = 0;
        for (QChar c : s) h = h * 31u + c.unicode();
        return QJsonDocument(QJsonArray{int(s.size()), qint32(h), s.isEmpty() ? -1 : int(s.front().unicode()),
                                        s.isEmpty() ? -1 : int(s.back().unicode())})
            .toJson(QJsonDocument::Compact)
            .toStdString();
    };
    struct Case {
        const char* name;
        std::vector<char16_t> head;
    };
    const std::vector<Case> cases = {
        {"leading mark", {0xFEFF, u'a', u'\n'}},
        {"two leading marks", {0xFEFF, 0xFEFF, u'x'}},
        {"mark alone", {0xFEFF}},
        {"mark before plain letters", {0xFEFF, u'a', u'b', u'c'}},
        {"lone high surrogate first", {0xD800, u'a'}},
        {"lone low surrogate", {u'a', 0xDC00, u'b'}},
        {"reversed pair", {0xDC00, 0xD800}},
        {"NUL", {0, u'b', 0}},
        {"line and paragraph separators", {0x2028, u'c', 0x2029}},
        {"noncharacters", {0xFFFE, 0xFFFF, 0xFDD0}},
    };
    const std::vector<char16_t> fill = {u'l', u'i', u'n', u'e', 0x00E9, u'\n'};
    for (const Case& c : cases) {
        for (int times : {0, 1, 20000}) {  // 20000 lines are past the large-text threshold
            SCOPED_TRACE(std::string(c.name) + (times > 1 ? ", large" : times ? ", small" : ", alone"));
            // Built unit by unit: QString::fromUtf16 would take a leading mark as a byte order mark.
            QString text(reinterpret_cast<const QChar*>(c.head.data()), qsizetype(c.head.size()));
            const QString filler(reinterpret_cast<const QChar*>(fill.data()), qsizetype(fill.size()));
            for (int i = 0; i < times; ++i) text += filler;
            QJsonArray head, fillUnits;
            for (char16_t u : c.head) head.append(int(u));
            for (char16_t u : fill) fillUnits.append(int(u));
            // Native to page, as a JSON string and as a held text, alone and nested.
            for (const QJsonValue& arg : {QJsonValue(text), bridge.largeText(text)}) {
                const auto seen = call(bridge, "fingerprint", {arg});
                ASSERT_TRUE(seen && seen->isArray());
                EXPECT_EQ(QJsonDocument(seen->toArray()).toJson(QJsonDocument::Compact).toStdString(),
                          fingerprint(text));
            }
            const auto held = call(bridge, "echo", {1, QJsonArray{QJsonObject{{"text", bridge.largeText(text)}}}});
            ASSERT_TRUE(held);
            EXPECT_EQ(fingerprint(held->toArray().at(1).toArray().at(0).toObject().value("text").toString()),
                      fingerprint(text));
            // Page to native.
            const auto built = call(bridge, "build", {head, fillUnits, times});
            ASSERT_TRUE(built && built->isString());
            EXPECT_EQ(fingerprint(built->toString()), fingerprint(text));
            // Both ways, nested.
            const auto echoed = call(bridge, "echo", {QJsonObject{{"text", text}}});
            ASSERT_TRUE(echoed);
            EXPECT_EQ(fingerprint(echoed->toArray().at(0).toObject().value("text").toString()), fingerprint(text));
        }
    }
}

TEST(EditorBridge, HeldTextsGoWithTheCallTheyArePlacedIn) {
    auto& bridge = sharedBridge();
    addProbes(bridge);
    evaluate(bridge, QStringLiteral("qwed.heads = (...args) => args.map((s) => s.slice(0, 2) + s.length); true"));
    const QString first = QStringLiteral("a1") + QString(70000, QLatin1Char('x'));
    const QString second = QStringLiteral("b2") + QString(80000, QLatin1Char('y'));
    // Held in one order, used in the other, one of them twice in a call of its
    // own: each placeholder stands for its own text, in the call it is given to.
    const QJsonValue heldFirst = bridge.largeText(first);
    const QJsonValue heldSecond = bridge.largeText(second);
    const QJsonValue small = bridge.largeText(QStringLiteral("short"));
    EXPECT_TRUE(small.isString());
    const auto both = call(bridge, "heads", {heldSecond, small, heldFirst});
    ASSERT_TRUE(both);
    EXPECT_EQ(both->toArray(), (QJsonArray{"b280002", "sh5", "a170002"}));
    // A placeholder whose text a call already took is an ordinary object.
    const auto again = call(bridge, "echo", {heldFirst});
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->toArray().at(0).isObject());
}

TEST(EditorBridge, LongTextsBecomeTheSameLinesAcrossPieces) {
    // Long texts reach the page in pieces that are split into lines as they
    // come: a line, a CR LF or a surrogate pair cut by a piece's end must
    // come out as from one piece. Each pattern repeats with a period that is
    // not a power of two, so pieces end at every place within it.
    auto& bridge = sharedBridge();
    struct Case {
        const char* name;
        QString period;
    };
    const std::vector<Case> cases = {
        {"CR LF", QStringLiteral("ab\r\n")},
        {"CR alone", QStringLiteral("a\rbc")},
        {"CR then CR LF", QStringLiteral("x\r\r\n")},
        {"LF, CR and empty lines", QStringLiteral("\n\r\ncd\r\r\n\n")},
        {"marks and pairs", QStringLiteral("\uFEFF\n\U0001F600\r")},
        {"long lines", QString(70001, QLatin1Char('w')) + QStringLiteral("\r\n")},
    };
    int id = 900;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString text;
        while (text.size() < 1700 * 1024) text += c.period;
        for (const QString& end : {QString(), QStringLiteral("\r"), QStringLiteral("\n")}) {
            const QString full = text + end;
            QString expected = full;
            expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
            ++id;
            call(bridge, "open", {id, bridge.largeText(full), "text", false, false});
            auto back = call(bridge, "text", {id});
            ASSERT_TRUE(back && back->isString());
            EXPECT_TRUE(back->toString() == expected) << "opened, ending " << end.size();
            // The same text put back over all of it as a command's result.
            const QString other = QStringLiteral("x");
            call(bridge, "replaceRanges", {id, QJsonArray{QJsonObject{{"from", 0}, {"to", int(expected.size())},
                                                                      {"text", other}}}, true});
            call(bridge, "replaceRanges", {id, QJsonArray{QJsonObject{{"from", 0}, {"to", 1},
                                                                      {"text", bridge.largeText(full)}}}, true});
            back = call(bridge, "text", {id});
            ASSERT_TRUE(back && back->isString());
            EXPECT_TRUE(back->toString() == expected) << "replaced, ending " << end.size();
            call(bridge, "close", {id});
        }
    }
}

namespace {

// Records, in the page, the tokens it makes for large results and the
// addresses of the sockets it opens and of the pieces it fetches, so a test
// can try them again; with window.refuseSockets set, no socket opens.
void recordBulkTraffic(EditorBridge& bridge) {
    evaluate(bridge, QStringLiteral(R"(
        if (!window.seenTokens) {
            window.seenTokens = [];
            window.seenUrls = [];
            const fill = crypto.getRandomValues.bind(crypto);
            crypto.getRandomValues = (array) => {
                fill(array);
                if (array.length === 16)
                    window.seenTokens.push(Array.from(array, (b) => b.toString(16).padStart(2, "0")).join(""));
                return array;
            };
            // Each socket address a large text comes from or a large result
            // is sent to; while the first is open, the same port with another
            // path is tried as well. The page's worker opens the sockets long
            // texts come from: what the page asks it is seen here, and a
            // refused one is one it cannot open.
            window.seenSockets = [];
            window.strayOpened = [];
            const Native = window.WebSocket;
            const seen = (url) => {
                window.seenSockets.push(String(url));
                const stray = new Native(String(url).replace(/\/[0-9a-f]+$/, "/0123456789abcdef0123456789abcdef"));
                stray.onopen = () => window.strayOpened.push(stray.url);
            };
            window.WebSocket = class extends Native {
                constructor(url, ...rest) {
                    if (window.refuseSockets) throw new DOMException("refused", "SecurityError");
                    super(url, ...rest);
                    seen(url);
                }
            };
            const post = Worker.prototype.postMessage;
            Worker.prototype.postMessage = function (message, ...rest) {
                if (message && typeof message.address === "string") {
                    if (window.refuseSockets) message = { ...message, address: "not an address" };
                    else seen(message.address);
                }
                return post.call(this, message, ...rest);
            };
            const open = XMLHttpRequest.prototype.open;
            XMLHttpRequest.prototype.open = function (method, url, ...rest) {
                window.seenUrls.push(String(url));
                return open.call(this, method, url, ...rest);
            };
        }
        qwed.keepText = (s) => { window.kept = s; return s.length; };
        qwed.keptText = () => window.kept;
        true;
    )"));
}

// A text of `units` code units of mixed width that starts with U+FEFF and has,
// at every multiple of `edge`, either a surrogate pair across it or a U+FEFF
// right on it.
QString awkwardText(qsizetype units, qsizetype edge, bool pairAcross) {
    QString text;
    text.reserve(units);
    text += QChar(0xFEFF);
    const QString line = QStringLiteral("words caf\u00e9 \u4e2d \U0001F600\n");
    while (text.size() < units)
        text += line;
    text.truncate(units);
    auto plain = [&](qsizetype at) {
        if (at >= 0 && at < units && text[at].isSurrogate())
            text[at] = QLatin1Char('x');
    };
    plain(units - 1);
    for (qsizetype at = edge; at + 2 < units; at += edge) {
        plain(at - 2);
        plain(at + 1);
        if (pairAcross) {
            text[at - 1] = QChar(0xD83D);
            text[at] = QChar(0xDE00);
        } else {
            text[at - 1] = QLatin1Char('a');
            text[at] = QChar(0xFEFF);
        }
    }
    // Well-formed: whatever the marks above split becomes plain letters.
    for (qsizetype i = 0; i < units; ++i) {
        if (text[i].isHighSurrogate() && (i + 1 == units || !text[i + 1].isLowSurrogate()))
            text[i] = QLatin1Char('h');
        else if (text[i].isLowSurrogate() && (i == 0 || !text[i - 1].isHighSurrogate()))
            text[i] = QLatin1Char('l');
    }
    return text;
}

// A document's text of `units` code units that starts with U+FEFF, ends with
// a lone high surrogate and has, at each multiple of `edge` in turn, a
// surrogate pair across it, a lone high surrogate right before it or a lone
// low one on it.
QString documentWithEdges(qsizetype units, qsizetype edge) {
    using qwed::crossing::AtEdge;
    QString text = qwed::crossing::textWithEdges(units, edge, {AtEdge::PairAcross, AtEdge::LoneHighBefore, AtEdge::LoneLowOn},
                                          QStringLiteral("words caf\u00e9 \u4e2d \U0001F600\n"));
    text[0] = QChar(0xFEFF);
    text[units - 1] = QChar(0xD800);
    return text;
}

}  // namespace

// A document's text goes back a slice at a time, never joined into one
// string first; every way the window asks for it brings it unit for unit,
// lone surrogates included, over the socket and by script calls, whatever
// the slices' and frames' edges cut through.
TEST(EditorBridge, DocumentTextsComeBackExactlyInSlices) {
    auto& bridge = sharedBridge();
    const qsizetype slice = 32 * 1024, frame = 256 * 1024;
    const QString text = documentWithEdges(3 * frame + 11, slice);
    const int id = 4101;
    bridge.perform(QStringLiteral("open"), {id, bridge.largeText(text), QStringLiteral("text"), false, false});
    // Unsaved, so the session state carries the text.
    bridge.perform(QStringLiteral("forgetSaved"), {id});
    const qsizetype from = slice - 3, to = 2 * frame + 5;
    for (bool socket : {true, false}) {
        SCOPED_TRACE(socket ? "socket" : "script calls");
        if (!socket)
            qputenv("QWED_EDITOR_NO_SOCKET", "1");
        auto textAt = [&](const char* name, const QJsonArray& path) {
            SCOPED_TRACE(name);
            auto reply = callForReply(bridge, QString::fromLatin1(name), {id});
            EXPECT_TRUE(reply.has_value());
            return reply ? reply->takeString(path).value_or(QString()) : QString();
        };
        EXPECT_TRUE(textAt("text", {}) == text);
        EXPECT_TRUE(textAt("stampedText", {"text"}) == text);
        EXPECT_TRUE(textAt("sessionState", {"text"}) == text);
        EXPECT_TRUE(textAt("targetRanges", {"ranges", 0, "text"}) == text) << "no selection: the whole text";
        // Inside the JSON value as well as kept aside.
        const auto snapshot = call(bridge, "snapshot", {id});
        EXPECT_TRUE(snapshot && snapshot->toString() == text);
        call(bridge, "select", {id, from, to});
        EXPECT_TRUE(textAt("targetRanges", {"ranges", 0, "text"}) == text.mid(from, to - from));
        call(bridge, "select", {id, 0, 0});
        qunsetenv("QWED_EDITOR_NO_SOCKET");
    }
    call(bridge, "close", {id});
}

// Large results come back from the page in pieces; whatever the pieces' edges
// cut through (surrogate pairs, a U+FEFF at a piece's start), the text arrives
// unit for unit, on its own and nested in a result.
TEST(EditorBridge, LargeResultsComeBackExactlyAcrossPieces) {
    auto& bridge = sharedBridge();
    addProbes(bridge);
    recordBulkTraffic(bridge);
    // The edges of the pieces taken by script calls, of the socket's frames,
    // and odd places in between.
    const qsizetype edge = 4 * 1024 * 1024, frame = 256 * 1024;
    const std::tuple<qsizetype, qsizetype, bool> cases[] = {
        {edge - 1, edge, true},       {edge, edge, false},           {edge + 1, edge, true},
        {edge + 1, edge, false},      {2 * edge + 5, edge, false},   {3 * frame + 7, frame, true},
        {3 * frame + 7, frame, false}, {edge / 4, 65537, false},     {edge / 4, 4099, true}};
    for (const auto& [units, every, pairAcross] : cases) {
        SCOPED_TRACE(std::to_string(units) + " every " + std::to_string(every) +
                     (pairAcross ? ", pair across" : ", mark on the edge"));
        const QString text = awkwardText(units, every, pairAcross);
        const auto length = call(bridge, "keepText", {text});
        ASSERT_TRUE(length.has_value());
        EXPECT_EQ(length->toInteger(), units);
        const auto back = call(bridge, "keptText");
        ASSERT_TRUE(back && back->isString());
        EXPECT_TRUE(back->toString() == text);
        // The same text kept aside from the JSON value, as the window takes documents' texts.
        ASSERT_TRUE(call(bridge, "keepText", {text}).has_value());
        auto aside = callForReply(bridge, "keptText");
        ASSERT_TRUE(aside.has_value());
        const std::optional<QString> taken = aside->takeString();
        ASSERT_TRUE(taken.has_value());
        EXPECT_TRUE(*taken == text);
    }
    const QString text = awkwardText(edge + 100, edge, true);
    const QJsonArray args{QJsonObject{{"a", text}, {"b", QJsonArray{1, text}}, {"small", "tiny"}}};
    const auto echoed = call(bridge, "echo", args);
    ASSERT_TRUE(echoed.has_value());
    const QJsonObject object = echoed->toArray().at(0).toObject();
    EXPECT_TRUE(object.value("a").toString() == text);
    EXPECT_TRUE(object.value("b").toArray().at(1).toString() == text);
    // Kept aside: each large string found by its path, once; small ones and
    // other values stay in the JSON value.
    auto reply = callForReply(bridge, "echo", args);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->texts.size(), 2u);
    const auto a = reply->takeString({0, "a"});
    const auto b = reply->takeString({0, "b", 1});
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(*a == text);
    EXPECT_TRUE(*b == text);
    EXPECT_EQ(reply->takeString({0, "small"}), QStringLiteral("tiny"));
    EXPECT_FALSE(reply->takeString({0, "a"}).has_value()) << "taken already";
    EXPECT_FALSE(reply->takeString({0, "b", 0}).has_value()) << "not a string";
    EXPECT_FALSE(reply->takeString({0, "missing"}).has_value());
    EXPECT_FALSE(reply->takeString().has_value()) << "the whole result is no string";
}

// Each large text crosses once: the token of a result and the address of an
// argument are no good afterwards, and made-up ones give nothing.
TEST(EditorBridge, BulkTokensAndAddressesWorkOnce) {
    auto& bridge = sharedBridge();
    recordBulkTraffic(bridge);
    LogCapture log;
    evaluate(bridge, QStringLiteral("window.seenTokens.length = 0; window.seenUrls.length = 0; "
                                    "window.seenSockets.length = 0; window.strayOpened.length = 0; true"));
    const QString text = QStringLiteral("once \u00e9\n").repeated(20000);
    ASSERT_TRUE(call(bridge, "keepText", {text}).has_value());
    const auto back = call(bridge, "keptText");
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(back->toString() == text);
    const QStringList tokens = evaluate(bridge, QStringLiteral("window.seenTokens")).toStringList();
    const QStringList sockets = evaluate(bridge, QStringLiteral("window.seenSockets")).toStringList();
    ASSERT_EQ(tokens.size(), 1);
    EXPECT_TRUE(evaluate(bridge, QStringLiteral("window.seenUrls")).toStringList().isEmpty())
        << "the argument came over its socket, not through the slow way";
    ASSERT_EQ(sockets.size(), 2) << "the argument and the result each came over a socket of their own";
    EXPECT_NE(sockets.at(0), sockets.at(1));
    // Another path on an open port never got past the page's own network block.
    EXPECT_TRUE(evaluate(bridge, QStringLiteral("window.strayOpened")).toStringList().isEmpty());
    EXPECT_FALSE(log.lines().join('\n').contains("Refused a connection for a"));
    // Each address took its one connection and is closed.
    for (const QString& socket : sockets) {
        EXPECT_TRUE(socket.startsWith("ws://127.0.0.1:"));
        evaluate(bridge, QStringLiteral("window.reused = null; { const s = new WebSocket('%1');"
                                        " s.onopen = () => { window.reused = 'opened'; };"
                                        " s.onerror = () => { window.reused = 'failed'; }; } true")
                             .arg(socket));
        ASSERT_TRUE(QTest::qWaitFor([&] { return evaluate(bridge, "window.reused").toString() != ""; }, 10000));
        EXPECT_EQ(evaluate(bridge, "window.reused").toString(), "failed") << socket.toStdString();
    }
    // With the page's sockets refused, the argument comes the slow way; its
    // piece can be fetched once only.
    evaluate(bridge, QStringLiteral("window.refuseSockets = true; true"));
    ASSERT_TRUE(call(bridge, "keepText", {bridge.largeText(text)}).has_value());
    evaluate(bridge, QStringLiteral("window.refuseSockets = false; true"));
    const QStringList urls = evaluate(bridge, QStringLiteral("window.seenUrls")).toStringList();
    ASSERT_EQ(urls.size(), 1);
    for (const QString& token : {tokens.first(), QStringLiteral("0123456789abcdef0123456789abcdef")}) {
        EXPECT_TRUE(evaluate(bridge, QStringLiteral("window.qwedTakePiece(\"%1\", 0, 1000) === null").arg(token)).toBool())
            << token.toStdString();
    }
    const QString refetch = QStringLiteral(R"(
        new Promise((resolve) => {
            const request = new XMLHttpRequest();
            request.open("GET", "%1");
            request.onload = () => resolve("loaded " + request.status);
            request.onerror = () => resolve("failed");
            request.send();
        })
    )");
    evaluate(bridge, QStringLiteral("window.refetched = null; (%1).then((r) => { window.refetched = r; }); true")
                         .arg(refetch.arg(urls.first())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return evaluate(bridge, "window.refetched").isValid() &&
                                              !evaluate(bridge, "window.refetched").isNull(); }, 10000));
    EXPECT_EQ(evaluate(bridge, "window.refetched").toString(), "failed");
}

// A page that dies while a large result is on its way answers the call with
// no value, never with part of the text; the page that replaces it works.
TEST(EditorBridge, APageDyingDuringALargeResultGivesNoPartOfIt) {
    LogCapture log;
    const QString text = awkwardText(12 * 1024 * 1024, 4 * 1024 * 1024, true);
    for (int delayMs : {0, 30, 120, 400}) {
        SCOPED_TRACE(delayMs);
        auto bridge = newBridge();
        ASSERT_TRUE(waitReady(*bridge));
        addProbes(*bridge);
        recordBulkTraffic(*bridge);
        ASSERT_TRUE(call(*bridge, "keepText", {text}).has_value());
        bool answered = false;
        std::optional<QJsonValue> result;
        bridge->perform("keptText", {}, [&](auto r) {
            answered = true;
            result = r;
        });
        bool restarted = false;
        QObject::connect(bridge.get(), &EditorBridge::pageRestarted, [&] { restarted = true; });
        QTest::qWait(delayMs);
        ::kill(pid_t(bridge->webView()->page()->renderProcessPid()), SIGKILL);
        ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 60000));
        if (result.has_value()) {
            EXPECT_TRUE(result->toString() == text) << "a result that arrived must be whole";
        }
        // A result that came whole before the kill leaves the bridge to learn of it afterwards.
        ASSERT_TRUE(QTest::qWaitFor([&] { return restarted; }, 60000));
        call(*bridge, "open", {3, "fresh", "text", false, false});
        EXPECT_EQ(call(*bridge, "text", {3}), QJsonValue("fresh"));
    }
}

// A long argument whose socket cannot be opened, is turned away or breaks
// off after its first frame still reaches the page whole, the slow way,
// whether the page takes it as a string or as lines; nothing of the broken
// transfer is used.
TEST(EditorBridge, ALongArgumentArrivesWholeWhenItsSocketFails) {
    // The page reads its sockets on a worker, or on its own thread when no
    // worker can start; either way a socket that is refused, leads elsewhere
    // or ends early gives nothing, and the text comes the slow way, whole.
    // The sabotage goes where the sockets are made: into the worker's script
    // (ahead of it, in the page's Blob), or into the page.
    const QString sabotage = QStringLiteral(R"(
        self.sabotage = self.sabotage || "";
        self.addEventListener("message", (event) => {
            if (event.data && typeof event.data.sabotage === "string") {
                self.sabotage = event.data.sabotage;
                event.stopImmediatePropagation();
            }
        });
        const Native = self.WebSocket;
        self.WebSocket = class extends Native {
            constructor(url, ...rest) {
                self.socketsMade = (self.socketsMade || 0) + 1;
                if (self.sabotage === "refused") throw new DOMException("refused", "SecurityError");
                super(self.sabotage === "elsewhere" ? String(url).replace(/\/[0-9a-f]+$/, "/0123456789abcdef0123456789abcdef") : url, ...rest);
                if (self.sabotage === "broken") {
                    // The first frame goes through, then the connection ends.
                    let frames = 0;
                    this.addEventListener("message", (event) => {
                        if (++frames > 1) event.stopImmediatePropagation();
                        else this.close();
                    });
                }
            }
        };
    )");
    auto fingerprint = [](const QString& s) {
        quint32 h = 0;
        for (QChar c : s) h = h * 31u + c.unicode();
        return QJsonArray{int(s.size()), qint32(h)};
    };
    // Several frames long, with pairs and marks across the frames' edges.
    const QString text = awkwardText(1300 * 1024 + 3, 512 * 1024, true);
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    for (const bool worker : {true, false}) {
        SCOPED_TRACE(worker ? "read by a worker" : "read by the page");
        auto bridge = newBridge();
        ASSERT_TRUE(waitReady(*bridge));
        evaluate(*bridge, QStringLiteral(R"(
            window.fetchedPieces = 0;
            window.readers = [];
            const sabotage = %1;
            if (%2) {
                const NativeBlob = window.Blob;
                window.Blob = class extends NativeBlob {
                    constructor(parts, options) {
                        const script = options && options.type === "text/javascript";
                        super(script ? [sabotage, ...parts] : parts, options);
                    }
                };
                const NativeWorker = window.Worker;
                window.Worker = class extends NativeWorker {
                    constructor(...args) {
                        super(...args);
                        window.readers.push(this);
                    }
                };
            } else {
                window.Worker = class {
                    constructor() { throw new Error("no workers here"); }
                };
                (0, eval)(sabotage);
            }
            window.setSabotage = (name) => {
                window.sabotage = name;
                for (const reader of window.readers) reader.postMessage({ sabotage: name });
                return true;
            };
            const open = XMLHttpRequest.prototype.open;
            XMLHttpRequest.prototype.open = function (...args) {
                window.fetchedPieces++;
                return open.apply(this, args);
            };
            qwed.fingerprint = (s) => {
                let h = 0;
                for (let i = 0; i < s.length; i++) h = (Math.imul(h, 31) + s.charCodeAt(i)) | 0;
                return [s.length, h];
            };
            true;
        )").arg(QString::fromUtf8(QJsonDocument(QJsonArray{sabotage}).toJson(QJsonDocument::Compact)).mid(1).chopped(1),
                worker ? QStringLiteral("true") : QStringLiteral("false")));
        int id = 700;
        for (const char* name : {"", "refused", "elsewhere", "broken"}) {
            SCOPED_TRACE(name);
            evaluate(*bridge, QStringLiteral("window.setSabotage('%1'); window.fetchedPieces = 0; true").arg(name));
            const auto seen = call(*bridge, "fingerprint", {bridge->largeText(text)});
            ASSERT_TRUE(seen.has_value());
            EXPECT_EQ(seen->toArray(), fingerprint(text));
            ++id;
            call(*bridge, "open", {id, bridge->largeText(text), "text", false, false});
            evaluate(*bridge, QStringLiteral("window.setSabotage(''); true"));
            const auto back = call(*bridge, "text", {id});
            ASSERT_TRUE(back && back->isString());
            EXPECT_TRUE(back->toString() == lines);
            const int fetched = evaluate(*bridge, QStringLiteral("window.fetchedPieces")).toInt();
            if (*name)
                EXPECT_GT(fetched, 0) << "taken the slow way";
            else
                EXPECT_EQ(fetched, 0) << "taken over the socket";
        }
        // The sockets were made where this case says (none in the page when a worker reads them).
        EXPECT_EQ(evaluate(*bridge, QStringLiteral("window.readers.length")).toInt(), worker ? 1 : 0);
        EXPECT_EQ(evaluate(*bridge, QStringLiteral("window.socketsMade || 0")).toInt() > 0, !worker);
    }
}
