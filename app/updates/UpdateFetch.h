#pragma once
// Fetching the update feed and the update itself: HTTPS only (plain HTTP
// only to this machine's loopback, where tests serve), redirects only to
// addresses that pass the same test, a time limit for the whole transfer
// and a size limit that stops the transfer as soon as it is passed.
#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>

class QIODevice;
class QNetworkAccessManager;

namespace qwed {

bool isAllowedUpdateUrl(const QUrl& url);

struct FetchLimits {
    std::chrono::milliseconds timeout{60000};  // the whole transfer
    std::chrono::milliseconds idle{0};         // without data; 0: no such limit
    qint64 maxBytes = 1 << 20;
};

struct FetchResult {
    enum class Error { none, insecure, network, httpStatus, timeout, tooLarge, cancelled, writeFailed };
    Error error = Error::none;
    QString message;   // the transport's own words, for the details
    QByteArray data;   // the body when no sink was given
    QString contentType;
    qint64 received = 0;
    bool ok() const { return error == Error::none; }
};

// Lets a caller stop a transfer (the download's Cancel button).
struct FetchCancel {
    std::function<void()> cancel;
};

// `sink`: where the body goes (else it is kept in the result). `progress`:
// bytes received and expected (-1 when unknown); it must not run the event
// loop (no modal progress dialog).
QCoro::Task<FetchResult> fetchLimited(QNetworkAccessManager& network, QUrl url, FetchLimits limits,
                                      QIODevice* sink = nullptr,
                                      std::function<void(qint64, qint64)> progress = {},
                                      std::shared_ptr<FetchCancel> cancel = {});

}  // namespace qwed
