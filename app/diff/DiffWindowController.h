#pragma once
// One comparison window: the diff page in a window of its own, handed the two
// texts it compares. A comparison is a snapshot: the texts were taken when it
// was asked for, and later edits of the documents never reach it.
//
// The page is hosted by an EditorBridge of its own, so it gets what the
// editor page gets: arguments as data (large texts as raw bytes), its own
// address as the only one it may load, and nothing from the network. Each
// "ready" it posts (also from a page brought back after its process died)
// is answered with qwedDiff.show and the same six values; a failing show is
// only logged ("Diff view failed: " + error).
//
// The window keeps its frame under "Differences". Closing it (its close
// button, Ctrl+W, closeDocument) calls onClose; whoever keeps the controller
// then lets it go.
#include <QJsonArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QWidget;
class QWebEngineView;

namespace qwed {

class EditorBridge;

class DiffWindowController : public QObject {
    Q_OBJECT
public:
    // The six values the page's show takes, in its order.
    struct Comparison {
        QString oldText;
        QString newText;
        QString oldTitle;
        QString newTitle;
        QString language;  // a language id; "text" when the two differ
        double fontSize = 13;
    };

    DiffWindowController(const QString& resources, const Comparison& comparison, QObject* parent = nullptr);
    // A window whose page starts loading now, while the texts are still being
    // fetched; the page gets them with setComparison. The titles name the window.
    DiffWindowController(const QString& resources, const QString& oldTitle, const QString& newTitle,
                         QObject* parent = nullptr);
    ~DiffWindowController() override;

    // Called when the window is about to close, with this controller.
    std::function<void(DiffWindowController*)> onClose;

    QWidget* window() const;
    QWebEngineView* webView() const;
    EditorBridge& bridge() const { return *bridge_; }
    QUrl page() const;
    // What the page is shown; none while the texts are still being fetched.
    const std::optional<Comparison>& comparison() const { return comparison_; }
    // Hands the page the comparison, now if it is ready, else at its "ready".
    void setComparison(const Comparison& comparison);

    void showWindow();
    // Closes the window as its close button does.
    void closeDocument();

    // "Differences: " + old title + " ↔ " + new title.
    static QString windowTitle(const QString& oldTitle, const QString& newTitle);

Q_SIGNALS:
    // The page finished showing the comparison (after each show).
    void shown();

private:
    void sendPayload();
    void windowClosing();

    std::unique_ptr<EditorBridge> bridge_;
    QPointer<QWidget> window_;
    std::optional<Comparison> comparison_;
    bool closing_ = false;
};

}  // namespace qwed
