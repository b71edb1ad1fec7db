/*
 * Gives each document its identity and display name, and converts between file bytes, the codec's
 * strings and Qt's. Decoding first tries a single pass straight into the final string and falls
 * back to the full codec, whose result is copied over by fromU16.
 */
#include "documents/TextDocument.h"

#include "common/LargeBuffers.h"
#include "textfile/TextFileCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <sys/stat.h>

namespace qwed {

namespace {
// Counts up and never goes back, so a closed document's id is not given to a later one. It is a
// plain int, so documents have to be created on one thread.
int nextDocumentId = 1;
}

TextDocument::TextDocument(const QUrl& url, int untitledNumber, TextEncoding encoding, LineEnding lineEnding,
                           Language language, QObject* parent)
    : QObject(parent),
      id(nextDocumentId++),
      url(url),
      untitledNumber(untitledNumber),
      encoding(encoding),
      lineEnding(lineEnding),
      language(language),
      sessionName(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".txt")) {}

QString TextDocument::displayName() const {
    if (hasFile()) return QFileInfo(filePath()).fileName();
    // Numbers below 2 are not shown: 1 gives "untitled text", 2 gives "untitled text 2".
    if (untitledNumber < 2) return QStringLiteral("untitled text");
    return QStringLiteral("untitled text ") + QString::number(untitledNumber);
}

QString toQString(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QString encodingTitle(const TextEncoding& encoding) {
    return QString::fromStdString(encoding.title());
}

FileText decodeFileText(const QByteArray& bytes) {
    const std::string_view view(bytes.constData(), size_t(bytes.size()));
    if (!bytes.isEmpty()) {
        QString text;
        // One unit per byte is enough room, since UTF-8 never decodes to more UTF-16 units than it
        // has bytes: "é" is 2 bytes and 1 unit, an emoji 4 bytes and 2 units.
        reserveLarge(text, bytes.size());
        // Not cleared first: the decoder writes every unit it keeps, once.
        text.resize(bytes.size());
        if (const auto plain = TextFileCodec::decodePlainInto(view, reinterpret_cast<char16_t*>(text.data()))) {
            text.resize(qsizetype(plain->units));
            // Text much shorter than its bytes (CJK) would keep up to three
            // times its memory for as long as the document lives.
            if (text.capacity() > (qsizetype(1) << 20) && text.capacity() > 2 * text.size()) text.squeeze();
            return {std::move(text), plain->encoding, LineEnding::lf};
        }
    }
    // Empty files come here too. After a failed single pass its partly written buffer is gone, and
    // decoding starts over from the bytes.
    const DecodedText decoded = TextFileCodec::decode(view);
    return {fromU16(decoded.text), decoded.encoding, decoded.lineEnding};
}

QString fromU16(std::u16string_view text) {
    QString out;
    reserveLarge(out, static_cast<qsizetype>(text.size()));
    out.append(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
    return out;
}

quint64 folderDeviceOf(const QString& path) {
    struct stat st {};
    // Asks about the folder rather than the file, so it also works for a path that has not been
    // saved yet.
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    if (::stat(folder.constData(), &st) != 0) return 0;
    return quint64(st.st_dev);
}

QString tildePath(const QString& path) {
    const QString home = QDir::cleanPath(QDir::homePath());
    if (home.isEmpty() || home == QLatin1String("/")) return path;
    if (path == home) return QStringLiteral("~");
    // The slash keeps similar names apart: with home /home/me, /home/me/a.txt becomes ~/a.txt, but
    // /home/media/a.txt stays whole.
    if (path.startsWith(home + QLatin1Char('/'))) return QLatin1Char('~') + path.mid(home.size());
    return path;
}

}  // namespace qwed
