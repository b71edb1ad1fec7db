/*
 * Carries out one link as a coroutine: parseLink() sorts it into a kind, and the switch hands it
 * to the app delegate, the main window or the selection service. Only the "open" branch awaits
 * anything; the others run straight through.
 */
#include "integration/EditorLink.h"

#include "bridge/PageLimits.h"
#include "documents/TextDocument.h"
#include "integration/LinkRequest.h"
#include "integration/ServiceProvider.h"
#include "shell/AppDelegate.h"
#include "textfile/TextFileCodec.h"
#include "window/MainWindowController.h"

#include <QPointer>

namespace qwed {

QCoro::Task<void> EditorLink::handle(QUrl url, AppDelegate* app) {
    const LinkRequest request = parseLink(url);
    switch (request.kind) {
    case LinkRequest::Kind::none:
        co_return;
    case LinkRequest::Kind::open:
        co_await app->openFile(QUrl::fromLocalFile(request.path), request.line);
        co_return;
    case LinkRequest::Kind::newFromFile: {
        // An accepted file has been unlinked by the time its bytes arrive, so from here on the
        // text is held in memory. An empty file still gives bytes, and so an empty document.
        const std::optional<QByteArray> bytes = takePipedFile(request.file);
        if (!bytes) co_return;
        const DecodedText decoded = TextFileCodec::decode(std::string_view(bytes->constData(), bytes->size()));
        MainWindowController* controller = app->mainWindow();
        // The limit applies to the decoded text, whose length can differ from the file's byte
        // count.
        if (!PageLimits::fits(static_cast<qsizetype>(decoded.text.size()))) {
            controller->showError(QStringLiteral("The piped text couldn\u2019t be opened."),
                                  PageLimits::tooLong(static_cast<qsizetype>(decoded.text.size())));
            co_return;
        }
        controller->newUntitled(fromU16(decoded.text));
        controller->bringForward();
        co_return;
    }
    case LinkRequest::Kind::newFromSelection:
        ServiceProvider::newDocumentService(app, ServiceProvider::selectedText());
        co_return;
    }
}

}  // namespace qwed
