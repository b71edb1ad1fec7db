#pragma once
// Runs "qwtexteditor" links (from `qwed`, the command line, the desktop or any
// program) in the editor. What a link may do is decided by LinkRequest.h:
//   open       opens the file (AppDelegate::openFile) and goes to the line;
//   new        takes over the file `qwed` wrote (read, then deleted) and makes
//              an untitled document of its decoded text; a file that fails the
//              checks is neither read nor deleted, and nothing happens;
//   selection  a new document from the selected text (ServiceProvider).
// Anything else is ignored.
#include <QCoroTask>
#include <QUrl>

namespace qwed {

class AppDelegate;

class EditorLink {
public:
    EditorLink() = delete;
    static QCoro::Task<void> handle(QUrl url, AppDelegate* app);
};

}  // namespace qwed
