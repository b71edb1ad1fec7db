#pragma once
// Writing paths into the small files other programs run: shell commands and
// freedesktop desktop entries. Every function answers an empty text for a
// path it cannot write safely (a line break or another control character), so
// callers leave the file out rather than write something that would run a
// different program.
#include <QString>

namespace qwed {

// The user's own data folder: $XDG_DATA_HOME when it is an absolute path,
// else ~/.local/share.
QString dataHome();

// 'text' for a POSIX shell, taken literally whatever it holds ('\'' for a quote).
QString shellQuoted(const QString& text);

// One argument of a desktop entry's Exec key, as the value is written in the
// file: double-quoted when needed, with the entry's own escapes and "%%".
QString desktopExecArgument(const QString& text);

// A value for a desktop entry or similar key file: backslashes doubled.
QString desktopEscaped(const QString& value);

}  // namespace qwed
