#pragma once
// Reading and decoding files for opening, off the window's thread: the window
// stays responsive (and the page keeps loading) while tens of megabytes are
// read and decoded. At launch the files the window will open first (the
// session's documents, the current one first, and the files named on the
// command line) are started at once, before the web engine starts, and
// opening takes those reads over.
#include "textfile/Language.h"
#include "textfile/TextEncoding.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <string_view>

namespace qwed {

struct FileForOpening {
    std::optional<QString> error;  // the system's message when the file could not be read
    bool binary = false;    // looks binary: decoding waits until the user agrees
    QByteArray bytes;       // kept only while `binary`
    QString text;           // decoded, line breaks as LF
    TextEncoding encoding = TextEncoding::utf8;
    LineEnding lineEnding = LineEnding::lf;
    Language language = Language::text;
    QDateTime modified;     // as it was when read: a later change is an outside change
    bool writable = true;
};

namespace FileReads {

// Standardised, with symbolic links resolved where the file exists.
QString canonicalPath(const QUrl& url);

// The fewest UTF-16 units a file of `bytes` bytes starting with `head` can
// decode to, in any encoding.
qint64 leastLength(qint64 bytes, std::string_view head);

// Reads (and unless it looks binary, decodes) the file at `path` now, on the
// calling thread: in `encoding` when given (bytes without meaning in it are
// an error), else in the encoding the codec finds. UTF-16 and UTF-32 asked
// for by name are not taken for binary data. Regular files only, and none
// that cannot fit the editor.
FileForOpening read(const QString& path, std::optional<TextEncoding> encoding = std::nullopt);
// Decodes what read() kept of a binary-looking file.
void decodeBinary(FileForOpening& file, const QString& path, std::optional<TextEncoding> encoding = std::nullopt);

// The file read for opening: the read started at launch for this path (when
// no encoding is asked for), else a new one; either way on a worker thread.
QCoro::Task<std::shared_ptr<FileForOpening>> readForOpening(QString path,
                                                            std::optional<TextEncoding> encoding = std::nullopt);
// As decodeBinary, on a worker thread.
QCoro::Task<std::shared_ptr<FileForOpening>> decodeForOpening(std::shared_ptr<FileForOpening> file, QString path,
                                                              std::optional<TextEncoding> encoding = std::nullopt);

// Starts reading the files a launch opens first (see above). Reads nobody
// takes over are dropped by forgetLaunchReads().
void startLaunchReads(const QList<QUrl>& arguments);
void forgetLaunchReads();

}  // namespace FileReads
}  // namespace qwed
