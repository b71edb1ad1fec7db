#pragma once
// `qwed --wait`: the client waits until the documents it asked for are closed.
// The request's "open" links name the files; once each of them has been seen
// open in the window, the client is released when none of them is open any
// more. When none of them ever opens (the person refused to open a file, or
// it could not be read), the client is released once launching is over and a
// grace period has passed, so no terminal waits forever. The waiter deletes
// itself after releasing.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <functional>

class QTimer;

namespace qwed {

class AppDelegate;
class TextDocument;

class WaitingRequest : public QObject {
    Q_OBJECT
public:
    // Starts watching; `release` is called once.
    static WaitingRequest* start(AppDelegate* app, const QList<QUrl>& links, std::function<void()> release);

    // How often the window is looked at, and how long nothing may be seen open.
    static constexpr int checkMs = 250;
    static constexpr int graceMs = 15000;

private:
    WaitingRequest(AppDelegate* app, QStringList paths, std::function<void()> release);
    void check();

    QPointer<AppDelegate> app_;
    QStringList paths_;
    std::function<void()> release_;
    QStringList seenPaths_;
    int idleMs_ = 0;
    QTimer* timer_ = nullptr;
};

}  // namespace qwed
