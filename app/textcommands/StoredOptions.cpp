/*
 * Each reader fetches the stored QVariant once and checks its actual type before converting.
 * QVariant's own conversions would turn a mismatched value into false, 0 or an empty string, which
 * could not be told from a real choice.
 */
#include "textcommands/StoredOptions.h"

#include <QVariant>

namespace qwed::StoredOptions {

// Settings files keep every value as text; "true" and "false" are what a
// stored Boolean comes back as.
bool boolean(const QSettings& settings, const QString& key, bool fallback) {
    const QVariant value = settings.value(key);
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    if (value.typeId() == QMetaType::QString) {
        // The match is exact and case-sensitive, so "True" or "1" gives the fallback.
        const QString text = value.toString();
        if (text == u"true") return true;
        if (text == u"false") return false;
    }
    return fallback;
}

qint64 integer(const QSettings& settings, const QString& key, qint64 fallback) {
    const QVariant value = settings.value(key);
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
        return value.toLongLong();
    // "80" gives 80; "", "80px" or a number beyond 64 bits leaves ok false and gives the fallback.
    case QMetaType::QString: {
        bool ok = false;
        const qint64 number = value.toString().toLongLong(&ok);
        return ok ? number : fallback;
    }
    default:
        return fallback;
    }
}

QString string(const QSettings& settings, const QString& key, const QString& fallback) {
    const QVariant value = settings.value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : fallback;
}

}  // namespace qwed::StoredOptions
