/*
 * Carries SIGTERM and SIGHUP from the signal handler into the event loop through a pipe. install()
 * makes the pipe, swaps the handlers and starts a notifier that passes each byte to onSignal; the
 * destructor undoes this. The pipe and the previous handlers are shared by the whole process.
 */
#include "shell/QuitSignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace qwed {

namespace {

int pipeEnds[2] = {-1, -1};
struct sigaction previousTerm {};
struct sigaction previousHup {};

void handler(int number) {
    // write() may change errno while the interrupted code is about to read it.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    // A full pipe means a signal is already waiting to be handled.
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
    errno = savedErrno;
}

}  // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {}

QuitSignals::~QuitSignals() {
    // Handlers go back first, so no signal writes to a closed pipe; the notifier goes before its
    // descriptor is closed.
    if (!installed_) return;
    ::sigaction(SIGTERM, &previousTerm, nullptr);
    ::sigaction(SIGHUP, &previousHup, nullptr);
    delete notifier_;
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

bool QuitSignals::install() {
    if (installed_ || pipeEnds[0] >= 0) return installed_;
    // Non-blocking at both ends: the handler cannot hang on a full pipe, and the read loop stops
    // at an empty one.
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGTERM, &action, &previousTerm) != 0 || ::sigaction(SIGHUP, &action, &previousHup) != 0) {
        ::sigaction(SIGTERM, &previousTerm, nullptr);
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        pipeEnds[0] = pipeEnds[1] = -1;
        return false;
    }
    installed_ = true;
    notifier_ = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        while (::read(pipeEnds[0], &byte, 1) == 1)
            if (onSignal) onSignal(byte);
    });
    return true;
}

}  // namespace qwed
