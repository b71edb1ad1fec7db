#pragma once

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <coroutine>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "bridge/CursorInfo.h"

class QMenu;
class QTimer;
class QWebEngineView;

namespace qwed {

class BulkTextHandler;
class BulkTextReceiver;
class BulkTextSender;
class EditorHost;
class EditorWebPage;

// The only channel to the editor page. Owns the web view that shows it; all
// documents share one bridge, and the page keeps one buffer per document id.
// The diff page is hosted the same way, by a bridge of its own (see Page).
//
// Calls made before the page reports "ready" are queued and run in order once
// it does. Arguments travel as JSON data (never as script text), and a page
// function returning a promise answers with the promise's value. A failed call
// is logged and answers with no value.
//
// Nobody waits forever: when the page is lost (its render process dies, it
// fails to load, or it never reports "ready"), every call queued or running
// answers with no value at once. The bridge then loads the page again, a few
// times at most per run; calls made meanwhile queue for the new page, and
// pageRestarted() lets the window rebuild its buffers before they run. Once it
// gives up, every call answers with no value.
//
// The page loads only when the bridge loads it: navigating to its address
// later (a link to it) would drop every buffer, so that is refused like any
// other navigation. Ctrl+wheel and pinch never zoom the page itself; they are
// handed to onZoom, so the application's zoom and its settings follow. A key
// that the view's window binds (a menu key) runs the window's command even
// while the page has the focus; every other key is the page's.
class EditorBridge : public QObject {
    Q_OBJECT

public:
    using Result = std::optional<QJsonValue>;
    using Completion = std::function<void(Result)>;

    // A result whose large strings are kept beside its JSON value instead of
    // inside it: a string of tens of megabytes put into a QJsonValue is
    // converted and copied (and again when it is taken out), which costs the
    // window hundreds of milliseconds for every large text.
    struct Reply {
        QJsonValue value;  // null where a large string was taken out
        std::vector<std::pair<QJsonArray, QString>> texts;  // each large string by its path in `value`

        // The string at `path` (object keys and array indices), handed over
        // without a copy when it is one of the large ones; no value where there
        // is no string. A large string can be taken once.
        std::optional<QString> takeString(const QJsonArray& path = {});
    };
    using ReplyCompletion = std::function<void(std::optional<Reply>)>;

    // Which page of the resources folder a bridge hosts. Every page gets the
    // same treatment: calls by name on its global object, large texts as raw
    // bytes, only its own address may load, nothing from the network.
    struct Page {
        QString file = QStringLiteral("editor.html");
        // The web channel object the page talks to.
        QString hostName = QStringLiteral("qwedHost");
        // What a failed call logs before the error; empty: "Editor call " + name + " failed: ".
        QString failurePrefix;
    };

    // `resources` is the folder holding "editor.html" and its script and style.
    explicit EditorBridge(const QString& resources, QObject* parent = nullptr);
    EditorBridge(const QString& resources, Page page, QObject* parent = nullptr);
    ~EditorBridge() override;

    // The folder "editor" next to the running executable, where the build and
    // the installation put the page.
    static QString bundledResources();

    // Lets large texts reach the page as raw bytes instead of inside a JSON
    // message. Must be called before the QApplication is created; without it
    // everything still works, only opening large files is slower.
    static void registerUrlScheme();

    // The view showing the page. The bridge owns it until a layout reparents
    // it; then the parent widget owns it.
    QWebEngineView* webView() const;
    QUrl editorURL() const;
    // True while the page takes calls at once; false before the first
    // "ready", while a lost page is loading again, and after giving up.
    bool isReady() const { return ready_; }
    // True once the bridge stopped bringing a lost page back.
    bool hasGivenUp() const { return gaveUp_; }

    // Calls qwed.<name>(a0, a1, ...) in the page. The completion (optional) gets
    // the result; a null or undefined result, or a failure, gives no value.
    // The completion always runs later from the event loop, never inside
    // perform itself.
    void perform(const QString& name, const QJsonArray& args = {}, Completion completion = {});

    // The awaitable form of perform: co_await bridge.request("text", id).
    // Each argument must convert to QJsonValue (numbers, bool, QString,
    // QJsonArray, QJsonObject, QJsonValue).
    template <typename... Args>
    QCoro::Task<Result> request(QString name, Args&&... args) {
        return requestWith(std::move(name), QJsonArray{QJsonValue(std::forward<Args>(args))...});
    }
    QCoro::Task<Result> requestWith(QString name, QJsonArray args);

    // Stands for a long text among the arguments of the next perform or
    // request (anywhere in them, also inside lists and objects) without
    // copying it into the JSON: for tens of megabytes that copy and the one
    // back out of it cost more than the whole way into the page. Short texts
    // come back as plain JSON strings. Give it to the call right away: the
    // text is held until that call takes it.
    QJsonValue largeText(const QString& text);

    // As perform and request, with the result's large strings kept aside.
    void performForReply(const QString& name, const QJsonArray& args, ReplyCompletion completion);
    template <typename... Args>
    QCoro::Task<std::optional<Reply>> requestReply(QString name, Args&&... args) {
        return requestReplyWith(std::move(name), QJsonArray{QJsonValue(std::forward<Args>(args))...});
    }
    QCoro::Task<std::optional<Reply>> requestReplyWith(QString name, QJsonArray args);
    // For calls that answer with one string (a document's text): no value for
    // anything else.
    template <typename... Args>
    QCoro::Task<std::optional<QString>> requestText(QString name, Args&&... args) {
        return requestTextWith(std::move(name), QJsonArray{QJsonValue(std::forward<Args>(args))...});
    }
    QCoro::Task<std::optional<QString>> requestTextWith(QString name, QJsonArray args);

    // Set by the window; all start unset.
    std::function<void(int id, const CursorInfo& info)> onCursor;
    std::function<void(int id, bool dirty)> onDirty;
    std::function<void(double inset)> onTextInset;
    // The page's journal messages (editor/src/journal.js): a batch of edits
    // ("edits"), or `clean` for "journalClean"; the message as the page sent it.
    std::function<void(int id, bool clean, const QJsonObject& message)> onJournal;
    std::function<void(const QUrl& fileUrl)> onOpenFile;
    // +1 to zoom in one step, -1 to zoom out (Ctrl+wheel, pinch).
    std::function<void(int steps)> onZoom;
    // The page's "spelling" messages: words it shows and has no verdict for.
    std::function<void(const QJsonObject& message)> onSpelling;
    // Items put at the top of the page's context menu for the point clicked
    // (in the page's CSS pixels); the menu opens once they are in.
    std::function<QCoro::Task<bool>(QMenu* menu, QPointF point)> contextMenuItems;

    // The editor is going away: every pending call answers with no value now,
    // and so does every later one. Whoever owns the bridge calls this while
    // everything its callers use is still there (the destructor does it too).
    void close();
    // The page's context menu at a point of the view, as a right click opens it.
    QCoro::Task<void> showContextMenu(QPoint pos);

    // Decodes one message the page posted; malformed messages are dropped.
    void receiveMessage(const QJsonValue& body);
    // The navigation policy: only the page itself may load; a file URL is
    // handed to onOpenFile instead; everything else is refused.
    bool acceptNavigation(const QUrl& url);

Q_SIGNALS:
    // Emitted once, when the page first reports "ready".
    void becameReady();
    // Every "ready" the page posts, after the calls queued until then went out.
    void readyReported();
    // A page that replaces a lost one reported "ready": it holds no buffers.
    // Calls made from here run before the calls queued while it loaded.
    void pageRestarted();
    // The page was lost once too often: no new page will come.
    void gaveUp();
    // The page's context menu, filled, just before it opens (tests answer it).
    void contextMenuShown(QMenu* menu);

private:
    struct PendingCall {
        QString name;
        QJsonArray args;
        Completion completion;
        // The texts its largeText() placeholders stand for, by number.
        std::map<qint64, QString> texts;
        ReplyCompletion replyCompletion;  // instead of `completion`: large strings kept aside
    };
    static void answer(PendingCall& call, std::optional<Reply> reply);

    // Moves the texts the call's placeholders stand for from held_ into it.
    void claimHeld(const QJsonValue& value, PendingCall& call);

    void logFailure(const QString& name, const QString& error) const;
    // Sends the call now, or queues it until the page is ready.
    void dispatch(PendingCall call);
    void send(PendingCall call);
    // Takes the call out of those running; none when it was answered already.
    std::optional<PendingCall> takeInFlight(int callId);
    void finish(int callId, Result result, const QString& error);
    void finishWithTexts(int callId, Reply reply);
    struct BulkResult;
    void collectBulk(int callId, const QJsonValue& value, const QJsonArray& bulk);
    void takeNextPiece(int callId, std::shared_ptr<BulkResult> collected);
    // Takes the next text whole over a one-time socket; false when that cannot start.
    bool receiveNextText(int callId, std::shared_ptr<BulkResult> collected);
    void failAllInFlight(const QString& error);
    void failQueued(const QString& error);
    void loadPage();
    void supplyChannelLibrary();
    void pageLost(const QString& reason);
    void applyAppearance();
    bool zoomGesture(QEvent* event);
    // Adds `amount` to what a gesture gathered and zooms a step per `step`.
    void zoomSteps(double& gathered, double amount, double step);
    bool eventFilter(QObject* watched, QEvent* event) override;

    QPointer<QWebEngineView> view_;
    // The same view as a plain object: the event filter sees it (and its children) while
    // QWidget's destructor runs, when reading view_ would cast a half-destroyed object.
    QObject* viewObject_ = nullptr;
    QPointer<EditorWebPage> page_;  // owned by view_
    QPointer<EditorHost> host_;     // owned by the page's channel
    QPointer<BulkTextHandler> bulk_;  // owned by the page's profile
    BulkTextReceiver* receiver_ = nullptr;
    BulkTextSender* sender_ = nullptr;  // none when sockets are turned off
    Page pageSpec_;
    QUrl editorURL_;
    bool ready_ = false;
    bool everReady_ = false;
    bool lost_ = false;     // the page went away; a new one is on its way
    bool gaveUp_ = false;   // no new page will come
    bool expectingLoad_ = false;  // the next navigation to the page is ours
    bool loading_ = false;
    int restarts_ = 0;
    QElapsedTimer readySince_;  // how long the current page has been up
    QTimer* readyTimer_ = nullptr;
    double wheelDelta_ = 0;
    double pinch_ = 0;
    bool closing_ = false;
    bool appearanceSent_ = false;
    bool darkSent_ = false;
    QJsonObject chromeSent_;
    std::deque<PendingCall> queue_;
    int nextCallId_ = 1;
    std::map<int, PendingCall> inFlight_;
    std::map<qint64, QString> held_;
    qint64 nextHeld_ = 1;

    friend class EditorHost;
};

}  // namespace qwed
