#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QWebEngineUrlSchemeHandler>

namespace qwed {

// Serves large texts to the editor page as raw UTF-8 bytes, which is far
// cheaper than escaping them into a JSON message and parsing them again.
// Each text is fetched once by its random token and then forgotten.
class BulkTextHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT

public:
    static const QByteArray scheme;

    explicit BulkTextHandler(QObject* parent = nullptr);

    // Keeps the text until the page fetches it; returns the URL to fetch.
    QString offer(const QString& text);
    // Drops every text not fetched yet (the calls that carried them are gone).
    void clear();
    bool isEmpty() const { return texts_.isEmpty(); }

    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    QHash<QString, QByteArray> texts_;
};

}  // namespace qwed
