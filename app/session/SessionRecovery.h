#pragma once
// What a launch does with a session it cannot fully trust.
//
// A "session.json" that cannot be read or used, an entry naming an unsaved
// file that is gone or unreadable, or unsaved files no entry names must never
// cost a text: the damaged list is kept aside as
// "session.json.unreadable-DATE", every intact unsaved file no document took
// comes back as an untitled document, unreadable ones stay where they are
// (this run never removes a file it did not write or take over, Session.h),
// and the user is told once, without being asked anything.
#include "prompts/Prompter.h"
#include "session/Session.h"

#include <QDateTime>
#include <QSet>
#include <QStringList>
#include <optional>

namespace qwed::SessionRecovery {

struct Previous {
    // None when there is no session, or when it was damaged.
    std::optional<Session::Contents> contents;
    bool damaged = false;
    // Where the damaged file now is; empty when it could not be moved.
    QString keptAside;
};
// Reads "session.json"; one that is there but cannot be decoded is moved to
// "session.json.unreadable-<now>" (a number added when that name is taken).
Previous readPrevious(const QDateTime& now = QDateTime::currentDateTime());

struct Leftover {
    QString name;
    std::optional<QString> text;  // none: the file could not be read
};
// The files in "Unsaved" whose names are not in `taken` and that this run
// has not written itself (Session::isKnown), oldest first.
QList<Leftover> leftovers(const QSet<QString>& taken);

// What the user is told once a launch found something wrong.
class Report {
public:
    void sessionDamaged(const QString& keptAside);
    // A leftover text that came back as the untitled document of that name.
    void textRecovered(const QString& documentName);
    // `document` is the document the text belonged to, or empty when no
    // entry named the file.
    void textUnreadable(const QString& document, const QString& path);
    void textMissing(const QString& document);
    // Whether textUnreadable() was told about that path.
    bool toldAbout(const QString& path) const { return unreadablePaths_.contains(path); }

    bool isEmpty() const;
    AlertRequest notice() const;

private:
    bool damaged_ = false;
    QString keptAside_;
    QStringList recovered_;
    QStringList unreadable_;
    QSet<QString> unreadablePaths_;
    QStringList missing_;
};

}  // namespace qwed::SessionRecovery
