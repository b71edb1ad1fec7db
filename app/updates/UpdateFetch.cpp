/*
 * Transfers one address into memory or a sink under time and size limits. fetchLimited starts the
 * request, connects handlers that may end it early through the shared stop function, and then
 * waits for the reply to finish. The reason recorded by stop wins over the reply's own error,
 * which after an abort would just say that it was cancelled. The network manager, and the sink if
 * given, must outlive the returned task, since it holds them by reference and pointer.
 */
#include "updates/UpdateFetch.h"

#include <QCoroSignal>
#include <QHostAddress>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

namespace qwed {

bool isAllowedUpdateUrl(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    if (url.scheme() == u"https") return true;
    if (url.scheme() != u"http") return false;
    const QString host = url.host();
    if (host == u"localhost") return true;
    // This parses literal addresses and looks up no names, so a host name other than localhost is
    // refused even if it resolves to this machine.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QCoro::Task<FetchResult> fetchLimited(QNetworkAccessManager& network, QUrl url, FetchLimits limits, QIODevice* sink,
                                      std::function<void(qint64, qint64)> progress,
                                      std::shared_ptr<FetchCancel> cancel) {
    FetchResult result;
    if (!isAllowedUpdateUrl(url)) {
        result.error = FetchResult::Error::insecure;
        result.message = url.toString();
        co_return result;
    }
    QNetworkRequest request(url);
    // With this policy a redirect waits until redirectAllowed is emitted, which the handler below
    // does after testing the new address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // This limit starts again whenever data moves, unlike the deadline below, which covers the
    // transfer from start to end.
    if (limits.idle.count() > 0) request.setTransferTimeout(int(limits.idle.count()));
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Quillwen Text Editor/" QWED_VERSION));

    QPointer<QNetworkReply> reply = network.get(request);
    // The handlers below use this frame; they go with it, even if the reply
    // outlives the transfer.
    QObject frame;
    // The first reason is kept. It is set before abort(), because aborting makes the reply finish
    // and the waiting code then reads the result.
    auto stop = [&result, reply](FetchResult::Error why) {
        if (result.error == FetchResult::Error::none) result.error = why;
        if (reply && reply->isRunning()) reply->abort();
    };
    QObject::connect(reply, &QNetworkReply::redirected, &frame, [reply, &stop](const QUrl& next) {
        if (isAllowedUpdateUrl(next))
            Q_EMIT reply->redirectAllowed();
        else
            stop(FetchResult::Error::insecure);
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &frame, [reply, &stop, &limits] {
        // Refuses an oversized body before it arrives. The header can be absent or wrong, so
        // readyRead counts the bytes as well.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > limits.maxBytes) stop(FetchResult::Error::tooLarge);
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &frame, [reply, &stop, &result, &limits, sink, &progress] {
        const QByteArray chunk = reply->readAll();
        // The limit itself is allowed: with 1000 set and 900 received, a chunk of 100 passes and
        // one of 101 stops the transfer. The chunk that goes over is not stored.
        if (result.received + chunk.size() > limits.maxBytes) {
            stop(FetchResult::Error::tooLarge);
            return;
        }
        result.received += chunk.size();
        if (sink) {
            if (sink->write(chunk) != chunk.size()) {
                stop(FetchResult::Error::writeFailed);
                return;
            }
        } else {
            result.data += chunk;
        }
        if (progress) {
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            progress(result.received, length.isValid() ? length.toLongLong() : -1);
        }
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &frame, [&stop] { stop(FetchResult::Error::timeout); });
    deadline.start(limits.timeout);
    if (cancel) cancel->cancel = [&stop] { stop(FetchResult::Error::cancelled); };

    if (reply->isRunning()) co_await qCoro(reply.data(), &QNetworkReply::finished);
    deadline.stop();
    // The function refers to stop, which lives in this frame, so it must be gone before the frame
    // is.
    if (cancel) cancel->cancel = {};
    // The reply can be deleted during the wait, for instance together with its network manager.
    if (!reply) {
        result.error = FetchResult::Error::network;
        co_return result;
    }
    reply->deleteLater();
    result.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    if (result.error != FetchResult::Error::none) co_return result;
    if (reply->error() != QNetworkReply::NoError) {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // The idle limit ends a transfer as a cancellation.
        result.error = status >= 400 ? FetchResult::Error::httpStatus
                       : reply->error() == QNetworkReply::OperationCanceledError ? FetchResult::Error::timeout
                                                                                 : FetchResult::Error::network;
        result.message = reply->errorString();
        co_return result;
    }
    // The rest of the body, if readyRead did not take it all.
    const QByteArray rest = reply->readAll();
    if (!rest.isEmpty()) {
        if (result.received + rest.size() > limits.maxBytes) {
            result.error = FetchResult::Error::tooLarge;
            co_return result;
        }
        result.received += rest.size();
        if (sink) {
            if (sink->write(rest) != rest.size()) result.error = FetchResult::Error::writeFailed;
        } else {
            result.data += rest;
        }
    }
    co_return result;
}

}  // namespace qwed
