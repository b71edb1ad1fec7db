#pragma once
// Writes a crash or a kill interrupted, finished at the next launch: every
// file write keeps a record in the session folder while it runs (FileIO.h),
// and the launch removes what those left behind and gives a hard-linked file
// whose in-place rewrite was cut short its old bytes back. A text that was
// being saved then is still in the session when it was unsaved, and comes
// back as an unsaved change.
namespace qwed::InterruptedWrites {

// Points FileIO's records at the session folder and repairs what earlier
// runs left; then every write of this run keeps its record there too.
void repairAndRecord();
// Writes stop keeping records (the session folder is going away, in tests).
void stopRecording();

}  // namespace qwed::InterruptedWrites
