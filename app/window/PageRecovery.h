#pragma once
// What the window knows about each document's text besides the page, and how
// it brings the documents back when the page is lost.
//
// The editor page holds the only live copy of the text. When its render
// process dies, the bridge loads a new, empty page; rebuild() then opens a
// buffer for every document from the native side's last knowledge:
//   - a document with unsaved changes gets the text the last session write
//     stored for it (its file in "Unsaved"), or else the text it was created
//     with (a restored or new untitled document with text), on top of its
//     file's current text;
//   - a clean document gets its file's text (an untitled one, nothing).
// Dirty flags, language, lock, selection, scroll and folds stay as they were;
// the user is told once, without being asked anything.
//
// The same knowledge keeps a session write from dropping unsaved text it
// cannot read again: for a document the page cannot answer about, the session
// keeps the entry it wrote last, which names the unsaved file still on disk.
// Nothing here ever blocks: files are read as opening a document reads them.
#include "session/Session.h"

#include <QHash>
#include <QString>
#include <optional>

namespace qwed {

class MainWindowController;
class TextDocument;

class PageRecovery {
public:
    explicit PageRecovery(MainWindowController& window);

    // Texts are taken from the page (for a file or for the session) at
    // moments numbered in order; what a file or the session holds is known by
    // the moment its text was taken, since writes finish in any order.
    quint64 nextMoment() { return ++moment_; }

    // The entry the last successful session write recorded for the document,
    // with the moment its text was taken; none forgets it (the write recorded
    // nothing, so its unsaved file is gone).
    void remember(int id, std::optional<Session::Entry> entry, quint64 takenAt = 0);
    std::optional<Session::Entry> lastEntry(int id) const;
    // The session on disk holds unsaved text of the document taken before the
    // text its file now holds: after a crash it would come back over the newer
    // file, so the session must be written again.
    bool sessionHoldsOlderText(int id) const;

    // The text a document was created with, kept until a session write has
    // its text (or the document is saved).
    void rememberInitialText(int id, const QString& text);
    std::optional<QString> initialText(int id) const;
    // A session write now holds the document's text: the creation text is
    // no longer the newest copy.
    void documentTextWritten(int id) { initialTexts_.remove(id); }

    // The document's file now holds its text as taken at `takenAt` (a save, or
    // a reload from the file now): remembered texts taken before are older.
    // The entry stays as the session file has it until the next session write.
    void documentSaved(int id, quint64 takenAt);
    quint64 entryTakenAt(int id) const;
    void documentRemoved(int id);

    // Opens every document's buffer in the new page, then shows the current one.
    void rebuild();

    // Once no page will come back: the newest text of the document known
    // besides the page (its unsaved text as the session stored it last, the
    // text it was created with, or for a clean document its file's), none
    // when its latest edits went with the page.
    std::optional<QString> lastKnownText(const TextDocument& doc) const;
    // What the window shows then in place of the page.
    static QString goneMessage();
    static QString goneDetails();

private:
    MainWindowController& window_;
    QHash<int, Session::Entry> entries_;
    QHash<int, quint64> entryTakenAt_;
    QHash<int, quint64> fileTakenAt_;
    quint64 moment_ = 0;
    QHash<int, QString> initialTexts_;
};

}  // namespace qwed
