/*
 * Turns command-line words into absolute file URLs and editor links in a single pass, keeping
 * their order.
 */
#include "shell/LaunchArguments.h"

#include <QFileInfo>

namespace qwed {

QList<QUrl> requestedUrls(const QStringList& arguments) {
    QList<QUrl> urls;
    bool onlyFiles = false;
    for (const QString& argument : arguments) {
        // An empty word names nothing.
        if (argument.isEmpty()) continue;
        // After "--" even "-x" or "file:a" is a plain path, and a second "--" is a file too.
        if (onlyFiles) {
            urls << QUrl::fromLocalFile(QFileInfo(argument).absoluteFilePath());
            continue;
        }
        if (argument == QLatin1String("--")) {
            onlyFiles = true;
            continue;
        }
        if (argument.startsWith(QLatin1Char('-'))) {
            if (QFileInfo(argument).isFile()) urls << QUrl::fromLocalFile(QFileInfo(argument).absoluteFilePath());
            continue;
        }
        // "notes.txt" also parses as a valid URL, but one without a scheme, so it falls through to
        // the last branch and is made absolute there.
        const QUrl url(argument);
        if (url.isValid() && url.scheme() == u"qwtexteditor")
            urls << url;
        else if (url.isValid() && url.isLocalFile() && !url.toLocalFile().isEmpty())
            // "file:notes.txt" counts from the current folder too.
            urls << QUrl::fromLocalFile(QFileInfo(url.toLocalFile()).absoluteFilePath());
        else
            urls << QUrl::fromLocalFile(QFileInfo(argument).absoluteFilePath());
    }
    return urls;
}

}  // namespace qwed
