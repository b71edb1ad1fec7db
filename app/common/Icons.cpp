#include "common/Icons.h"

#include <QApplication>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStyle>
#include <QThreadPool>

namespace qwed {

namespace {
const QString appIconName = QStringLiteral("org.quillwen.TextEditor");
}

QIcon applicationIcon() {
    const QIcon window = QApplication::windowIcon();
    if (!window.isNull() && !window.availableSizes().isEmpty()) return window;
    QIcon themed = QIcon::fromTheme(appIconName);
    if (!themed.isNull() && !themed.availableSizes().isEmpty()) return themed;
    QIcon builtIn;
    for (int size : {16, 32, 48, 64, 128, 256}) {
        const QString file = QStringLiteral(":/appicon/%1.png").arg(size);
        if (QFileInfo::exists(file)) builtIn.addFile(file, QSize(size, size));
    }
    return builtIn;
}

QIcon fileKindIcon(const QString& path) {
    static const QMimeDatabase mimes;
    const QFileInfo info(path);
    const QMimeType mime = info.exists() ? mimes.mimeTypeForFile(info) : mimes.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    for (const QString& name : {mime.iconName(), mime.genericIconName()})
        if (QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
    if (info.exists()) {
        const QIcon provided = QFileIconProvider().icon(info);
        if (!provided.isNull()) return provided;
    }
    return QApplication::style()->standardIcon(QStyle::SP_FileIcon);
}

void loadFileKindsInBackground() {
    // The database is shared by every QMimeDatabase and loads once, under its
    // own lock: a lookup on the window's thread meanwhile waits for this one.
    QThreadPool::globalInstance()->start([] { QMimeDatabase().mimeTypeForName(QStringLiteral("text/plain")); });
}

void setUpIcons() {
    // Without a desktop (a bare X session, a remote one) Qt looks in hicolor
    // only, which holds applications' icons but no file icons. The themes
    // tried here inherit hicolor, so the editor's own icon is still found.
    if (!QIcon::hasThemeIcon(QStringLiteral("text-x-generic"))) {
        const QString previous = QIcon::themeName();
        bool found = false;
        for (const QString& theme : {QStringLiteral("Adwaita"), QStringLiteral("breeze"), QStringLiteral("gnome")}) {
            QIcon::setThemeName(theme);
            if ((found = QIcon::hasThemeIcon(QStringLiteral("text-x-generic")))) break;
        }
        if (!found) QIcon::setThemeName(previous);
    }
    if (QApplication::windowIcon().availableSizes().isEmpty()) QApplication::setWindowIcon(applicationIcon());
}

}  // namespace qwed
