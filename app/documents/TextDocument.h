#pragma once
// One open document. It holds no text: the editor page keeps the text in a
// buffer keyed by `id`; the document knows where the text comes from and goes
// to, how it is stored, and what the page last reported about it.
#include "textfile/Language.h"
#include "textfile/TextEncoding.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>

namespace qwed {

class TextDocument : public QObject {
    Q_OBJECT
public:
    // `url` is a file URL, or empty for an untitled document.
    TextDocument(const QUrl& url, int untitledNumber, TextEncoding encoding, LineEnding lineEnding,
                 Language language, QObject* parent = nullptr);

    const int id;
    QUrl url;
    const int untitledNumber;
    TextEncoding encoding;
    LineEnding lineEnding;
    Language language;
    bool textDirty = false;
    bool formatDirty = false;
    bool isLocked = false;
    QDateTime fileDate;  // invalid: not known
    // The disk (device number) of the folder the file was last read from or
    // written to; 0: not known. A save into that folder once it is on
    // another disk (a removable disk unmounted, its mount point bare) would
    // put the file where the user does not expect it.
    quint64 folderDevice = 0;
    // The name under which the session keeps the unsaved text. A document
    // restored from the session keeps the name its text came back from, so
    // the file is replaced rather than left beside a new one.
    QString sessionName;
    int line = 1;
    int column = 1;
    int selected = 0;
    int ranges = 1;
    int lineCount = 1;
    // Writes of this document under way (Save, Save As). While one runs, the
    // file on disk is about to change under the document's own hand: it is
    // neither checked for outside changes nor reloaded.
    int writesInProgress = 0;
    // The question whether to reload it from disk is up.
    bool askingToReload = false;

    bool hasFile() const { return url.isValid() && url.isLocalFile(); }
    QString filePath() const { return url.toLocalFile(); }
    QString displayName() const;
    bool isPristineUntitled() const { return !hasFile() && !textDirty && !formatDirty; }
    bool isDirty() const { return textDirty || formatDirty; }
};

// The device number of the folder holding `path`, 0 when it cannot be told.
quint64 folderDeviceOf(const QString& path);

// Conversions between core values and Qt's.
QString toQString(std::string_view utf8);
QString encodingTitle(const TextEncoding& encoding);
// UTF-16 code units as they are. Qt's own UTF-16 constructors read a leading
// U+FEFF or U+FFFE as a byte order mark (dropped, or every unit swapped), so
// text never goes through them.
QString fromU16(std::u16string_view text);

// A file's bytes as a document's text, with the encoding and line ending
// TextFileCodec::decode finds. The usual file (UTF-8, LF breaks) is decoded
// in one pass straight into the string the document keeps: one buffer of
// fresh memory instead of two, which is most of what reading a large file costs.
struct FileText {
    QString text;
    TextEncoding encoding;
    LineEnding lineEnding;
};
FileText decodeFileText(const QByteArray& bytes);
// The path with the home folder written as "~", as menus and notices show it.
QString tildePath(const QString& path);

}  // namespace qwed
