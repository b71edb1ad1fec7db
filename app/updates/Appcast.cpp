/*
 * Turns the bytes of an update feed into items and picks the one to offer. The parser goes through
 * the XML once, filling a single pending item that is added to the feed at its end tag. A bad
 * address, length or signature leaves that field unset and the rest of the item intact, while
 * malformed XML or another root element discards the whole feed. Selection rests on
 * compareVersions, which compares digit strings instead of integers, so a long part such as a date
 * stamp cannot overflow.
 */
#include "updates/Appcast.h"

#include <QXmlStreamReader>

namespace qwed {

namespace {

// isDigit also accepts digits of other scripts, hence the ASCII limit. "007rc1" gives "7", "000"
// gives "0", and "beta" or an empty part gives "0". The zeros have to go because compareNumbers
// takes length as size.
QString leadingDigits(QStringView part) {
    qsizetype n = 0;
    while (n < part.size() && part[n].isDigit() && part[n].unicode() < 128) ++n;
    QString digits = part.left(n).toString();
    // Leading zeros do not make a number larger.
    while (digits.size() > 1 && digits.startsWith(u'0')) digits.remove(0, 1);
    return digits.isEmpty() ? QStringLiteral("0") : digits;
}

// Digit strings of any length, compared as numbers without overflow.
int compareNumbers(const QString& a, const QString& b) {
    // Without leading zeros the longer string is the larger number: "10" beats "9" although '1'
    // sorts before '9'. At equal length, character order is numeric order.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    const int order = a.compare(b);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

// An address without a scheme, such as "notes.html", counts as relative and is refused, as is
// empty text. Callers then keep the value they had.
std::optional<QUrl> webUrl(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) return std::nullopt;
    return url;
}

}  // namespace

int compareVersions(const QString& a, const QString& b) {
    const QStringList left = a.trimmed().split(u'.');
    const QStringList right = b.trimmed().split(u'.');
    const qsizetype parts = std::max(left.size(), right.size());
    for (qsizetype i = 0; i < parts; ++i) {
        // The shorter version is padded with zeros: "1.2.1" against "1.2" compares 1 with 0 in the
        // third part and is newer.
        const QString x = i < left.size() ? leadingDigits(left[i]) : QStringLiteral("0");
        const QString y = i < right.size() ? leadingDigits(right[i]) : QStringLiteral("0");
        if (const int order = compareNumbers(x, y)) return order;
    }
    return 0;
}

std::optional<AppcastItem> newestUpdate(const QList<AppcastItem>& items, const QString& running) {
    std::optional<AppcastItem> best;
    for (const AppcastItem& item : items) {
        if (compareVersions(item.version, running) <= 0) continue;
        // Feed order does not matter, except that the first of several equal versions is kept.
        // With "1.2" running, items 1.1, 1.4 and 1.3 give 1.4.
        if (!best || compareVersions(item.version, best->version) > 0) best = item;
    }
    return best;
}

bool AppcastItem::isDebianPackage() const {
    // One sign is enough. The path excludes any query, so an address ending in "a.deb?x=1" still
    // matches.
    return type == u"application/vnd.debian.binary-package" || type == u"application/x-debian-package" ||
           enclosure.path().endsWith(QLatin1String(".deb"));
}

std::optional<Appcast> Appcast::parse(const QByteArray& xml, QString* error) {
    QXmlStreamReader reader(xml);
    Appcast feed;
    bool sawRss = false;
    std::optional<AppcastItem> item;
    // atEnd also becomes true after an XML error, so the loop ends there and the error is looked
    // at afterwards.
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const QStringView name = reader.name();
            if (!sawRss) {
                if (name != u"rss") {
                    if (error) *error = QStringLiteral("The update information is not an RSS feed.");
                    return std::nullopt;
                }
                sawRss = true;
                continue;
            }
            // Whether item holds a value tells where the reader is: without one, a link belongs to
            // the channel.
            if (name == u"item") {
                item = AppcastItem{};
            } else if (!item) {
                // An empty link element with only attributes, as in "atom:link", has the same
                // local name. Its empty text is refused by webUrl, so the channel's address
                // survives.
                if (name == u"link") {
                    if (auto url = webUrl(reader.readElementText())) feed.link = *url;
                }
            } else if (name == u"title") {
                // Titles and descriptions may contain child elements, whose text is kept. The
                // plain readElementText used for the other fields raises an error on a child,
                // which fails the whole parse.
                item->title = reader.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
            } else if (name == u"link") {
                if (auto url = webUrl(reader.readElementText())) item->link = *url;
            } else if (name == u"description") {
                item->description = reader.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
            } else if (name == u"version") {
                item->version = reader.readElementText().trimmed();
            } else if (name == u"shortVersionString") {
                item->shortVersion = reader.readElementText().trimmed();
            } else if (name == u"releaseNotesLink") {
                if (auto url = webUrl(reader.readElementText())) item->releaseNotes = *url;
            } else if (name == u"enclosure") {
                const QXmlStreamAttributes attributes = reader.attributes();
                for (const QXmlStreamAttribute& attribute : attributes) {
                    const QStringView key = attribute.name();
                    const QString value = attribute.value().toString().trimmed();
                    if (key == u"url") {
                        if (auto url = webUrl(value)) item->enclosure = *url;
                    } else if (key == u"length") {
                        bool ok = false;
                        const qint64 length = value.toLongLong(&ok);
                        item->length = ok && length >= 0 ? length : -1;
                    } else if (key == u"type") {
                        item->type = value;
                    } else if (key == u"edSignature") {
                        // Without the abort option, illegal characters would be skipped and yield
                        // other bytes; with it, one bad character leaves the signature empty.
                        const auto decoded = QByteArray::fromBase64Encoding(value.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
                        item->signature = decoded ? *decoded : QByteArray();
                    } else if (key == u"version" && item->version.isEmpty()) {
                        item->version = value;
                    } else if (key == u"shortVersionString" && item->shortVersion.isEmpty()) {
                        item->shortVersion = value;
                    }
                }
            }
        } else if (reader.isEndElement() && reader.name() == u"item" && item) {
            // This waits for the end tag because the two versions may come in any order. An item
            // with only the short version "2.3" is compared as "2.3".
            if (item->version.isEmpty()) item->version = item->shortVersion;
            if (!item->version.isEmpty()) feed.items << *item;
            item.reset();
        }
    }
    // Items read before an error are dropped too, so a feed cut off halfway gives none.
    if (reader.hasError() || !sawRss) {
        if (error)
            *error = reader.hasError() ? QStringLiteral("The update information is not valid XML (%1).").arg(reader.errorString())
                                       : QStringLiteral("The update information is empty.");
        return std::nullopt;
    }
    return feed;
}

}  // namespace qwed
