#include "shell/LaunchArguments.h"

#include <QFileInfo>

namespace qwed {

QList<QUrl> requestedUrls(const QStringList& arguments) {
    QList<QUrl> urls;
    bool onlyFiles = false;
    for (const QString& argument : arguments) {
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
        const QUrl url(argument);
        if (url.scheme() == u"qwtexteditor" || url.isLocalFile())
            urls << url;
        else
            urls << QUrl::fromLocalFile(QFileInfo(argument).absoluteFilePath());
    }
    return urls;
}

}  // namespace qwed
