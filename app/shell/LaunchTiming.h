#pragma once
// With QWED_LAUNCH_TIMING set in the environment, the editor prints one line
// to standard error once launching is over and the current document is shown
// and takes typing:
//   quillwen launch: editable after 812 ms (page ready after 640 ms, 3 documents)
// Times count from the start of the process. Launch benchmarks read the line.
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

}  // namespace LaunchTiming
}  // namespace qwed
