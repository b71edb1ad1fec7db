/*
 * Writes a window's geometry to QSettings as its events arrive, and applies it again when restore
 * is called.
 */
#include "common/SavedFrame.h"

#include <QEvent>
#include <QSettings>
#include <QWidget>

namespace qwed {

SavedFrame::SavedFrame(QWidget* window, QString name) : QObject(window), window_(window), name_(std::move(name)) {
    window->installEventFilter(this);
}

bool SavedFrame::restore() {
    const QByteArray frame = QSettings().value(name_).toByteArray();
    return !frame.isEmpty() && window_->restoreGeometry(frame);
}

void SavedFrame::save() const {
    QSettings().setValue(name_, window_->saveGeometry());
}

bool SavedFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            // Moves and resizes before the window is shown, as while it is being set up, must not
            // overwrite the stored frame.
            if (window_->isVisible()) save();
            break;
        case QEvent::Close:
        case QEvent::Hide:
            save();
            break;
        default:
            break;
        }
    }
    // The base filter returns false, so the window still handles each event itself.
    return QObject::eventFilter(watched, event);
}

}  // namespace qwed
