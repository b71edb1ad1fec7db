#pragma once
// With QWED_LAUNCH_TIMING set in the environment, the editor prints one line
// to standard error once launching is over and the current document is shown
// and takes typing:
//   quillwen launch: editable after 812 ms (page ready after 640 ms, 3 documents)
// and, on a second line, the moments of its steps (see mark()):
//   quillwen launch steps: application 90, window 210, page loading 215, ...
// Times count from the start of the process. Launch benchmarks read the lines.

namespace qwed {

class EditorBridge;
class MainWindowController;

namespace LaunchTiming {

bool wanted();
// Notes when the page first reports it is ready. Does nothing unless wanted().
void watch(MainWindowController* controller);
// Asks the page about the document right after it was told to show it (the
// page runs calls in order, so the answer means it is on screen and takes
// typing). Call it right after that "show", before other calls queue behind.
// Does nothing unless wanted().
void probeShown(EditorBridge* bridge, int documentId);
// Called once the window is shown: prints the line as soon as the page has
// shown the current document (probing it now unless probed already). Does
// nothing unless wanted().
void reportWhenEditable(MainWindowController* controller);
// Milliseconds since the process started.
double sinceStart();
// Notes that a step of launching was reached now (the first time only for
// each step). Does nothing unless wanted().
void mark(const char* step);

}  // namespace LaunchTiming
}  // namespace qwed
