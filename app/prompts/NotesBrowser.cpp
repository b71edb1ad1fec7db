/*
 * Takes link handling away from QTextBrowser, so a click arrives only as anchorClicked, where an
 * https address with a host goes to openUrl; loadResource answers each request with an empty
 * value.
 */
#include "prompts/NotesBrowser.h"

#include <QDesktopServices>

namespace qwed {

NotesBrowser::NotesBrowser(QWidget* parent) : QTextBrowser(parent) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
    openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        if (url.scheme() == u"https" && !url.host().isEmpty() && openUrl) openUrl(url);
    });
}

QVariant NotesBrowser::loadResource(int, const QUrl&) {
    return {};
}

}  // namespace qwed
