// Noticing files that other programs changed, and reloading them.
#include "bridge/EditorBridge.h"
#include "documents/TextDocument.h"
#include "prompts/Prompter.h"
#include "sidebar/SidebarView.h"
#include "textfile/TextFileCodec.h"
#include "window/MainWindowController.h"
#include "window/FileWatcher.h"
#include "window/PageRecovery.h"

#include <QFile>
#include <sys/stat.h>

namespace qwed {

QDateTime MainWindowController::modificationDate(const QString& path) {
    // stat gives nanoseconds; QDateTime keeps milliseconds, enough to order
    // a save and a later outside change.
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return {};
    const qint64 ms = qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

void MainWindowController::watchDocumentFiles() {
    if (fileWatcher_) fileWatcher_->refresh();
}

void MainWindowController::checkForExternalChanges() {
    const QList<QPointer<TextDocument>> list(documents_.begin(), documents_.end());
    for (const QPointer<TextDocument>& doc : list) {
        if (!doc || !doc->hasFile() || !doc->fileDate.isValid() || doc->writesInProgress > 0) continue;
        // Its question is up: the answer covers what changed meanwhile.
        if (doc->askingToReload) continue;
        const QDateTime now = modificationDate(doc->filePath());
        if (!now.isValid() || now <= doc->fileDate) continue;
        // Handled once per change, whatever the answer.
        doc->fileDate = now;
        if (doc->isDirty())
            askToReload(doc);
        else
            reload(doc);
    }
}

QCoro::Task<void> MainWindowController::askToReload(TextDocument* document) {
    QPointer<MainWindowController> self = this;
    QPointer<TextDocument> doc = document;
    select(doc);
    AlertRequest question;
    question.message = QStringLiteral("\u201C") + doc->displayName() +
                       QStringLiteral("\u201D was changed by another application.");
    question.informativeText =
        QStringLiteral("You also have unsaved changes here. Reload the version on disk and lose your changes?");
    question.buttons = {QStringLiteral("Keep My Changes"), QStringLiteral("Reload from Disk")};
    doc->askingToReload = true;
    const int answer = co_await Prompter::current().alert(window_, question);
    if (!self || !doc) co_return;
    doc->askingToReload = false;
    // Writes that went on while the question was up are part of what it was about.
    if (const QDateTime now = modificationDate(doc->filePath()); now.isValid() && now > doc->fileDate)
        doc->fileDate = now;
    if (answer == 1) {
        reload(doc);
    } else {
        // Kept: what the page took for the saved text is no longer on disk, so
        // the text stays unsaved (and in the session) even if edits bring it back.
        bridge_->perform(QStringLiteral("forgetSaved"), {doc->id});
        // The file its journal started from is gone: the session takes the text now.
        scheduleSessionRewrite();
    }
}

bool MainWindowController::reload(TextDocument* document) {
    // Its own write is under way: what is on disk is about to be the document's text.
    if (document->writesInProgress > 0) return false;
    QFile file(document->filePath());
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return false;
    const DecodedText decoded =
        TextFileCodec::decode(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    takeFileText(document, fromU16(decoded.text), decoded.encoding, decoded.lineEnding);
    return true;
}

void MainWindowController::takeFileText(TextDocument* document, const QString& text, TextEncoding encoding,
                                        LineEnding lineEnding) {
    document->encoding = encoding;
    document->lineEnding = lineEnding;
    document->formatDirty = false;
    bridge_->perform(QStringLiteral("reload"), {document->id, bridge_->largeText(text)});
    recovery_->documentSaved(document->id, recovery_->nextMoment());
    rewriteSessionIfItHoldsTextOf(document->id);
    sessionNeedsSaving = true;
    sidebar_->refreshRow(document);
    if (document == current_) updateChrome();
}

}  // namespace qwed
