/*
 * Works out what a launch can still use from the last session and gathers what the user should
 * hear about it. Reading the list yields its contents, nothing, or a damaged mark with the bad
 * file moved aside; a scan of the unsaved files then finds those that nobody has claimed. The
 * report only collects findings as the caller passes them in, and turns them into a single alert
 * at the end. The scan relies on the names known to this run, so files must be adopted or passed
 * as taken before it, or they come back as leftovers.
 */
#include "session/SessionRecovery.h"

#include "common/Log.h"
#include "documents/TextDocument.h"
#include "session/EditJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace qwed::SessionRecovery {

namespace {

QString quotedName(const QString& name) {
    return QStringLiteral("\u201C") + name + QStringLiteral("\u201D");
}

QString listed(const QStringList& names) {
    QStringList quoted;
    for (const QString& name : names) quoted << quotedName(name);
    return quoted.join(QStringLiteral(", "));
}

}  // namespace

Previous readPrevious(const QDateTime& now) {
    Previous previous;
    const QString path = Session::folder() + QStringLiteral("/session.json");
    const QFileInfo info(path);
    // No file at all is a normal first launch and isn't damage. A link whose target is gone does
    // count as present, so it ends up damaged.
    if (!info.exists() && !info.isSymLink()) return previous;
    previous.contents = Session::read();
    if (previous.contents) return previous;
    previous.damaged = true;
    // Kept for whoever wants to look at it; the next session write would
    // otherwise replace it.
    const QString base = path + QStringLiteral(".unreadable-") + now.toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
    QString aside = base;
    // Tries the base name, then "-2", "-3" and so on until one is free. Dangling links count as
    // taken, which exists() alone would miss.
    for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
        aside = base + QLatin1Char('-') + QString::number(n);
    // QFile::rename() doesn't overwrite, so an earlier file kept aside survives. If the move
    // fails, `damaged` stays true and `keptAside` empty, and the notice then names no place.
    if (QFile::rename(path, aside)) {
        previous.keptAside = aside;
        logMessage(QStringLiteral("The session couldn't be read; it was kept as ") + aside);
    } else {
        logMessage(QStringLiteral("The session couldn't be read, nor moved aside: ") + path);
    }
    return previous;
}

QList<Leftover> leftovers(const QSet<QString>& taken) {
    const QDir dir(Session::folder() + QStringLiteral("/Unsaved"));
    // QDir::System makes the listing include broken links and special files. readUnsaved() gives
    // none for those, so they are reported as unreadable leftovers instead of being passed over.
    QFileInfoList found = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    // Files with equal times keep the order of the listing.
    std::stable_sort(found.begin(), found.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.lastModified() < b.lastModified();
    });
    QList<Leftover> list;
    for (const QFileInfo& file : found) {
        const QString name = file.fileName();
        // Hidden names are a write's temporary files: a part of a text at most.
        // Journals are replayed by their keeper (JournalKeeper).
        if (taken.contains(name) || !Session::isSafeUnsavedName(name) || name.startsWith(QLatin1Char('.')) ||
            EditJournal::isJournalName(name) || Session::isKnown(name))
            continue;
        list.push_back({name, Session::readUnsaved(name)});
    }
    return list;
}

void Report::sessionDamaged(const QString& keptAside) {
    damaged_ = true;
    keptAside_ = keptAside;
}

void Report::textRecovered(const QString& documentName) { recovered_ << documentName; }

void Report::textUnreadable(const QString& document, const QString& path) {
    // The full path is kept for toldAbout(), which compares exact strings; the shortened one is
    // only for display.
    unreadablePaths_.insert(path);
    const QString where = quotedName(tildePath(path));
    unreadable_ << (document.isEmpty() ? QStringLiteral("An unsaved text couldn't be read; it is still in ") + where +
                                             QStringLiteral(".")
                                       : QStringLiteral("The unsaved changes to ") + quotedName(document) +
                                             QStringLiteral(" couldn't be read; they are still in ") + where +
                                             QStringLiteral("."));
}

void Report::textMissing(const QString& document) {
    missing_ << (document.isEmpty() ? QStringLiteral("The text of an untitled document was missing.")
                                    : QStringLiteral("The unsaved changes to ") + quotedName(document) +
                                          QStringLiteral(" were missing; it opened as last saved."));
}

bool Report::isEmpty() const {
    return !damaged_ && recovered_.isEmpty() && unreadable_.isEmpty() && missing_.isEmpty();
}

// Meant for a report that isn't empty: with nothing recorded it would still say that changes
// didn't come back. A damaged list takes the headline, and the texts follow as paragraphs. With a
// damaged list kept aside and two recovered texts, there are two: where the list is, then both
// names in one sentence.
AlertRequest Report::notice() const {
    AlertRequest notice;
    notice.style = AlertRequest::Style::warning;
    QStringList parts;
    if (damaged_) {
        notice.message = QStringLiteral("The list of documents from last time couldn't be read.");
        if (!keptAside_.isEmpty())
            parts << QStringLiteral("It was kept as ") + quotedName(tildePath(keptAside_)) + QStringLiteral(".");
    } else {
        notice.message = QStringLiteral("Not all of your unsaved changes from last time came back as they were.");
    }
    if (!recovered_.isEmpty())
        parts << (recovered_.size() == 1 ? QStringLiteral("An unsaved text came back as ") + listed(recovered_) +
                                               QStringLiteral(".")
                                         : QStringLiteral("Unsaved texts came back as untitled documents: ") +
                                               listed(recovered_) + QStringLiteral("."));
    parts << unreadable_ << missing_;
    notice.informativeText = parts.join(QStringLiteral("\n\n"));
    return notice;
}

}  // namespace qwed::SessionRecovery
