#pragma once
// SIGTERM and SIGHUP (logout and shutdown on many desktops, a closed terminal,
// `kill`) end the editor in order instead of on the spot, so the typing of the
// last seconds is saved with the session first.
//
// The signal handler does only what is safe inside a handler: it writes the
// signal's number to a pipe. The event loop reads it and calls onSignal, which
// runs like any other event handler. Only one instance may be installed per
// process; the handlers are put back as they were when it goes.
#include <QObject>
#include <functional>

class QSocketNotifier;

namespace qwed {

class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

    // False when the pipe or the handlers could not be set up (then the
    // signals keep their default effect).
    bool install();

    std::function<void(int signalNumber)> onSignal;

private:
    QSocketNotifier* notifier_ = nullptr;
    bool installed_ = false;
};

}  // namespace qwed
