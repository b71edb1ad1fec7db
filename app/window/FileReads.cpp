/*
 * Reads and decodes files for the editor, with pool workers doing the slow part while the window
 * awaits a future. read() goes from checks on the opened descriptor to the bytes, then either
 * keeps them as binary or passes them to decodeInto() for text, format and language. Reads started
 * at launch sit in one table by canonical path, so readForOpening() finds them only for a path in
 * the form canonicalPath() gives. That table has no lock, so its users must stay on the window's
 * thread.
 */
#include "window/FileReads.h"

#include "bridge/PageLimits.h"
#include "common/LargeBuffers.h"
#include "documents/TextDocument.h"
#include "session/Session.h"
#include "textfile/TextFileCodec.h"
#include "window/MainWindowController.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QHash>
#include <QPromise>
#include <QThreadPool>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace qwed::FileReads {

namespace {

using Shared = std::shared_ptr<FileForOpening>;

// Reads started at launch, by canonical path; only the window's thread uses it.
QHash<QString, QFuture<Shared>>& launchReads() {
    static QHash<QString, QFuture<Shared>> reads;
    return reads;
}

QFuture<Shared> startRead(const QString& path, std::optional<TextEncoding> encoding = std::nullopt) {
    // QPromise can be moved but not copied: the shared pointer keeps the lambda copyable and the
    // promise alive until the worker is done.
    auto promise = std::make_shared<QPromise<Shared>>();
    QFuture<Shared> future = promise->future();
    QThreadPool::globalInstance()->start([promise, path, encoding] {
        promise->start();
        promise->addResult(std::make_shared<FileForOpening>(read(path, encoding)));
        promise->finish();
    });
    return future;
}

void decodeInto(FileForOpening& file, const QByteArray& bytes, const QString& path,
                std::optional<TextEncoding> encoding) {
    FileText decoded;
    if (encoding) {
        std::optional<DecodedText> read =
            TextFileCodec::decodeAs(std::string_view(bytes.constData(), size_t(bytes.size())), encoding->encoding);
        // On this failure only the error is set; text, language and format keep their defaults, so
        // callers must look at the error first.
        if (!read) {
            file.error = QStringLiteral("Some of its bytes have no meaning in ") + encodingTitle(*encoding) +
                         QStringLiteral(".");
            return;
        }
        decoded = FileText{fromU16(read->text), read->encoding, read->lineEnding};
    } else {
        decoded = decodeFileText(bytes);
    }
    const std::u16string fileName = QFileInfo(path).fileName().toStdU16String();
    // The view points into decoded.text without a copy, so detection has to run before the text is
    // moved out below.
    file.language = Language::detect(
        std::u16string_view(fileName),
        std::u16string_view(reinterpret_cast<const char16_t*>(decoded.text.utf16()), size_t(decoded.text.size())));
    file.encoding = decoded.encoding;
    file.lineEnding = decoded.lineEnding;
    file.text = std::move(decoded.text);
}

}  // namespace

qint64 leastLength(qint64 bytes, std::string_view head) {
    // UTF-32 takes 4 bytes a character and 8 for a CRLF pair read as one
    // break; nothing else takes more than 4 bytes a UTF-16 unit (a CRLF in
    // UTF-16, a GB18030 four-byte sequence).
    const bool utf32 = head.size() == 4 && (head == std::string_view("\xFF\xFE\0\0", 4) ||
                                            head == std::string_view("\0\0\xFE\xFF", 4));
    // Rounding down keeps this a lower bound: 803 bytes give 100 units after a UTF-32 mark and 200
    // otherwise.
    return utf32 ? bytes / 8 : bytes / 4;
}

QString canonicalPath(const QUrl& url) {
    const QString path = QDir::cleanPath(QFileInfo(url.toLocalFile()).absoluteFilePath());
    // Empty when the file does not exist; the cleaned absolute path then stands in, so a missing
    // file still has a usable key.
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? path : resolved;
}

// Encodings whose text has zero bytes throughout.
bool isWide(const std::optional<TextEncoding>& encoding) {
    if (!encoding) return false;
    using namespace Encodings;
    const EncodingId id = encoding->encoding;
    return id == utf16 || id == utf16LittleEndian || id == utf16BigEndian || id == utf32 || id == utf32LittleEndian ||
           id == utf32BigEndian;
}

FileForOpening read(const QString& path, std::optional<TextEncoding> encoding) {
    FileForOpening file;
    const QFileInfo info(path);
    // Taken before the bytes are read, so a write that lands during the read leaves a newer date
    // on disk than the one kept here.
    file.modified = info.lastModified();
    file.writable = info.isWritable();
    // Opened without waiting, then checked as opened: a name that became a
    // FIFO or a device since it was looked at must not block this thread.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        file.error = QString::fromLocal8Bit(std::strerror(errno));
        return file;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        file.error = QStringLiteral("It is not a regular file.");
        return file;
    }
    // Refused before a byte is read when even the densest encoding would give
    // more than the editor holds.
    char head[4] = {};
    // pread leaves the file offset at 0, so the full read below still starts at the first byte. A
    // failure gives -1, which is clamped to an empty head.
    const ssize_t headSize = ::pread(fd, head, 4, 0);
    const bool askedUtf32 = encoding && (encoding->encoding == Encodings::utf32 ||
                                         encoding->encoding == Encodings::utf32LittleEndian ||
                                         encoding->encoding == Encodings::utf32BigEndian);
    // UTF-32 asked for by name needs no byte order mark to count as such: 4000 bytes are then at
    // least 500 units, not 1000.
    const qint64 least =
        askedUtf32 ? qint64(opened.st_size) / 8
                   : leastLength(qint64(opened.st_size), std::string_view(head, size_t(std::max<ssize_t>(0, headSize))));
    if (!PageLimits::fits(least)) {
        ::close(fd);
        file.error = PageLimits::tooLong(least, /*atLeast=*/true);
        return file;
    }
    QFile device;
    // Once this succeeds the QFile owns the descriptor, so the returns below do not close it
    // themselves.
    if (!device.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        file.error = device.errorString();
        return file;
    }
    QByteArray bytes = readAllLarge(device);
    if (device.error() != QFileDevice::NoError) {
        file.error = device.errorString();
        return file;
    }
    // Even plain letters carry zero bytes in UTF-16 and UTF-32, so the zero-byte test is skipped
    // when one of those was asked for.
    if (!isWide(encoding) && MainWindowController::looksBinary(bytes)) {
        file.binary = true;
        file.bytes = std::move(bytes);
        return file;
    }
    decodeInto(file, bytes, path, encoding);
    return file;
}

void decodeBinary(FileForOpening& file, const QString& path, std::optional<TextEncoding> encoding) {
    const QByteArray bytes = std::move(file.bytes);
    file.bytes = QByteArray();
    file.binary = false;
    decodeInto(file, bytes, path, encoding);
}

QCoro::Task<Shared> readForOpening(QString path, std::optional<TextEncoding> encoding) {
    // take() removes the entry, so a launch read serves one opening and a later one reads the disk
    // again. A launch read used detection, so it cannot answer a request for a given encoding.
    QFuture<Shared> future =
        !encoding && launchReads().contains(path) ? launchReads().take(path) : startRead(path, encoding);
    Shared file = co_await future;
    co_return file;
}

QCoro::Task<Shared> decodeForOpening(Shared file, QString path, std::optional<TextEncoding> encoding) {
    auto promise = std::make_shared<QPromise<Shared>>();
    QFuture<Shared> future = promise->future();
    // The worker changes the caller's own object, not a copy: nobody else may touch it until the
    // future is finished.
    QThreadPool::globalInstance()->start([promise, file, path, encoding] {
        promise->start();
        decodeBinary(*file, path, encoding);
        promise->addResult(file);
        promise->finish();
    });
    Shared decoded = co_await future;
    co_return decoded;
}

void startLaunchReads(const QList<QUrl>& arguments) {
    QStringList paths;
    if (Session::reopenDocuments()) {
        if (const std::optional<Session::Contents> contents = Session::read()) {
            const auto& entries = contents->documents;
            // The current document first: the first screen waits for it.
            if (contents->current && *contents->current >= 0 && *contents->current < entries.size())
                if (const auto& path = entries.at(int(*contents->current)).path) paths << *path;
            // The current document is listed a second time here, and the table check below skips
            // the repeat: with A, B, C and B current, the reads start as B, A, C.
            for (const Session::Entry& entry : entries)
                if (entry.path) paths << *entry.path;
        }
    }
    for (const QUrl& url : arguments)
        if (url.isLocalFile()) paths << url.toLocalFile();
    for (const QString& given : paths) {
        const QString path = canonicalPath(QUrl::fromLocalFile(given));
        // Only regular files: reading a device or a pipe could block or never end.
        if (launchReads().contains(path) || !QFileInfo(path).isFile()) continue;
        launchReads().insert(path, startRead(path));
    }
}

void forgetLaunchReads() {
    // Reads still running are not stopped; their workers hold the promise themselves, and the
    // result is freed with it.
    launchReads().clear();
}

}  // namespace qwed::FileReads
