#include "shell/AppDelegate.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QStyleFactory>
#include <QUrl>

int main(int argc, char* argv[]) {
    QApplication::setOrganizationName(QStringLiteral("Quillwen"));
    QApplication::setApplicationName(QStringLiteral("Quillwen Text Editor"));
    QApplication::setApplicationVersion(QStringLiteral(QWED_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("quillwen-text-editor"));
    QApplication app(argc, argv);
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);

    QList<QUrl> files;
    const QStringList arguments = QApplication::arguments().mid(1);
    for (const QString& argument : arguments) {
        if (argument.startsWith(QLatin1Char('-'))) continue;
        const QUrl url(argument);
        files << (url.isLocalFile() ? url : QUrl::fromLocalFile(QFileInfo(argument).absoluteFilePath()));
    }

    qwed::AppDelegate delegate;
    delegate.launch(files);
    return QApplication::exec();
}
