#include "bridge/EditorBridge.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QNativeGestureEvent>
#include <QWheelEvent>
#include <QFile>
#include <QFontInfo>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMenu>
#include <QPalette>
#include <QStringDecoder>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlScheme>
#include <QWebEngineView>

#include <cmath>
#include <memory>
#include <limits>

#include "bridge/BulkTextHandler.h"
#include "bridge/BulkTextReceiver.h"
#include "bridge/BulkTextSender.h"
#include "bridge/EditorHost.h"
#include "common/LargeBuffers.h"
#include "common/Log.h"

namespace qwed {

namespace {

// The channel library the page needs before its own script runs; Qt ships it
// as a resource of the WebChannel module.
QString webChannelScript() {
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

std::optional<int> intValue(const QJsonValue& value) {
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    if (!std::isfinite(d) || d != std::floor(d) || d < std::numeric_limits<int>::min() ||
        d > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(d);
}

bool schemeRegistered = false;

// A page that keeps dying (or never starts) is not brought back forever.
constexpr int maxRestarts = 5;
// A page that stayed up this long was not dying over and over: a later loss
// (the system ending a content process now and then over days) counts afresh.
constexpr qint64 healthyPageMs = 60 * 1000;
// From a finished load to the page's "ready": far longer than any real start.
constexpr int readyTimeoutMs = 30 * 1000;
// One notch of a mouse wheel; touchpads send smaller steps that add up.
constexpr int wheelStep = 120;
// How far fingers must pinch for one zoom step.
constexpr double pinchStep = 0.25;

// Strings at least this long travel as raw bytes when they can.
constexpr qsizetype bulkThreshold = 64 * 1024;
// Large results come back in pieces of at most this many UTF-16 code units
// (at most three times as many bytes): no single message between the
// processes gets huge, and the window runs between the pieces.
constexpr qsizetype bulkPieceUnits = 4 * 1024 * 1024;

// Whether a key the user pressed in the page is one the page's window binds:
// its menus' keys and its own. Only the window's actions with the key count,
// not the page's own (inside `view`). Shift is also tried away for keys that
// are not letters, as Qt's shortcut matching does ("+" is Shift and "=" on
// most layouts, and Ctrl++ still means Zoom In).
bool windowBindsKey(const QWidget* view, const QKeyEvent* key) {
    const QWidget* window = view ? view->window() : nullptr;
    const auto code = Qt::Key(key->key());
    if (!window || code == Qt::Key_unknown || code == 0 || code == Qt::Key_Shift || code == Qt::Key_Control ||
        code == Qt::Key_Alt || code == Qt::Key_Meta || code == Qt::Key_AltGr || code == Qt::Key_Super_L ||
        code == Qt::Key_Super_R)
        return false;
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    QList<QKeySequence> pressed{QKeySequence(QKeyCombination(modifiers, code))};
    const bool letter = code >= Qt::Key_A && code <= Qt::Key_Z;
    if ((modifiers & Qt::ShiftModifier) && !letter && code < Qt::Key_Escape)
        pressed.append(QKeySequence(QKeyCombination(modifiers & ~Qt::ShiftModifier, code)));
    for (const QAction* action : window->findChildren<QAction*>()) {
        const Qt::ShortcutContext context = action->shortcutContext();
        if (context != Qt::WindowShortcut && context != Qt::ApplicationShortcut) continue;
        const QList<QKeySequence> shortcuts = action->shortcuts();
        if (shortcuts.isEmpty()) continue;
        bool ownAction = false;
        for (const QObject* up = action->parent(); up && !ownAction; up = up->parent()) ownAction = up == view;
        if (ownAction) continue;
        for (const QKeySequence& shortcut : shortcuts)
            if (pressed.contains(shortcut)) return true;
    }
    return false;
}

// The key of the placeholder object largeText() puts in the arguments.
const QString heldKey = QStringLiteral("qwedHeldText");

// The number a largeText() placeholder stands for, or 0.
qint64 heldNumber(const QJsonValue& value) {
    if (!value.isObject()) return 0;
    const QJsonObject object = value.toObject();
    if (object.size() != 1) return 0;
    const QJsonValue number = object.value(heldKey);
    return number.isDouble() ? qint64(number.toDouble()) : 0;
}

// Where long texts go on their way to the page.
struct BulkWays {
    BulkTextHandler* handler = nullptr;
    BulkTextSender* sender = nullptr;  // none: through the handler only
};

// A text as it goes to the page: long ones (well-formed) as bytes, leaving
// null in the JSON; the rest as JSON strings. The page takes a long one from
// its socket address when it has one, and from the handler's pieces when that
// fails: both stay on offer until the call is answered.
QJsonValue bulkOrInline(const QString& text, QJsonArray& path, QJsonArray& bulk, const BulkWays& ways) {
    // Text that is not well-formed UTF-16 stays in the JSON, which keeps it exactly.
    if (!ways.handler || text.size() < bulkThreshold || !QStringView(text).isValidUtf16()) return text;
    QJsonObject item{{QStringLiteral("path"), path},
                     {QStringLiteral("urls"), QJsonArray::fromStringList(ways.handler->offer(text))},
                     {QStringLiteral("length"), double(text.size())}};
    if (ways.sender) {
        if (const std::optional<QUrl> address = ways.sender->offer(text))
            item.insert(QStringLiteral("socket"), address->toString(QUrl::FullyEncoded));
    }
    bulk.append(item);
    return QJsonValue::Null;
}

// Replaces every long string inside `value` by null and lists where it was;
// largeText() placeholders are replaced by their texts from `texts`.
QJsonValue takeBulk(const QJsonValue& value, QJsonArray& path, QJsonArray& bulk, const BulkWays& ways,
                    std::map<qint64, QString>& texts) {
    if (value.isString()) {
        if (!ways.handler) return value;
        return bulkOrInline(value.toString(), path, bulk, ways);
    }
    if (const qint64 number = heldNumber(value)) {
        auto it = texts.find(number);
        if (it != texts.end()) {
            const QString text = std::move(it->second);
            texts.erase(it);
            return bulkOrInline(text, path, bulk, ways);
        }
    }
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            path.append(int(i));
            const QJsonValue item = array.at(i);
            const QJsonValue replaced = takeBulk(item, path, bulk, ways, texts);
            if (replaced != item)
                array.replace(i, replaced);
            path.removeLast();
        }
        return array;
    }
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            path.append(it.key());
            const QJsonValue item = it.value();
            const QJsonValue replaced = takeBulk(item, path, bulk, ways, texts);
            if (replaced != item)
                it.value() = replaced;
            path.removeLast();
        }
        return object;
    }
    return value;
}

// Puts `item` at `path` inside `root`.
bool placeAt(QJsonValue& root, const QJsonArray& path, qsizetype depth, const QJsonValue& item) {
    if (depth == path.size()) {
        root = item;
        return true;
    }
    const QJsonValue key = path.at(depth);
    if (root.isArray() && key.isDouble()) {
        QJsonArray array = root.toArray();
        const qsizetype index = key.toInteger(-1);
        if (index < 0 || index >= array.size())
            return false;
        QJsonValue child = array.at(index);
        if (!placeAt(child, path, depth + 1, item))
            return false;
        array.replace(index, child);
        root = array;
        return true;
    }
    if (root.isObject() && key.isString()) {
        QJsonObject object = root.toObject();
        if (!object.contains(key.toString()))
            return false;
        QJsonValue child = object.value(key.toString());
        if (!placeAt(child, path, depth + 1, item))
            return false;
        object.insert(key.toString(), child);
        root = object;
        return true;
    }
    return false;
}

bool isToken(const QString& token) {
    if (token.size() != 32)
        return false;
    for (QChar c : token)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    return true;
}

QUrl standardized(const QUrl& url) {
    return url.adjusted(QUrl::NormalizePathSegments);
}

struct CallAwaiter {
    EditorBridge* bridge;
    QString name;
    QJsonArray args;
    EditorBridge::Result result;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        bridge->perform(name, args, [this, handle](EditorBridge::Result value) {
            result = std::move(value);
            handle.resume();
        });
    }
    EditorBridge::Result await_resume() { return std::move(result); }
};

struct ReplyAwaiter {
    EditorBridge* bridge;
    QString name;
    QJsonArray args;
    std::optional<EditorBridge::Reply> result;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        bridge->performForReply(name, args, [this, handle](std::optional<EditorBridge::Reply> value) {
            result = std::move(value);
            handle.resume();
        });
    }
    std::optional<EditorBridge::Reply> await_resume() { return std::move(result); }
};

}  // namespace

EditorBridge::EditorBridge(const QString& resources, QObject* parent) : EditorBridge(resources, Page(), parent) {}

EditorBridge::EditorBridge(const QString& resources, Page page, QObject* parent)
    : QObject(parent), pageSpec_(std::move(page)) {
    editorURL_ = QUrl::fromLocalFile(QDir(resources).absoluteFilePath(pageSpec_.file));

    view_ = new QWebEngineView();
    viewObject_ = view_.data();
    // An off-the-record profile: the page needs no cache, cookies or storage on disk.
    auto* profile = new QWebEngineProfile();
    page_ = new EditorWebPage(this, profile, view_);
    profile->setParent(page_);  // destroyed after the page that uses it
    // Lets the page fetch the texts it is handed (another scheme than its own);
    // the interceptor keeps everything else away.
    profile->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    receiver_ = new BulkTextReceiver(this);
    profile->setUrlRequestInterceptor(new LocalOnlyInterceptor(receiver_->addresses(), profile));
    if (!qEnvironmentVariableIsSet("QWED_EDITOR_NO_SOCKET"))
        sender_ = new BulkTextSender(receiver_->addresses(), this);
    profile->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    profile->settings()->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, true);

    if (schemeRegistered) {
        bulk_ = new BulkTextHandler(profile);
        profile->installUrlSchemeHandler(BulkTextHandler::scheme, bulk_);
    }

    auto* channel = new QWebChannel(page_);
    host_ = new EditorHost(this, channel);
    channel->registerObject(pageSpec_.hostName, host_);
    page_->setWebChannel(channel);

    QWebEngineScript channelScript;
    channelScript.setName(QStringLiteral("qwebchannel"));
    channelScript.setSourceCode(webChannelScript());
    channelScript.setInjectionPoint(QWebEngineScript::DocumentCreation);
    channelScript.setWorldId(QWebEngineScript::MainWorld);
    channelScript.setRunsOnSubFrames(false);
    page_->scripts().insert(channelScript);

    view_->setPage(page_);
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) { showContextMenu(pos); });
    connect(page_, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus, int) {
                logMessage(QStringLiteral("Editor web content process terminated"));
                pageLost(QStringLiteral("the web content process terminated"));
            });
    connect(page_, &QWebEnginePage::loadStarted, this, [this] {
        // A page that loads again forgets the calls it was running.
        failAllInFlight(QStringLiteral("the editor page was reloaded"));
    });
    readyTimer_ = new QTimer(this);
    readyTimer_->setSingleShot(true);
    readyTimer_->setInterval(readyTimeoutMs);
    connect(readyTimer_, &QTimer::timeout, this, [this] {
        if (!ready_) pageLost(QStringLiteral("the editor page did not start"));
    });
    connect(page_, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        // Only the bridge's own loads count; a refused link ends without one.
        if (!loading_) return;
        loading_ = false;
        if (ready_ || gaveUp_) return;
        if (!ok) {
            pageLost(QStringLiteral("the editor page did not load"));
            return;
        }
        supplyChannelLibrary();
        readyTimer_->start();
    });
    view_->installEventFilter(this);
    applyAppearance();

    loadPage();
}

void EditorBridge::loadPage() {
    expectingLoad_ = true;
    loading_ = true;
    view_->load(editorURL_);
}

void EditorBridge::supplyChannelLibrary() {
    // The page connects with the channel library the profile injects into
    // every document. After a killed content process the engine now and then
    // starts the page without it, and the page would never report "ready";
    // such a page leaves a connect function behind, and this runs the library
    // and that function. A page that has the library is left alone.
    static const QString script = QStringLiteral(
        "(function () {\n"
        "if (typeof QWebChannel !== 'undefined' || typeof qwedConnectHost !== 'function') return false;\n")
        + webChannelScript()
        + QStringLiteral("\nwindow.QWebChannel = QWebChannel;\nqwedConnectHost();\nreturn true;\n})()");
    page_->runJavaScript(script, [](const QVariant& supplied) {
        if (supplied.toBool()) logMessage(QStringLiteral("The editor page started without its channel library; it was supplied"));
    });
}

EditorBridge::~EditorBridge() {
    close();
    if (view_) {
        view_->removeEventFilter(this);
        if (!view_->parentWidget())
            delete view_.data();
    }
}

void EditorBridge::close() {
    closing_ = true;
    // Nobody waits forever: every call still queued or running answers with no
    // value, also the calls those answers lead to.
    while (!queue_.empty() || !inFlight_.empty()) {
        PendingCall call;
        if (!inFlight_.empty()) {
            call = std::move(inFlight_.begin()->second);
            inFlight_.erase(inFlight_.begin());
        } else {
            call = std::move(queue_.front());
            queue_.pop_front();
        }
        logFailure(call.name, QStringLiteral("the editor was closed"));
        answer(call, std::nullopt);
    }
    if (sender_)
        sender_->clear();
}

QString EditorBridge::bundledResources() {
    const QDir dir(QCoreApplication::applicationDirPath());
    const QString beside = dir.absoluteFilePath(QStringLiteral("editor"));
    if (QFile::exists(beside + QStringLiteral("/editor.html")))
        return beside;
    const QString shared = dir.absoluteFilePath(QStringLiteral("../share/quillwen-text-editor/editor"));
    if (QFile::exists(shared + QStringLiteral("/editor.html")))
        return QDir::cleanPath(shared);
    return beside;
}

void EditorBridge::registerUrlScheme() {
    if (schemeRegistered)
        return;
    QWebEngineUrlScheme scheme(BulkTextHandler::scheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed |
                    QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
    schemeRegistered = true;
}

QWebEngineView* EditorBridge::webView() const {
    return view_;
}

QUrl EditorBridge::editorURL() const {
    return editorURL_;
}

QJsonValue EditorBridge::largeText(const QString& text) {
    if (text.size() < bulkThreshold) return text;
    const qint64 number = nextHeld_++;
    held_.emplace(number, text);
    return QJsonObject{{heldKey, double(number)}};
}

void EditorBridge::claimHeld(const QJsonValue& value, PendingCall& call) {
    if (held_.empty()) return;
    if (const qint64 number = heldNumber(value)) {
        auto it = held_.find(number);
        if (it != held_.end()) {
            call.texts.emplace(number, std::move(it->second));
            held_.erase(it);
            return;
        }
    }
    if (value.isArray()) {
        for (const QJsonValue item : value.toArray()) claimHeld(item, call);
    } else if (value.isObject()) {
        for (const QJsonValue item : value.toObject()) claimHeld(item, call);
    }
}

void EditorBridge::perform(const QString& name, const QJsonArray& args, Completion completion) {
    dispatch(PendingCall{name, args, std::move(completion), {}, {}});
}

void EditorBridge::dispatch(PendingCall call) {
    claimHeld(call.args, call);
    if (gaveUp_ && !closing_) {
        send(std::move(call));  // answers with no value, from the event loop
        return;
    }
    if (!ready_ || closing_) {
        queue_.push_back(std::move(call));
        return;
    }
    send(std::move(call));
}

QCoro::Task<EditorBridge::Result> EditorBridge::requestWith(QString name, QJsonArray args) {
    // A named awaiter: GCC 12 mishandles aggregate temporaries inside co_await.
    CallAwaiter awaiter{this, std::move(name), std::move(args), std::nullopt};
    Result result = co_await awaiter;
    co_return result;
}

void EditorBridge::performForReply(const QString& name, const QJsonArray& args, ReplyCompletion completion) {
    dispatch(PendingCall{name, args, {}, {}, std::move(completion)});
}

QCoro::Task<std::optional<EditorBridge::Reply>> EditorBridge::requestReplyWith(QString name, QJsonArray args) {
    ReplyAwaiter awaiter{this, std::move(name), std::move(args), std::nullopt};
    std::optional<Reply> result = co_await awaiter;
    co_return result;
}

QCoro::Task<std::optional<QString>> EditorBridge::requestTextWith(QString name, QJsonArray args) {
    ReplyAwaiter awaiter{this, std::move(name), std::move(args), std::nullopt};
    std::optional<Reply> result = co_await awaiter;
    if (!result) co_return std::nullopt;
    co_return result->takeString();
}

std::optional<QString> EditorBridge::Reply::takeString(const QJsonArray& path) {
    for (auto& [at, text] : texts) {
        if (at == path && !text.isNull())
            return std::exchange(text, QString());
    }
    QJsonValue item = value;
    for (const QJsonValue& key : path) {
        if (item.isArray() && key.isDouble())
            item = item.toArray().at(key.toInteger(-1));
        else if (item.isObject() && key.isString())
            item = item.toObject().value(key.toString());
        else
            return std::nullopt;
    }
    if (!item.isString()) return std::nullopt;
    return item.toString();
}

void EditorBridge::answer(PendingCall& call, std::optional<Reply> reply) {
    if (call.replyCompletion) {
        call.replyCompletion(std::move(reply));
    } else if (call.completion) {
        call.completion(reply ? Result(std::move(reply->value)) : std::nullopt);
    }
}

void EditorBridge::logFailure(const QString& name, const QString& error) const {
    if (pageSpec_.failurePrefix.isEmpty())
        logMessage(QStringLiteral("Editor call ") + name + QStringLiteral(" failed: ") + error);
    else
        logMessage(pageSpec_.failurePrefix + error);
}

void EditorBridge::send(PendingCall call) {
    const int callId = nextCallId_++;
    if (gaveUp_ || !host_) {
        inFlight_.emplace(callId, std::move(call));
        QTimer::singleShot(0, this, [this, callId] {
            finish(callId, std::nullopt, QStringLiteral("the web content process terminated"));
        });
        return;
    }
    QJsonObject named;
    QJsonArray bulk;
    const BulkWays ways{bulk_.data(), bulk_ ? sender_ : nullptr};
    for (qsizetype i = 0; i < call.args.size(); ++i) {
        const QString key = QStringLiteral("a") + QString::number(i);
        QJsonArray path{key};
        named.insert(key, takeBulk(call.args.at(i), path, bulk, ways, call.texts));
    }
    const QString name = call.name;
    const int count = int(call.args.size());
    inFlight_.emplace(callId, std::move(call));
    Q_EMIT host_->call(callId, name, count, named, bulk);
}

std::optional<EditorBridge::PendingCall> EditorBridge::takeInFlight(int callId) {
    auto it = inFlight_.find(callId);
    if (it == inFlight_.end())
        return std::nullopt;
    PendingCall call = std::move(it->second);
    inFlight_.erase(it);
    // Texts a failed call never fetched are not wanted by anyone now.
    if (inFlight_.empty() && bulk_)
        bulk_->clear();
    if (inFlight_.empty() && sender_)
        sender_->clear();
    return call;
}

void EditorBridge::finish(int callId, Result result, const QString& error) {
    std::optional<PendingCall> taken = takeInFlight(callId);
    if (!taken)
        return;
    PendingCall& call = *taken;
    if (!error.isNull()) {
        logFailure(call.name, error);
        result.reset();
    } else if (result && (result->isNull() || result->isUndefined())) {
        result.reset();
    }
    answer(call, result ? std::optional<Reply>(Reply{std::move(*result), {}}) : std::nullopt);
}

void EditorBridge::finishWithTexts(int callId, Reply reply) {
    std::optional<PendingCall> taken = takeInFlight(callId);
    if (taken)
        answer(*taken, std::move(reply));
}

// A large text of a result, on its way from the page in pieces.
struct EditorBridge::BulkResult {
    struct Text {
        QJsonArray path;
        QString token;
        qsizetype length = 0;  // in UTF-16 code units, as the page counted
        QString received;
        bool triedSocket = false;
    };
    QJsonValue value;
    std::vector<Text> texts;
    size_t next = 0;
};

void EditorBridge::collectBulk(int callId, const QJsonValue& value, const QJsonArray& bulk) {
    if (!inFlight_.count(callId))
        return;
    auto collected = std::make_shared<BulkResult>();
    collected->value = value;
    for (const QJsonValue& entry : bulk) {
        BulkResult::Text text;
        text.token = entry[QStringLiteral("token")].toString();
        const QJsonValue length = entry[QStringLiteral("length")];
        const double units = length.toDouble(-1);
        if (!isToken(text.token) || !entry[QStringLiteral("path")].isArray() || !length.isDouble() || units < 0 ||
            units != std::floor(units) || units > double(std::numeric_limits<qsizetype>::max() / 2)) {
            finish(callId, std::nullopt, QStringLiteral("malformed reply"));
            return;
        }
        text.path = entry[QStringLiteral("path")].toArray();
        text.length = qsizetype(units);
        collected->texts.push_back(std::move(text));
    }
    takeNextPiece(callId, std::move(collected));
}

void EditorBridge::takeNextPiece(int callId, std::shared_ptr<BulkResult> collected) {
    // The call was answered meanwhile (the page went away or loaded again).
    if (!inFlight_.count(callId))
        return;
    while (collected->next < collected->texts.size()) {
        BulkResult::Text& text = collected->texts[collected->next];
        if (text.received.size() < text.length)
            break;
        ++collected->next;
    }
    if (collected->next == collected->texts.size()) {
        const bool aside = bool(inFlight_.at(callId).replyCompletion);
        Reply reply{collected->value, {}};
        for (BulkResult::Text& text : collected->texts) {
            // Every path must lead to a place the page left empty for its text.
            if (!placeAt(reply.value, text.path, 0, aside ? QJsonValue() : QJsonValue(text.received))) {
                finish(callId, std::nullopt, QStringLiteral("a large result got lost on its way"));
                return;
            }
            if (aside)
                reply.texts.emplace_back(text.path, std::move(text.received));
            text.received = QString();
        }
        if (aside)
            finishWithTexts(callId, std::move(reply));
        else
            finish(callId, std::move(reply.value), QString());
        return;
    }
    if (!page_) {
        finish(callId, std::nullopt, QStringLiteral("the editor page is gone"));
        return;
    }
    BulkResult::Text& text = collected->texts[collected->next];
    if (!text.triedSocket && text.received.isEmpty()) {
        text.triedSocket = true;
        if (receiveNextText(callId, collected))
            return;
    }
    if (text.received.isNull())
        reserveLarge(text.received, text.length);
    // The token was checked to be plain hex, so it is safe inside the script.
    const QString script = QStringLiteral("window.qwedTakePiece(\"%1\", %2, %3)")
                               .arg(text.token)
                               .arg(text.received.size())
                               .arg(bulkPieceUnits);
    QPointer<EditorBridge> self(this);
    page_->runJavaScript(script, [self, callId, collected](const QVariant& result) {
        if (!self || !self->inFlight_.count(callId))
            return;
        BulkResult::Text& text = collected->texts[collected->next];
        // Each piece brings something, and never more than the page announced.
        if (result.typeId() != QMetaType::QByteArray ||
            !BulkTextReceiver::appendFrame(text.received, result.toByteArray(), text.length)) {
            self->finish(callId, std::nullopt, QStringLiteral("a large result got lost on its way"));
            return;
        }
        self->takeNextPiece(callId, collected);
    });
}

bool EditorBridge::receiveNextText(int callId, std::shared_ptr<BulkResult> collected) {
    if (!receiver_ || qEnvironmentVariableIsSet("QWED_EDITOR_NO_SOCKET"))
        return false;
    QPointer<EditorBridge> self(this);
    const std::optional<QUrl> address =
        receiver_->open(collected->texts[collected->next].length,
                        [self, callId, collected](BulkTextReceiver::Outcome outcome, QString received) {
                            if (!self || !self->inFlight_.count(callId))
                                return;
                            switch (outcome) {
                            case BulkTextReceiver::Outcome::Received:
                                collected->texts[collected->next].received = std::move(received);
                                self->takeNextPiece(callId, collected);
                                return;
                            case BulkTextReceiver::Outcome::NeverConnected:
                            case BulkTextReceiver::Outcome::Broken:
                                // Asked the slow way: the page still holds a text nobody came
                                // for; one whose connection broke it has let go of, and says
                                // so, or it is gone, and the call is answered with no value
                                // once the bridge knows (calls after that go to the new page).
                                self->takeNextPiece(callId, collected);
                                return;
                            }
                        });
    if (!address)
        return false;
    // Both the token and the address are plain hex, digits and punctuation, so safe inside the script.
    const QString script = QStringLiteral("window.qwedSendText(\"%1\", \"%2\")")
                               .arg(collected->texts[collected->next].token, address->toString(QUrl::FullyEncoded));
    page_->runJavaScript(script, [self, callId, collected, address](const QVariant& started) {
        if (!self || (started.typeId() == QMetaType::Bool && started.toBool()))
            return;
        self->receiver_->cancel(*address);
        if (!self->inFlight_.count(callId))
            return;
        // The page could not open a socket but still holds the text.
        if (started.typeId() == QMetaType::Bool) {
            self->takeNextPiece(callId, collected);
            return;
        }
        // The page has no such text (or is gone): nothing will come.
        self->finish(callId, std::nullopt, QStringLiteral("a large result got lost on its way"));
    });
    return true;
}

void EditorBridge::failAllInFlight(const QString& error) {
    std::vector<int> ids;
    for (const auto& entry : inFlight_)
        ids.push_back(entry.first);
    for (int callId : ids)
        finish(callId, std::nullopt, error);
}

void EditorBridge::failQueued(const QString& error) {
    std::deque<PendingCall> taken;
    taken.swap(queue_);
    for (auto& call : taken) {
        logFailure(call.name, error);
        answer(call, std::nullopt);
    }
}

void EditorBridge::pageLost(const QString& reason) {
    if (closing_ || gaveUp_)
        return;
    ready_ = false;
    lost_ = true;
    readyTimer_->stop();
    if (bulk_)
        bulk_->clear();
    if (sender_)
        sender_->clear();
    receiver_->clear();
    // Whatever was asked of the lost page is answered now: a caller such as the
    // quit sequence must not wait for a page that is gone.
    failAllInFlight(reason);
    failQueued(reason);
    if (readySince_.isValid() && readySince_.elapsed() >= healthyPageMs)
        restarts_ = 0;
    readySince_.invalidate();
    if (restarts_ >= maxRestarts) {
        gaveUp_ = true;
        logMessage(QStringLiteral("The editor page could not be brought back: ") + reason);
        Q_EMIT gaveUp();
        return;
    }
    ++restarts_;
    // From the event loop: the engine is still inside its own notification.
    QTimer::singleShot(0, this, [this] {
        if (!closing_ && lost_ && view_) loadPage();
    });
}

QCoro::Task<void> EditorBridge::showContextMenu(QPoint pos) {
    QPointer<EditorBridge> self(this);
    auto menu = std::make_unique<QMenu>();
    QPointer<QMenu> guard(menu.get());
    if (contextMenuItems) {
        const double zoom = page_->zoomFactor() > 0 ? page_->zoomFactor() : 1.0;
        co_await contextMenuItems(menu.get(), QPointF(pos) / zoom);
        if (!self || !guard || !view_) co_return;
    }
    // Only editing actions: the engine's default menu could reload or
    // navigate the page, which would drop every buffer.
    for (auto action : {QWebEnginePage::Undo, QWebEnginePage::Redo, QWebEnginePage::Cut,
                        QWebEnginePage::Copy, QWebEnginePage::Paste, QWebEnginePage::SelectAll}) {
        if (action == QWebEnginePage::Cut || action == QWebEnginePage::SelectAll)
            menu->addSeparator();
        menu->addAction(page_->action(action));
    }
    Q_EMIT contextMenuShown(menu.get());
    menu->exec(view_->mapToGlobal(pos));
}

void EditorBridge::receiveMessage(const QJsonValue& body) {
    if (!body.isObject())
        return;
    const QJsonObject message = body.toObject();
    const QJsonValue type = message.value(QStringLiteral("type"));
    if (!type.isString())
        return;
    const QString kind = type.toString();
    if (kind == QLatin1String("ready")) {
        // Again from the same page (or after giving up) only flushes the queue.
        const bool starting = !ready_ && !gaveUp_;
        const bool first = starting && !everReady_;
        const bool restarted = starting && lost_;
        std::deque<PendingCall> taken;
        taken.swap(queue_);
        if (starting) {
            everReady_ = true;
            lost_ = false;
            readyTimer_->stop();
            ready_ = true;
            readySince_.start();
        }
        if (restarted) {
            // The new page knows nothing yet; it gets the look before anything else.
            appearanceSent_ = false;
            applyAppearance();
            Q_EMIT pageRestarted();
        }
        for (auto& call : taken)
            send(std::move(call));
        QPointer<EditorBridge> self(this);
        if (first)
            Q_EMIT becameReady();
        if (self)
            Q_EMIT readyReported();
    } else if (kind == QLatin1String("cursor")) {
        const auto id = intValue(message.value(QStringLiteral("id")));
        if (!id || !onCursor)
            return;
        auto field = [&](const char* key, int fallback) {
            return intValue(message.value(QLatin1String(key))).value_or(fallback);
        };
        CursorInfo info;
        info.line = field("line", 1);
        info.column = field("column", 1);
        info.selected = field("selected", 0);
        info.ranges = field("ranges", 1);
        info.lines = field("lines", 1);
        onCursor(*id, info);
    } else if (kind == QLatin1String("dirty")) {
        const auto id = intValue(message.value(QStringLiteral("id")));
        const QJsonValue dirty = message.value(QStringLiteral("dirty"));
        if (!id || !dirty.isBool())
            return;
        if (onDirty)
            onDirty(*id, dirty.toBool());
    } else if (kind == QLatin1String("edits") || kind == QLatin1String("journalClean")) {
        const auto id = intValue(message.value(QStringLiteral("id")));
        if (id && onJournal)
            onJournal(*id, kind == QLatin1String("journalClean"), message);
    } else if (kind == QLatin1String("spelling")) {
        if (onSpelling)
            onSpelling(message);
    } else if (kind == QLatin1String("textInset")) {
        const QJsonValue x = message.value(QStringLiteral("x"));
        if (!x.isDouble() || !std::isfinite(x.toDouble()))
            return;
        if (onTextInset)
            onTextInset(x.toDouble());
    }
}

bool EditorBridge::acceptNavigation(const QUrl& url) {
    if (url.isEmpty() || !url.isValid())
        return false;
    if (expectingLoad_ && standardized(url) == standardized(editorURL_)) {
        expectingLoad_ = false;
        return true;
    }
    if (url.isLocalFile()) {
        // Later, from the event loop: opening a file may ask the user, and that
        // must not happen inside the engine's policy callback.
        QTimer::singleShot(0, this, [this, url] {
            if (onOpenFile)
                onOpenFile(url);
        });
    }
    return false;
}

void EditorBridge::applyAppearance() {
    if (!view_)
        return;
    const QPalette palette = view_->palette();
    const QColor base = palette.color(QPalette::Base);
    page_->setBackgroundColor(base);
    const bool dark = base.lightness() < 128;
    // The page's panels (find, go to line) take the window's font and colours.
    const QFont font = view_->font();
    QJsonObject chrome{{QStringLiteral("font"), QFontInfo(font).family()},
                       {QStringLiteral("fontSize"), QFontInfo(font).pixelSize()}};
    for (auto [key, role] : {std::pair{"window", QPalette::Window}, {"windowText", QPalette::WindowText},
                             {"base", QPalette::Base}, {"text", QPalette::Text}, {"button", QPalette::Button},
                             {"buttonText", QPalette::ButtonText}, {"highlight", QPalette::Highlight},
                             {"mid", QPalette::Mid}})
        chrome.insert(QLatin1String(key), palette.color(role).name());
    if (dark == darkSent_ && chrome == chromeSent_ && appearanceSent_)
        return;
    appearanceSent_ = true;
    darkSent_ = dark;
    chromeSent_ = chrome;
    perform(QStringLiteral("setAppearance"), QJsonArray{dark, chrome});
}

void EditorBridge::zoomSteps(double& gathered, double amount, double step) {
    gathered += amount;
    while (std::abs(gathered) >= step) {
        const int direction = gathered > 0 ? 1 : -1;
        gathered -= direction * step;
        if (onZoom) onZoom(direction);
    }
}

bool EditorBridge::zoomGesture(QEvent* event) {
    if (event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (!(wheel->modifiers() & Qt::ControlModifier))
            return false;
        zoomSteps(wheelDelta_, wheel->angleDelta().y(), wheelStep);
        return true;
    }
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() != Qt::ZoomNativeGesture)
            return false;
        zoomSteps(pinch_, gesture->value(), pinchStep);
        return true;
    }
    return false;
}

bool EditorBridge::eventFilter(QObject* watched, QEvent* event) {
    const bool isView = !view_.isNull() && watched == viewObject_;
    if (isView && (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange ||
                   event->type() == QEvent::FontChange || event->type() == QEvent::ApplicationFontChange))
        applyAppearance();
    // The engine's own widget inside the view gets the wheel first.
    if (isView && event->type() == QEvent::ChildAdded) {
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
            child->installEventFilter(this);
    }
    if (watched->isWidgetType() && zoomGesture(event))
        return true;
    // A key the window binds runs the window's command, never the page's or
    // the platform's editing binding of the same key (on X11 Qt reads Ctrl+K
    // as "delete to the end of the line", Ctrl+E as "end of line", and the
    // engine claims those and the clipboard keys before any shortcut sees
    // them). Refusing the claim lets the window's shortcut run; a key press
    // that still arrives (its item is disabled just now) does nothing in the
    // page either. Every other key keeps its meaning in the page.
    if (watched->isWidgetType() &&
        (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) &&
        windowBindsKey(view_, static_cast<QKeyEvent*>(event))) {
        event->setAccepted(event->type() == QEvent::KeyPress);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace qwed
