/*
 * Turns a link into a LinkRequest and takes over the file that a "new" link names. parseLink()
 * sets a kind only once the required parameter has passed, so an early return leaves Kind::none.
 * takePipedFile() checks the name and folder, opens the file, checks what it opened, and only then
 * reads and unlinks it; pipeFolders() supplies the folders it accepts by default.
 */
#include "integration/LinkRequest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrlQuery>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qwed {

namespace {

QString parameter(const QUrlQuery& query, const QString& name) {
    // The first match wins even when its value is empty, so path=&path=/a counts as a missing
    // path.
    for (const auto& item : query.queryItems(QUrl::FullyDecoded))
        if (item.first == name) return item.second;
    return {};
}

}  // namespace

std::optional<int> parseLineNumber(const QString& text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    // An empty text and a lone sign both end here, as no digit is left to read.
    if (i == text.size()) return std::nullopt;
    long long value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + (c - u'0');
        // Stopping this early keeps value from overflowing however many digits follow. One past
        // INT_MAX is let through because 2147483648 with a minus sign is INT_MIN; without the
        // sign, the range check after the loop refuses it.
        if (value > static_cast<long long>(INT_MAX) + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > INT_MAX || value < INT_MIN) return std::nullopt;
    return static_cast<int>(value);
}

LinkRequest parseLink(const QUrl& url) {
    LinkRequest request;
    if (!url.isValid() || url.scheme() != u"qwtexteditor") return request;
    const QUrlQuery query(url);
    const QString host = url.host();
    if (host == u"open") {
        const QString path = parameter(query, QStringLiteral("path"));
        // A NUL inside the path would end it early in system calls, which would then act on
        // another file than the one named.
        if (path.isEmpty() || !QDir::isAbsolutePath(path) || path.contains(QChar(u'\0'))) return request;
        request.kind = LinkRequest::Kind::open;
        request.path = QDir::cleanPath(path);
        request.line = parseLineNumber(parameter(query, QStringLiteral("line")));
    } else if (host == u"new") {
        const QString file = parameter(query, QStringLiteral("file"));
        if (file.isEmpty()) return request;
        request.kind = LinkRequest::Kind::newFromFile;
        request.file = file;
    } else if (host == u"selection") {
        request.kind = LinkRequest::Kind::newFromSelection;
    }
    return request;
}

QStringList pipeFolders() {
    QStringList folders;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) {
        struct stat info {};
        if (::stat(QFile::encodeName(runtime).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
            info.st_uid == ::getuid())
            folders << runtime;
    }
    folders << QDir::tempPath();
    // The editor may have been started with another TMPDIR than the shell
    // that runs qwed; qwed falls back to /tmp as well.
    if (!folders.contains(QStringLiteral("/tmp"))) folders << QStringLiteral("/tmp");
    return folders;
}

std::optional<QByteArray> takePipedFile(const QString& path, const QStringList& folders) {
    if (!QDir::isAbsolutePath(path) || path.contains(QChar(u'\0'))) return std::nullopt;
    const QFileInfo given(QDir::cleanPath(path));
    const QString name = given.fileName();
    if (!name.startsWith(QStringLiteral("qwed"))) return std::nullopt;
    // Only the parent folder is resolved. Resolving the whole path would follow a link in the
    // file's own place and hide it from the open below.
    const QString parent = QFileInfo(given.path()).canonicalFilePath();
    if (parent.isEmpty()) return std::nullopt;
    bool inFolder = false;
    for (const QString& folder : folders) {
        // A folder that doesn't exist has an empty canonical path and matches nothing.
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        inFolder = inFolder || (!canonical.isEmpty() && canonical == parent);
    }
    if (!inFolder) return std::nullopt;
    // From here on the file is reached through the folder's resolved path, so
    // no link in the given path can be changed between the check and the read;
    // O_NOFOLLOW refuses a link in the file's own place.
    const QByteArray file = QFile::encodeName(parent + u'/' + name);
    // O_NONBLOCK keeps a FIFO without a writer from blocking the open, so that the regular-file
    // check below gets its chance to refuse it.
    const int fd = ::open(file.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    // The checks question the open descriptor rather than the path, so they describe the very file
    // that is read, even if the name is pointed elsewhere meanwhile. A link count above 1 means
    // the file has another name too.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid() || info.st_nlink != 1) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray bytes;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            bytes.clear();
            break;
        }
    }
    ::close(fd);
    ::unlink(file.constData());
    return bytes;
}

}  // namespace qwed
