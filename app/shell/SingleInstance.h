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

private:
    QString name_;
    QLocalServer* server_ = nullptr;
};

}  // namespace qwed
