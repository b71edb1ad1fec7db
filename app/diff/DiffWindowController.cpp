#include "diff/DiffWindowController.h"

#include "common/SavedFrame.h"
#include "bridge/EditorBridge.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <QWidget>

namespace qwed {

namespace {

constexpr int contentWidth = 1200;
constexpr int contentHeight = 760;
const char* const frameName = "Differences";

// Keeps its frame under "Differences", so the next comparison opens where
// the last one was.
class DiffWindow : public QWidget {
public:
    std::function<void()> onClosing;

protected:
    void closeEvent(QCloseEvent* event) override {
        QWidget::closeEvent(event);
        if (event->isAccepted() && onClosing) onClosing();
    }
};

}  // namespace

DiffWindowController::DiffWindowController(const QString& resources, const Comparison& comparison, QObject* parent)
    : DiffWindowController(resources, comparison.oldTitle, comparison.newTitle, parent) {
    setComparison(comparison);
}

DiffWindowController::DiffWindowController(const QString& resources, const QString& oldTitle,
                                           const QString& newTitle, QObject* parent)
    : QObject(parent) {
    bridge_ = std::make_unique<EditorBridge>(
        resources, EditorBridge::Page{QStringLiteral("diff.html"), QStringLiteral("qwedDiff"),
                                      QStringLiteral("Diff view failed: ")});
    // Every "ready" gets the comparison again: a page that loaded anew knows nothing.
    connect(bridge_.get(), &EditorBridge::readyReported, this, &DiffWindowController::sendPayload);

    auto* window = new DiffWindow;
    window_ = window;
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setWindowTitle(windowTitle(oldTitle, newTitle));
    window->setMinimumSize(480, 240);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(bridge_->webView());

    // The window has no menu bar of its own, so Close and Close Window are
    // its own keys here.
    auto* close = new QAction(QStringLiteral("Close"), window);
    close->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W)});
    close->setShortcutContext(Qt::WindowShortcut);
    connect(close, &QAction::triggered, this, &DiffWindowController::closeDocument);
    window->addAction(close);

    window->resize(contentWidth, contentHeight);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        window->move(available.center() - window->rect().center());
    }
    (new SavedFrame(window, QLatin1String(frameName)))->restore();

    QPointer<DiffWindowController> self = this;
    window->onClosing = [self] {
        if (self) self->windowClosing();
    };
}

DiffWindowController::~DiffWindowController() {
    bridge_->close();
    // The window owns the web view; it goes before the bridge that drives it.
    delete window_.data();
}

QWidget* DiffWindowController::window() const {
    return window_;
}

QWebEngineView* DiffWindowController::webView() const {
    return bridge_->webView();
}

QUrl DiffWindowController::page() const {
    return bridge_->editorURL();
}

QString DiffWindowController::windowTitle(const QString& oldTitle, const QString& newTitle) {
    return QStringLiteral("Differences: ") + oldTitle + QStringLiteral(" \u2194 ") + newTitle;
}

void DiffWindowController::showWindow() {
    if (!window_) return;
    window_->show();
    window_->raise();
    window_->activateWindow();
    if (webView()) webView()->setFocus();
}

void DiffWindowController::closeDocument() {
    if (window_) window_->close();
}

void DiffWindowController::windowClosing() {
    if (closing_) return;
    closing_ = true;
    if (onClose) onClose(this);
}

void DiffWindowController::setComparison(const Comparison& comparison) {
    comparison_ = comparison;
    if (bridge_->isReady()) sendPayload();
}

void DiffWindowController::sendPayload() {
    if (!comparison_) return;
    const Comparison& c = *comparison_;
    QPointer<DiffWindowController> self = this;
    // Made afresh for every show: a page that says "ready" again takes the
    // texts again, and the texts travel without a copy into the JSON.
    bridge_->perform(QStringLiteral("show"),
                     {bridge_->largeText(c.oldText), bridge_->largeText(c.newText), c.oldTitle, c.newTitle,
                      c.language, c.fontSize},
                     [self](EditorBridge::Result) {
                         if (self) Q_EMIT self->shown();
                     });
}

}  // namespace qwed
