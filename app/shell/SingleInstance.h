#pragma once
// One running editor per user: a second start hands its files and links to
// the running one through a local socket only this user can reach, and exits.
#include <QList>
#include <QObject>
#include <QUrl>
#include <functional>

class QLocalServer;

namespace qwed {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString name = defaultName(), QObject* parent = nullptr);
    ~SingleInstance() override;

    static QString defaultName();

    // True when another instance took the URLs (this process should exit).
    bool handOver(const QList<QUrl>& urls, int timeoutMs = 2000);
    // Starts answering later starts; false when the name cannot be taken.
    bool listen();

    std::function<void(const QList<QUrl>&)> onRequest;
    // A request that began with the word "qwtexteditor://wait" (`qwed --wait`):
    // after onRequest, the caller gets the rest and a release function that
    // tells the waiting client it may return. Dropping the release without
    // calling it lets the client return when the editor ends.
    std::function<void(const QList<QUrl>&, std::function<void()> release)> onWait;

    static QUrl waitMarker() { return QUrl(QStringLiteral("qwtexteditor://wait")); }

private:
    QString name_;
    QLocalServer* server_ = nullptr;
};

}  // namespace qwed
