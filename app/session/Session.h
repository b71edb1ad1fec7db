#pragma once
// What the session file keeps between runs: the open documents, their state
// in the page, and the text of every unsaved edit (in the "Unsaved" folder).
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

namespace qwed {

namespace Session {

struct Entry {
    std::optional<QString> path;
    std::optional<QString> unsaved;
    QString language;
    bool locked = false;
    std::optional<quint64> encoding;
    std::optional<bool> byteOrderMark;
    std::optional<QString> lineEnding;
    QList<QList<qint64>> ranges;
    qint64 main = 0;
    qint64 top = 0;
    QList<QList<qint64>> folds;

    bool operator==(const Entry&) const = default;
};

struct Contents {
    QList<Entry> documents;
    std::optional<qint64> current;

    bool operator==(const Contents&) const = default;
};

// "<data folder>/Quillwen Text Editor/Session"; computed once.
QString folder();
// Tests point the session elsewhere.
void setFolderForTesting(const QString& folder);

// "ReopenDocuments", true unless stored as a false Bool.
bool reopenDocuments();
void setReopenDocuments(bool reopen);

struct LegacySession {
    QStringList paths;
    std::optional<QString> current;
};
// The older form ("OpenFiles", "CurrentFile"), none without "OpenFiles".
std::optional<LegacySession> legacyPaths();
void removeLegacyKeys();

// Lists of integer lists as the page reports selections and folds; none when
// any element is not an integer.
std::optional<QList<QList<qint64>>> integerLists(const QJsonValue& value);
QJsonArray toJson(const QList<QList<qint64>>& lists);

// Pretty JSON with sorted keys; optional fields are left out when none.
QByteArray encode(const Contents& contents);
// Whole-file decoding: a missing required key or a wrong type fails it all.
std::optional<Contents> decode(const QByteArray& json);

// Only plain file names inside "Unsaved" are ever read or written.
bool isSafeUnsavedName(const QString& name);

// Why a write failed: the system's words ("No space left on device"); the
// folder it was about is always folder().
struct WriteFailure {
    QString reason;
};

// Writes the texts, then "session.json", then (with `removeUnnamed`) removes
// the unsaved files this run wrote or took over that no entry names. A file
// in "Unsaved" this run never wrote nor took over is never removed: it may be
// the only copy of a text nobody has brought back yet.
// Never throws; a failure is logged, answers false and, given `failure`, says
// why (the previous "session.json" and every unsaved file are then still in
// place).
bool write(const Contents& contents, const QMap<QString, QString>& unsavedTexts, WriteFailure* failure = nullptr,
           bool removeUnnamed = true);
// Writes one unsaved text ahead of the write that names it in "session.json"
// (a name that is not safe writes nothing and fails). Never throws; a failure
// is logged, answers false and, given `failure`, says why.
bool writeUnsaved(const QString& name, const QString& text, WriteFailure* failure = nullptr);
// The unsaved file of that name, found at launch, now belongs to a document of
// this run: later writes may replace it, and remove it once nothing names it.
void adopt(const QString& name);
// Removes the unsaved file of that name, once its text is recorded elsewhere
// (its document was saved since); true when it is gone.
bool removeUnsaved(const QString& name);
// This run wrote or took over the unsaved file of that name.
bool isKnown(const QString& name);
// The unsaved file of that name exists (it may still be unreadable).
bool unsavedExists(const QString& name);
// Where the unsaved file of that name is (or would be).
QString unsavedPath(const QString& name);
std::optional<Contents> read();
// The unsaved text stored under the name, if readable.
std::optional<QString> readUnsaved(const QString& name);

}  // namespace Session
}  // namespace qwed
