#pragma once
#include <QList>
#include <QStringList>
#include <QUrl>

namespace qwed {

// The files and links named on the command line, in order. Relative paths
// count from the current folder; "qwtexteditor" links and file URLs are taken
// as given. A word starting with "-" is an option and skipped, unless a file
// of that name exists; every word after "--" is a file.
QList<QUrl> requestedUrls(const QStringList& arguments);

}  // namespace qwed
