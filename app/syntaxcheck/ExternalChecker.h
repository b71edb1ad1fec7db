#pragma once
// Runs an outside syntax checker (python3, php, node) over a copy of a
// document's text and gives back what it printed.
//
// What it guarantees, on every path:
// - The tool is looked for only in the tool folders, in their order; no
//   search path and no shell start-up file is read.
// - The text reaches the tool as UTF-8, in a file of its own inside a folder
//   only the user can enter (under the runtime directory when there is one,
//   else the temporary directory). That folder is removed when the run ends,
//   however it ends.
// - The tool runs in a process group of its own, driven by the event loop: the
//   GUI thread never waits on it. After 15 seconds, or once it has printed
//   more than outputLimit bytes, the whole group is killed, so a tool that
//   forks cannot leave children behind; what is left of the group when the
//   tool exits is killed too.
// - The result names the document, never the temporary file.
//
// A missing tool, a folder or file that cannot be made, a tool that cannot
// start, is killed, or never stops printing gives no value: the caller then
// checks with the editor page's own parser.
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

namespace qwed::ExternalChecker {

// "/home/linuxbrew/.linuxbrew/bin", "/usr/local/bin", "/usr/bin" (the user's
// own installation first), unless a test set others.
QStringList toolFolders();
// Test seam: the folders to search instead; none restores the standard ones.
void setToolFolders(std::optional<QStringList> folders);

// 15 seconds from the tool's start, unless a test set another.
std::chrono::milliseconds timeLimit();
// Test seam: another limit; none restores the standard one.
void setTimeLimit(std::optional<std::chrono::milliseconds> limit);

// More output than any checker prints about one file; a tool that goes on
// past it is stopped rather than allowed to fill the memory.
inline constexpr qint64 outputLimit = 16 * 1024 * 1024;

// The path of the first folder's `name` that is an executable file, or none.
std::optional<QString> find(const QString& name);

// The folder the temporary folders go in: the user's runtime directory when
// the environment names one that exists, else the temporary directory.
QString temporaryParent();

// Runs the tool with `arguments` and then the path of a file "check.<ext>"
// holding `text`, in that file's folder, with standard output and error
// merged and standard input from the null device. Gives the output decoded as
// UTF-8 (invalid sequences replaced), every occurrence of the file's path
// replaced by `name`. The exit status is not looked at: a tool that reports
// errors with a non-zero status ran normally.
QCoro::Task<std::optional<QString>> run(QString tool, QStringList arguments, QString text, QString ext, QString name);

}  // namespace qwed::ExternalChecker
