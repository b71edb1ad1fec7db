/*
 * Polls the window's documents until the files a waiting client asked for have come and gone, then
 * releases the client. start() reduces the links to resolved paths, and each timer tick compares
 * these with the files now open, keeping what it has seen between ticks.
 */
#include "integration/WaitingRequest.h"

#include "documents/TextDocument.h"
#include "integration/LinkRequest.h"
#include "shell/AppDelegate.h"
#include "window/MainWindowController.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace qwed {

namespace {
QString canonical(const QString& path) {
    // A file that doesn't exist has no canonical path, so its cleaned path stands in. Requested
    // and open files both pass through here, which lets a link and its target compare equal.
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? QDir::cleanPath(path) : resolved;
}
}  // namespace

WaitingRequest* WaitingRequest::start(AppDelegate* app, const QList<QUrl>& links, std::function<void()> release) {
    QStringList paths;
    for (const QUrl& link : links) {
        const LinkRequest request = parseLink(link);
        if (request.kind == LinkRequest::Kind::open) paths << canonical(request.path);
    }
    if (paths.isEmpty()) {
        release();
        return nullptr;
    }
    return new WaitingRequest(app, paths, std::move(release));
}

WaitingRequest::WaitingRequest(AppDelegate* app, QStringList paths, std::function<void()> release)
    : QObject(app), app_(app), paths_(std::move(paths)), release_(std::move(release)) {
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, &WaitingRequest::check);
    timer_->start(checkMs);
}

void WaitingRequest::check() {
    if (!app_) return;
    bool anyOpen = false;
    for (TextDocument* doc : app_->mainWindow()->documents()) {
        if (!doc->hasFile()) continue;
        const QString path = canonical(doc->filePath());
        if (!paths_.contains(path)) continue;
        anyOpen = true;
        if (!seenPaths_.contains(path)) seenPaths_ << path;
    }
    const bool launched = app_->sessionRestored();
    // Time counts only after the session is restored, so a slow launch doesn't use up the grace
    // period: 60 idle ticks of 250 ms make the 15000.
    if (launched && !anyOpen) idleMs_ += checkMs;
    const bool closed = !seenPaths_.isEmpty() && !anyOpen;
    const bool neverOpened = seenPaths_.isEmpty() && idleMs_ >= graceMs;
    if (!closed && !neverOpened) return;
    // The timer stops first so that no further tick can release twice. Deletion is deferred
    // because this runs inside a signal from the timer, which is a child of this object.
    timer_->stop();
    if (release_) release_();
    release_ = nullptr;
    deleteLater();
}

}  // namespace qwed
