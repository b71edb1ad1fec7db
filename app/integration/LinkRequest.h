#pragma once
// Reading "qwtexteditor" links, which any program can send (a browser page, a
// script, `qwed`): every link is untrusted. Parsing only reads the link;
// nothing here opens, reads or deletes a file except takePipedFile(), which
// reads and deletes only a file that passes every check below. Needs QtCore
// only (the fuzz target builds it alone).
//
// A parameter's value is the first query item with exactly that name, percent-
// decoded; an item without a value, or with an empty one, is missing.
//   qwtexteditor://open?path=P[&line=N]  open: P must be an absolute path (a
//       relative one would depend on the editor's own working folder); N is a
//       decimal integer with an optional sign, anything else (or an overflow)
//       is no line.
//   qwtexteditor://new?file=F            newFromFile: a file `qwed` wrote.
//   qwtexteditor://selection             newFromSelection: a new document
//       from the primary selection, else the clipboard (`qwed --selection`).
// Any other host, none, or a missing required parameter: Kind::none.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace qwed {

struct LinkRequest {
    enum class Kind { none, open, newFromFile, newFromSelection };
    Kind kind = Kind::none;
    QString path;  // open: absolute and cleaned
    std::optional<int> line;
    QString file;  // newFromFile: as given
};

LinkRequest parseLink(const QUrl& url);

// A decimal integer: an optional + or -, then ASCII digits only, within int.
std::optional<int> parseLineNumber(const QString& text);

// The folders `qwed` writes piped text into, most private first:
// $XDG_RUNTIME_DIR when it is an absolute folder owned by this user, then
// the temporary folder ($TMPDIR), and /tmp.
QStringList pipeFolders();

// The bytes of a file `qwed` wrote, taken over: accepted only when its name
// starts with "qwed", it lies directly in one of `folders` (symbolic links
// in the folder's path resolved), and it is a regular file (not a symbolic
// link, one name only) owned by this user. An accepted file is read and then
// deleted (a read failure gives empty bytes; a failed delete is ignored).
// Anything else: none, and nothing is read or deleted.
std::optional<QByteArray> takePipedFile(const QString& path, const QStringList& folders = pipeFolders());

}  // namespace qwed
