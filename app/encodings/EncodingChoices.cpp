/*
 * Groups the encodings by region once, and builds each pop-up's list from that table through
 * addGroups. In a Listing, titles and encodings run in parallel: row i of one belongs to row i of
 * the other, with nothing stored for separators and "Automatic". Callers use a menu's row directly
 * as an index, so whatever adds a row has to add it to both.
 */
#include "encodings/EncodingChoices.h"

#include "documents/TextDocument.h"
#include "textfile/EncodingDetector.h"

#include <QFile>
#include <QHash>

#include <algorithm>

namespace qwed::EncodingChoices {

namespace {

// The region is the title up to " (", or the whole title without one, and is then looked up among
// the exceptions: a title starting "Russian (" gives "Russian", which becomes "Cyrillic". Names
// not listed there stand for themselves.
QString regionOf(const TextEncoding& encoding) {
    const QString title = encodingTitle(encoding);
    const qsizetype paren = title.indexOf(QStringLiteral(" ("));
    const QString named = paren > 0 ? title.left(paren) : title;
    // Names that say a language or a system rather than the region it belongs to.
    static const QHash<QString, QString> regions{
        {QStringLiteral("Latin-US"), QStringLiteral("Western")},
        {QStringLiteral("Nordic"), QStringLiteral("Western")},
        {QStringLiteral("Romanian"), QStringLiteral("Central European")},
        {QStringLiteral("Russian"), QStringLiteral("Cyrillic")},
        {QStringLiteral("Ukrainian"), QStringLiteral("Cyrillic")},
    };
    return regions.value(named, named);
}

// Without marks, UTF-8 with and without its mark become equal, and only the first is kept.
// Duplicates are sought among the rows added here, not those already in the listing, so a guess
// put in front by forReading appears again in its region.
void addGroups(Listing& listing, bool withMarks) {
    std::vector<TextEncoding> added;
    for (const Group& group : byRegion()) {
        // A separator is added only below existing rows, so a list that starts with a group has
        // none at its top.
        if (!listing.titles.isEmpty()) {
            listing.titles << QString();
            listing.encodings.push_back(std::nullopt);
        }
        // Taken by value: clearing the mark must not change the shared table.
        for (TextEncoding encoding : group.encodings) {
            if (!withMarks) {
                encoding.byteOrderMark = false;
                if (std::find(added.begin(), added.end(), encoding) != added.end()) continue;
            }
            added.push_back(encoding);
            listing.titles << encodingTitle(encoding);
            listing.encodings.push_back(encoding);
        }
    }
}

}  // namespace

const std::vector<Group>& byRegion() {
    static const std::vector<Group> groups = [] {
        std::vector<Group> out;
        auto add = [&out](const TextEncoding& encoding) {
            const QString region = regionOf(encoding);
            auto it = std::find_if(out.begin(), out.end(), [&](const Group& g) { return g.region == region; });
            if (it == out.end()) it = out.insert(out.end(), Group{region, {}});
            // One entry per title: UTF-16 is offered with its mark only.
            const QString title = encodingTitle(encoding);
            if (std::none_of(it->encodings.begin(), it->encodings.end(),
                             [&](const TextEncoding& e) { return encodingTitle(e) == title; }))
                it->encodings.push_back(encoding);
        };
        // The Unicode encodings as the status bar offers them, marks included.
        for (const TextEncoding& choice : TextEncoding::choices())
            if (regionOf(choice) == QStringLiteral("Unicode")) add(choice);
        // Runs after the choices above because the first encoding with a given title wins, so the
        // variants with marks are not displaced. Regions stand in the order they are first met.
        for (EncodingId id : Encodings::supported()) add(TextEncoding{id, false});
        return out;
    }();
    return groups;
}

int Listing::indexOf(const TextEncoding& encoding) const {
    for (size_t i = 0; i < encodings.size(); ++i)
        if (encodings[i] && *encodings[i] == encoding) return int(i);
    return -1;
}

Listing forOpening() {
    Listing listing;
    listing.titles << QStringLiteral("Automatic");
    listing.encodings.push_back(std::nullopt);
    addGroups(listing, false);
    return listing;
}

Listing forSaving(const TextEncoding& current) {
    Listing listing;
    addGroups(listing, true);
    // Both rows go in at the front, the separator first, so that the current encoding ends up at
    // row 0 and the separator at row 1.
    if (listing.indexOf(current) < 0) {
        listing.titles.prepend(QString());
        listing.encodings.insert(listing.encodings.begin(), std::nullopt);
        listing.titles.prepend(encodingTitle(current));
        listing.encodings.insert(listing.encodings.begin(), current);
    }
    return listing;
}

Listing forReading(const std::vector<EncodingId>& guesses) {
    Listing listing;
    // The guesses keep their order, so row 0 is the best supported one.
    for (EncodingId id : guesses) {
        if (!Encodings::isSupported(id)) continue;
        listing.titles << encodingTitle(TextEncoding{id, false});
        listing.encodings.push_back(TextEncoding{id, false});
    }
    addGroups(listing, false);
    return listing;
}

std::vector<EncodingId> guessesFor(const QString& path, size_t count) {
    constexpr qint64 head = 64 * 1024;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    // The extra byte shows whether the file goes on: 65536 bytes exactly leave cut false, 65537 or
    // more set it. The detector is still given at most 65536 bytes.
    const QByteArray bytes = file.read(head + 1);
    if (file.error() != QFileDevice::NoError) return {};
    const bool cut = bytes.size() > head;
    const std::string_view view(bytes.constData(), size_t(std::min<qint64>(bytes.size(), head)));
    return EncodingDetector::likelyEncodings(view, count, cut);
}

}  // namespace qwed::EncodingChoices
