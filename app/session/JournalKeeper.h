#pragma once
// The window's side of the edit journals (format and guarantees: EditJournal.h).
//
// The page reports each document's edits in numbered batches ("edits"), a
// few hundred milliseconds after they were made; every batch is appended to
// the document's journal through the session's queue of the WriteQueue. A
// batch belongs to a stream: the page starts one for every buffer it opens,
// and the first batch of a stream carries the hash of the text it starts
// from. Three moments give the journal a new base, so it stays short:
//   - the session stores the document's text (rebaseOnStoredText, in the same
//     job that writes the Unsaved file, right after it): the base is that text;
//   - the page reports the text clean (saved, reloaded, or edited back to the
//     file's text; "journalClean"): the journal is removed, and the next batch
//     starts it again from the clean text (batches made while the file was
//     being written start a new journal from the text the file got);
//   - the page starts a new stream (a page loaded again): a new journal.
// Batches that do not follow on (a lost message) are never appended: the
// journal keeps what fits and waits for the next new base.
//
// At launch recover() reads every journal and replays it over whichever of
// its candidate bases matches (EditJournal::replay); the session restore
// takes the texts. The journals found then are removed once a later session
// write has stored what they held.
#include "session/EditJournal.h"
#include "session/Session.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace qwed {

class JournalKeeper {
public:
    struct DocumentInfo {
        QString sessionName;
        QString path;  // the document's file; empty for untitled
    };
    explicit JournalKeeper(std::function<std::optional<DocumentInfo>(int id)> lookup);

    // The page's "edits" and "journalClean" messages.
    void receive(int id, const QJsonObject& message);
    void clean(int id, const QJsonObject& message);

    // For sessionState: the page's mark of the text the session last stored
    // for the document, so an unchanged text is not sent (and written) again.
    QJsonValue storedMark(int id) const;
    // The page's answer to sessionState carried "journal" (where its text
    // stands in the stream). Answers the work that gives the journal that
    // text as its base, to run on the writer's thread right after the text
    // was written to the Unsaved file; empty when there is nothing to do.
    std::function<void(const QString& text)> rebaseOnStoredText(int id, const QJsonValue& cut);
    // The session write that held that text succeeded.
    void textStored(int id, const QJsonValue& cut);
    // A session write succeeded: the journals found at launch can go.
    void sessionWritten();

    // The document is closed: its edits go with it.
    void forget(int id, const QString& sessionName);
    // The session was cleared: every journal goes.
    void removeAll();
    // A text the document starts with that no file holds (a new document
    // made with text, a restored one): stored as its Unsaved file at once,
    // so a journal started from it can be replayed.
    void storeStartingText(const QString& sessionName, const QString& text);

    // Launch: reads and replays every journal (off the GUI thread).
    struct Recovered {
        QString sessionName;
        QString path;                // the file named in the journal's base
        std::optional<QString> text;  // none: nothing to replay (or it matched no base)
        bool baseIsUnsaved = false;  // replayed over its Unsaved file
        qsizetype applied = 0;
    };
    QCoro::Task<void> recover();
    // The replayed text for a session entry (its Unsaved name, else its file),
    // taken once.
    std::optional<QString> takeFor(const Session::Entry& entry);
    // Replayed journals no entry took: documents the session never named.
    std::vector<Recovered> takeRest();

private:
    struct Record {
        qint64 seq = 0;
        qint64 before = 0;  // the text's length before the batch
        QByteArray bytes;
        std::optional<EditJournal::TextHash> base;
    };
    struct Stream {
        QString stream;
        qint64 nextSeq = 1;
        bool started = false;  // the journal file has a base matching the records kept
        bool broken = false;   // a batch went missing: nothing is appended until a new base
        std::vector<Record> records;  // since the journal's base
        QJsonValue stored;
    };
    void startFrom(Stream& s, const DocumentInfo& info, const EditJournal::TextHash& base);
    // Runs the job on the session's queue; then, with a path, flushes that
    // file to disk on a queue of its own.
    void queue(std::function<bool()> job, QString syncPath = {});
    struct Syncing {
        QSet<QString> paths;
        bool running = false;
    };
    std::shared_ptr<Syncing> syncing_ = std::make_shared<Syncing>();

    std::function<std::optional<DocumentInfo>(int)> lookup_;
    QHash<int, Stream> streams_;
    std::vector<Recovered> recovered_;
    QSet<QString> found_;  // journals read at launch, removed after the next session write
};

}  // namespace qwed
