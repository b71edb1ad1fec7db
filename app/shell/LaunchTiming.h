#pragma once
// With QWED_LAUNCH_TIMING set in the environment, the editor prints one line
// to standard error once launching is over and the current document is shown
// and takes typing:
//   quillwen launch: editable after 812 ms (page ready after 640 ms, 3 documents)
// and, on a second line, the moments of its steps (see mark()):
//   quillwen launch steps: application 90, window 210, page loading 215, ...
// Times count from the start of the process. Launch benchmarks read the lines.
#include <QCoro/QCoroTask>

namespace qwed {

class MainWindowController;

namespace LaunchTiming {

bool wanted();
// Notes when the page first reports it is ready. Does nothing unless wanted().
void watch(MainWindowController* controller);
// Waits until the page has shown the current document (the page runs calls in
// order, so an answer to a call made after "show" means it is on screen), then
// prints the line. Does nothing unless wanted().
QCoro::Task<void> reportWhenEditable(MainWindowController* controller);
// Milliseconds since the process started.
double sinceStart();
// Notes that a step of launching was reached now (the first time only for
// each step). Does nothing unless wanted().
void mark(const char* step);

}  // namespace LaunchTiming
}  // namespace qwed
