#include "window/FileWatcher.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSet>

namespace qwed {

FileWatcher::FileWatcher(std::function<QStringList()> files, std::function<void()> changed, QObject* parent)
    : QObject(parent), files_(std::move(files)), changed_(std::move(changed)),
      watcher_(new QFileSystemWatcher(this)) {
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, [this] { notified(); });
    // A folder changes when a file in it is replaced, removed or made: the
    // way back to a path whose file went.
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { notified(); });
}

FileWatcher::~FileWatcher() = default;

void FileWatcher::refresh() {
    QSet<QString> files, folders;
    for (const QString& file : files_()) {
        const QString clean = QDir::cleanPath(file);
        folders.insert(QFileInfo(clean).absolutePath());
        // A missing file cannot be watched; its folder tells when it is back.
        if (QFileInfo::exists(clean)) files.insert(clean);
    }
    const auto update = [this](const QStringList& watched, const QSet<QString>& wanted) {
        QStringList gone;
        for (const QString& path : watched)
            if (!wanted.contains(path)) gone << path;
        if (!gone.isEmpty()) watcher_->removePaths(gone);
        QStringList added;
        const QSet<QString> have(watched.begin(), watched.end());
        for (const QString& path : wanted)
            if (!have.contains(path)) added << path;
        if (!added.isEmpty()) watcher_->addPaths(added);
    };
    update(watcher_->files(), files);
    update(watcher_->directories(), folders);
}

QStringList FileWatcher::watchedFiles() const {
    return watcher_->files();
}

QStringList FileWatcher::watchedFolders() const {
    return watcher_->directories();
}

void FileWatcher::notified() {
    if (pending_) return;
    pending_ = true;
    // Once the notifications waiting now are in: one check for all of them.
    QMetaObject::invokeMethod(
        this,
        [this] {
            pending_ = false;
            // A replaced file is no longer watched under its path: the new one is.
            refresh();
            if (changed_) changed_();
        },
        Qt::QueuedConnection);
}

}  // namespace qwed
