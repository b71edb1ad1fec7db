#include "shell/DesktopSessionEnd.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <memory>

namespace qwed {

DesktopSessionEnd::DesktopSessionEnd(QObject* parent) : QObject(parent) {
    if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
}

void DesktopSessionEnd::saveNow(int limitMs) {
    if (!saveSession) return;
    // The manager is answered when this returns, so this is the one place
    // that waits in a nested loop: the write's own steps (the page's
    // answers, the writer's thread) still need the events to come.
    struct State {
        QEventLoop loop;
        bool done = false;
    };
    auto state = std::make_shared<State>();
    [](std::function<QCoro::Task<void>()> save, std::shared_ptr<State> state) -> QCoro::Task<void> {
        co_await save();
        state->done = true;
        state->loop.quit();
    }(saveSession, state);
    if (state->done) return;
    QTimer::singleShot(limitMs, &state->loop, &QEventLoop::quit);
    state->loop.exec();
}

bool DesktopSessionEnd::eventFilter(QObject* watched, QEvent* event) {
    // The editor itself ends with QCoreApplication::exit(), never with a
    // Quit event: one that arrives comes from outside.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit && end) {
        event->ignore();
        end();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace qwed
