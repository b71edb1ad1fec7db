/*
 * Hands files or selected text to the editor and answers with an error text, where an empty answer
 * means the request was passed on. selectedText() supplies the text for callers that have none of
 * their own.
 */
#include "integration/ServiceProvider.h"

#include "prompts/Prompter.h"
#include "shell/AppDelegate.h"
#include "window/MainWindowController.h"

#include <QClipboard>
#include <QGuiApplication>

namespace qwed {

QString ServiceProvider::openFilesService(AppDelegate* app, const QList<QUrl>& urls) {
    QList<QUrl> files;
    for (const QUrl& url : urls)
        if (url.isLocalFile()) files << url;
    // URLs that aren't local files are dropped quietly; the error is given only when nothing
    // remains, so a mixed list still opens its local files.
    if (files.isEmpty()) return QStringLiteral("No file was given.");
    app->openUrls(files);
    return {};
}

QString ServiceProvider::newDocumentService(AppDelegate* app, const QString& text) {
    MainWindowController* controller = app->mainWindow();
    if (text.isEmpty()) {
        const QString message = QStringLiteral("No text was selected.");
        AlertRequest notice;
        notice.message = message;
        notice.style = AlertRequest::Style::informational;
        Prompter::current().notice(controller->window(), notice);
        return message;
    }
    controller->newUntitled(text);
    controller->bringForward();
    return {};
}

QString ServiceProvider::selectedText() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return {};
    // A primary selection exists only on some platforms, such as X11. Where it is missing or
    // empty, the ordinary clipboard is used.
    if (clipboard->supportsSelection()) {
        const QString selected = clipboard->text(QClipboard::Selection);
        if (!selected.isEmpty()) return selected;
    }
    return clipboard->text(QClipboard::Clipboard);
}

}  // namespace qwed
