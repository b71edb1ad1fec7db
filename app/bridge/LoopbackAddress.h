#pragma once
// What the one-time loopback addresses for large texts have in common, in
// both directions between the application and its pages.
#include <QByteArray>
#include <QRandomGenerator>
#include <QString>
#include <QUrl>

namespace qwed::loopback {

// 128 bits from the system's generator, in hex: the path of one address.
inline QString newToken() {
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
}

// The editor pages are local files; the engine names their origin "file://"
// (or "null" where it hides it).
inline bool isPageOrigin(const QString& origin) {
    return origin == QLatin1String("file://") || origin == QLatin1String("null");
}

// ws://127.0.0.1:PORT/TOKEN
inline QUrl address(quint16 port, const QString& token) {
    QUrl url;
    url.setScheme(QStringLiteral("ws"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(port);
    url.setPath(QLatin1Char('/') + token);
    return url;
}

}  // namespace qwed::loopback
