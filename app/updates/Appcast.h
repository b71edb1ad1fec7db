#pragma once
// The update feed: an RSS 2.0 channel in the common appcast form. Each item
// names a version (and a version for people), release notes (inline or a
// link) and an enclosure: the file's address, its length, its type and the
// base64 Ed25519 signature of its bytes. Element and attribute names are
// matched whatever namespace prefix the feed gives them.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

namespace qwed {

struct AppcastItem {
    QString title;
    QString version;       // compared with the running version
    QString shortVersion;  // shown to people; the version when absent
    QUrl link;             // the download page
    QString description;   // inline release notes (HTML or text)
    QUrl releaseNotes;
    QUrl enclosure;
    qint64 length = -1;    // announced size in bytes; -1 when absent or unreadable
    QString type;
    QByteArray signature;  // decoded; empty when absent or not valid base64

    QString displayVersion() const { return shortVersion.isEmpty() ? version : shortVersion; }
    // A Debian package, by its type or its file name.
    bool isDebianPackage() const;
};

struct Appcast {
    QList<AppcastItem> items;  // items without any version are left out
    QUrl link;                 // the channel's page

    // None (with `error` set) when the bytes are not a well-formed RSS document.
    static std::optional<Appcast> parse(const QByteArray& xml, QString* error = nullptr);
};

// Compares dotted versions numerically part by part ("1.10" > "1.9",
// "1.0" == "1.0.0"); a part's leading digits count, the rest is ignored.
// Negative, zero or positive like strcmp.
int compareVersions(const QString& a, const QString& b);

// The newest item newer than `running`, if any.
std::optional<AppcastItem> newestUpdate(const QList<AppcastItem>& items, const QString& running);

}  // namespace qwed
