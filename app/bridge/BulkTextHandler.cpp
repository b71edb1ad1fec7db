#include "bridge/BulkTextHandler.h"

#include <QBuffer>
#include <QUrl>
#include <QUuid>
#include <QWebEngineUrlRequestJob>

#include <algorithm>

namespace qwed {

namespace {

// UTF-16 code units in one piece of a text (at most three times as many
// bytes): small enough that the page splits one into lines while the next
// ones are on their way.
constexpr qsizetype pieceUnits = 512 * 1024;

}  // namespace

const QByteArray BulkTextHandler::scheme = QByteArrayLiteral("qwed-bulk");

BulkTextHandler::BulkTextHandler(QObject* parent) : QWebEngineUrlSchemeHandler(parent) {}

QStringList BulkTextHandler::offer(const QString& text) {
    QStringList urls;
    for (qsizetype at = 0; at < text.size() || urls.isEmpty();) {
        qsizetype length = std::min(pieceUnits, text.size() - at);
        // A piece never ends between the halves of a surrogate pair, so each converts exactly.
        if (at + length < text.size() && text.at(at + length - 1).isHighSurrogate()) --length;
        const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
        texts_.insert(token, Piece{text, at, length});
        urls << QString::fromLatin1(scheme) + QStringLiteral(":") + token;
        at += length;
    }
    return urls;
}

void BulkTextHandler::clear() {
    texts_.clear();
}

void BulkTextHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    // Only the editor page itself (a local file) may fetch, and only once.
    const QUrl initiator = job->initiator();
    if (job->requestMethod() != "GET" || (initiator.isValid() && initiator.scheme() != QLatin1String("file") &&
                                          initiator.toString() != QLatin1String("null"))) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    auto it = texts_.find(job->requestUrl().path());
    if (it == texts_.end()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    auto* buffer = new QBuffer(job);
    buffer->setData(QStringView(it->text).mid(it->from, it->length).toUtf8());
    texts_.erase(it);
    buffer->open(QIODevice::ReadOnly);
    job->reply(QByteArrayLiteral("application/octet-stream"), buffer);
}

}  // namespace qwed
