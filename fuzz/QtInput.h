#pragma once
// Fuzzer bytes for targets on Qt: the bytes as they are, or split into a list
// of words at NUL bytes (command lines).
#include <QByteArray>
#include <QStringList>
#include <cstddef>
#include <cstdint>

namespace qwed::fuzz {

inline QByteArray bytesFrom(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

inline QStringList wordsFrom(const uint8_t* data, size_t size) {
    QStringList words;
    for (const QByteArray& word : bytesFrom(data, size).split('\0')) words << QString::fromUtf8(word);
    return words;
}

}  // namespace qwed::fuzz
