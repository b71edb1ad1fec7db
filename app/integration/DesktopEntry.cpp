/*
 * Turns paths into text that a shell or a desktop entry reads back as the same characters. Both
 * quoting functions refuse control characters before they escape anything. The Exec form stacks
 * three layers in a fixed order: double quotes, doubled percent signs, then the entry's own
 * backslash doubling.
 */
#include "integration/DesktopEntry.h"

#include <QDir>

namespace qwed {

namespace {
bool hasControl(const QString& text) {
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) return true;
    return false;
}
}  // namespace

QString dataHome() {
    const QString configured = qEnvironmentVariable("XDG_DATA_HOME");
    if (!configured.isEmpty() && QDir::isAbsolutePath(configured)) return QDir::cleanPath(configured);
    return QDir::homePath() + QStringLiteral("/.local/share");
}

QString shellQuoted(const QString& text) {
    if (hasControl(text)) return {};
    QString quoted = text;
    // A quote can't be escaped inside single quotes, so each one closes the string, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

QString desktopExecArgument(const QString& text) {
    if (text.isEmpty() || hasControl(text)) return {};
    // Reserved characters of the Exec key make quoting necessary; inside the
    // quotes ", `, $ and \ take a backslash.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needsQuotes = false;
    for (QChar c : text) needsQuotes = needsQuotes || reserved.contains(c);
    QString argument;
    if (needsQuotes) {
        argument += u'"';
        for (QChar c : text) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') argument += u'\\';
            argument += c;
        }
        argument += u'"';
    } else {
        argument = text;
    }
    argument.replace(u'%', QStringLiteral("%%"));
    // This layer comes last so that it also doubles the backslashes added for quoting: /a $b
    // becomes "/a \$b", then "/a \\$b".
    return desktopEscaped(argument);
}

QString desktopEscaped(const QString& value) {
    QString escaped = value;
    escaped.replace(u'\\', QStringLiteral("\\\\"));
    return escaped;
}

}  // namespace qwed
