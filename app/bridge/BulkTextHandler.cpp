#include "bridge/BulkTextHandler.h"

#include "common/LargeBuffers.h"

#include <QBuffer>
#include <QUrl>
#include <QUuid>
#include <QWebEngineUrlRequestJob>

namespace qwed {

const QByteArray BulkTextHandler::scheme = QByteArrayLiteral("qwed-bulk");

BulkTextHandler::BulkTextHandler(QObject* parent) : QWebEngineUrlSchemeHandler(parent) {}

QString BulkTextHandler::offer(const QString& text) {
    const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
    texts_.insert(token, utf8Of(text));
    return QString::fromLatin1(scheme) + QStringLiteral(":") + token;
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
    buffer->setData(std::move(it.value()));
    texts_.erase(it);
    buffer->open(QIODevice::ReadOnly);
    job->reply(QByteArrayLiteral("application/octet-stream"), buffer);
}

}  // namespace qwed
