#pragma once
// Fresh buffers for whole documents. Each 4 KiB page of a fresh buffer costs a
// page fault when first written, and on a busy machine those faults cost more
// than the copying itself; huge pages (2 MiB) make them 512 times fewer.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>

#include <sys/mman.h>

#include <cstdint>

namespace qwed {

// Advice only: without it (or where the system says no), ordinary pages.
inline void adviseHugePages(const void* data, size_t bytes) {
    constexpr uintptr_t huge = uintptr_t{2} << 20;
    if (bytes < 2 * huge) return;
    const uintptr_t from = (reinterpret_cast<uintptr_t>(data) + huge - 1) & ~(huge - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(huge - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

// Room for `units` more code units after the string's end.
inline void reserveLarge(QString& text, qsizetype units) {
    text.reserve(text.size() + units);
    adviseHugePages(text.constData() + text.size(), size_t(text.capacity() - text.size()) * sizeof(QChar));
}

// The text as UTF-8 (lone surrogates become U+FFFD, as QString::toUtf8 does).
inline QByteArray utf8Of(const QString& text) {
    if (text.size() < (qsizetype(1) << 20)) return text.toUtf8();
    QByteArray out;
    // Three bytes per unit at most; pages never written cost nothing.
    out.reserve(text.size() * 3);
    adviseHugePages(out.constData(), size_t(out.capacity()));
    QStringEncoder encoder(QStringConverter::Utf8);
    out.resize(text.size() * 3);
    char* end = encoder.appendToBuffer(out.data(), text);
    out.resize(end - out.constData());
    return out;
}

// Everything from the file's current position on, like QFile::readAll, into
// a buffer with huge pages when the file is large. Errors show in file.error().
inline QByteArray readAllLarge(QFile& file) {
    const qint64 size = file.size() - file.pos();
    if (size < (qint64(1) << 22)) return file.readAll();
    QByteArray out;
    out.reserve(size + 1);
    adviseHugePages(out.constData(), size_t(out.capacity()));
    out.resize(size);
    qint64 got = 0;
    while (got < size) {
        const qint64 n = file.read(out.data() + got, size - got);
        if (n <= 0) break;
        got += n;
    }
    out.resize(got);
    // The file grew meanwhile: the rest as well.
    if (got == size && file.error() == QFileDevice::NoError) out += file.readAll();
    return out;
}

// Appends well-formed UTF-8 to `text` exactly (nothing when it is not well-formed): a U+FEFF at the start of a
// piece is a character like any other, never a byte order mark to drop.
// Decoded straight into the room reserved for the whole text when the bytes
// fit (UTF-8 never has fewer bytes than UTF-16 units), else through a copy.
inline void appendUtf8(QString& text, const QByteArray& bytes) {
    // Stateless: bytes ending inside a character are an error, not something to wait for.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
    const qsizetype at = text.size();
    if (text.capacity() - at < bytes.size()) {
        const QString piece = decoder.decode(bytes);
        if (!decoder.hasError())
            text += piece;
        return;
    }
    text.resize(at + bytes.size());
    QChar* end = decoder.appendToBuffer(text.data() + at, bytes);
    text.resize(decoder.hasError() ? at : end - text.constData());
}


}  // namespace qwed
