#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QWebEngineUrlSchemeHandler>

namespace qwed {

// Serves large texts to the editor page as raw UTF-8 bytes, which is far
// cheaper than escaping them into a JSON message and parsing them again.
// A long text is served in several pieces, which the page fetches side by
// side: one fetch moves its bytes in small steps, each waiting for both
// processes to take their turn, so several at once finish far sooner. Each
// piece is fetched once by its random token and then forgotten. A piece is
// converted to UTF-8 only when the page asks for it: the conversion of one
// overlaps the page's work on the ones before, and no copy of the whole text
// is ever made.
class BulkTextHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT

public:
    static const QByteArray scheme;

    explicit BulkTextHandler(QObject* parent = nullptr);

    // Keeps the text (well-formed UTF-16) until the page fetches it; returns
    // the URLs of its pieces, in order.
    QStringList offer(const QString& text);
    // Drops every text not fetched yet (the calls that carried them are gone).
    void clear();
    bool isEmpty() const { return texts_.isEmpty(); }

    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    struct Piece {
        QString text;  // shared with the caller's string, not a copy
        qsizetype from = 0;
        qsizetype length = 0;
    };
    QHash<QString, Piece> texts_;
};

}  // namespace qwed
