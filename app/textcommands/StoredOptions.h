#pragma once
// Reading the remembered choices of the option sheets. A stored value of the
// wrong kind (or one the settings file turned into an unreadable string)
// counts as absent, so the caller's default applies.
#include <QSettings>
#include <QString>

namespace qwed::StoredOptions {

bool boolean(const QSettings& settings, const QString& key, bool fallback);
qint64 integer(const QSettings& settings, const QString& key, qint64 fallback);
QString string(const QSettings& settings, const QString& key, const QString& fallback);

}  // namespace qwed::StoredOptions
