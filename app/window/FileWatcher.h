#pragma once
// Notices, while the editor runs, that a file of an open document may have
// changed on disk, so the window's reload-or-ask runs at once rather than at
// the next activation.
//
// It watches the files `files()` names and their folders (the kernel tells;
// nothing is polled). A file replaced by a rename, as editors and tools save,
// is followed: the new file at the path is watched once it is there, also
// when it arrives a while after the old one went. Notifications are
// coalesced: however many arrive while the event loop is busy, `changed()`
// runs once, on the GUI thread, after them. It only says that something may
// have changed; `changed()` decides what did (by the files' dates). Call
// refresh() when the list of files changes (a document opened, closed or
// saved under another name).
#include <QObject>
#include <QStringList>
#include <functional>

class QFileSystemWatcher;

namespace qwed {

class FileWatcher : public QObject {
    Q_OBJECT
public:
    FileWatcher(std::function<QStringList()> files, std::function<void()> changed, QObject* parent = nullptr);
    ~FileWatcher() override;

    // Watches what `files()` names now (and stops watching the rest).
    void refresh();
    // The files and folders watched, for tests.
    QStringList watchedFiles() const;
    QStringList watchedFolders() const;

private:
    void notified();

    std::function<QStringList()> files_;
    std::function<void()> changed_;
    QFileSystemWatcher* watcher_;
    bool pending_ = false;
};

}  // namespace qwed
