// Moving text from the page to disk, and asking before unsaved changes go.
#include "bridge/EditorBridge.h"
#include "documents/RecentDocuments.h"
#include "documents/TextDocument.h"
#include "encodings/EncodingChoices.h"
#include "prompts/Prompter.h"
#include "session/Session.h"
#include "sidebar/SidebarView.h"
#include "textfile/FileIO.h"
#include "textfile/TextFileCodec.h"
#include "window/FileReads.h"
#include "window/MainWindowController.h"
#include "window/PageRecovery.h"
#include "writing/WriteQueue.h"
#include "writing/WritesInFlight.h"

#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QScopeGuard>

namespace qwed {

namespace {
QString quoted(const QString& name) {
    return QStringLiteral("\u201C") + name + QStringLiteral("\u201D");
}
}  // namespace

void MainWindowController::bringForward() {
    if (!window_) return;
    window_->show();
    window_->raise();
    window_->activateWindow();
}

namespace {
// What the writer did with one text.
struct WriteOutcome {
    enum class Kind { written, unrepresentable, failed } kind = Kind::failed;
    QString message;  // the reason, when not written
    QDateTime fileDate;
    quint64 folderDevice = 0;
};
}  // namespace

QCoro::Task<bool> MainWindowController::write(TextDocument* document, QUrl url) {
    QPointer<MainWindowController> self = this;
    QPointer<TextDocument> doc = document;
    ++doc->writesInProgress;
    auto done = qScopeGuard([doc] {
        if (doc) --doc->writesInProgress;
    });
    // One write of a document at a time: the page marks as saved the text of
    // its last snapshot, so the next snapshot waits until this one is marked.
    const QString turnKey = WritesInFlight::documentKey(doc->id);
    const Turns::Turn turn = co_await writes_->turns.take(turnKey);
    if (!self || !doc) co_return false;
    while (true) {
        const quint64 takenAt = recovery_->nextMoment();
        std::optional<QString> snapshot = co_await bridge_->requestText(QStringLiteral("snapshot"), doc->id);
        if (!self || !doc) co_return false;
        // No page will come back: the text known besides it is the newest
        // there is, and saving it beats saving nothing.
        const bool fromPage = snapshot.has_value();
        if (!snapshot && bridge_->hasGivenUp()) {
            snapshot = recovery_->lastKnownText(*doc);
            if (!snapshot) {
                showError(QStringLiteral("The document %1 couldn\u2019t be saved.").arg(quoted(doc->displayName())),
                          QStringLiteral("The editor stopped and couldn\u2019t be brought back, and its latest "
                                         "changes went with it. The file is as it was."));
                co_return false;
            }
        }
        if (!snapshot) co_return false;
        const QString text = *snapshot;

        // Encoding and writing happen on the writer's thread; the window goes
        // on meanwhile. Edits made now stay unsaved (the page marks only the
        // snapshot as saved); a format chosen now is not the one written.
        const TextEncoding encoding = doc->encoding;
        const LineEnding lineEnding = doc->lineEnding;
        const QString path = url.toLocalFile();
        // Only a file saved where it was: Save As names its folder anew.
        const quint64 expectedDevice = url == doc->url ? doc->folderDevice : 0;
        auto encodeAndWrite = [text, encoding, lineEnding, path, expectedDevice]() {
            WriteOutcome outcome;
            // The file is gone and its folder is on another disk now: the
            // disk it was on was most likely removed, leaving its mount
            // point bare. Saving there would "succeed" into that folder.
            const quint64 device = folderDeviceOf(path);
            if (expectedDevice && device && device != expectedDevice && !QFileInfo::exists(path)) {
                outcome.message = QStringLiteral(
                    "The folder \u201C%1\u201D is no longer on the disk the file was on; was that disk removed? "
                    "Connect it again, or use Save As to choose where to save.")
                                      .arg(QFileInfo(path).absolutePath());
                return outcome;
            }
            std::string bytes;
            try {
                bytes = TextFileCodec::encode(
                    std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())),
                    encoding, lineEnding);
            } catch (const TextFileCodecError& error) {
                outcome.kind = WriteOutcome::Kind::unrepresentable;
                outcome.message = QString::fromStdString(error.errorDescription());
                return outcome;
            } catch (const std::exception& error) {
                outcome.message = QString::fromLocal8Bit(error.what());
                return outcome;
            }
            try {
                FileIO::write(bytes, QFile::encodeName(path).toStdString());
                outcome.kind = WriteOutcome::Kind::written;
                outcome.fileDate = modificationDate(path);
                outcome.folderDevice = folderDeviceOf(path);
            } catch (const std::exception& error) {
                outcome.message = QString::fromLocal8Bit(error.what());
            }
            return outcome;
        };
        writes_->begin();
        auto booked = qScopeGuard([self] {
            if (self) self->writes_->end();
        });
        const WriteOutcome outcome = co_await WriteQueue::shared().run(path, std::move(encodeAndWrite));
        if (!self) co_return false;
        // Closed meanwhile: the file is written all the same, nothing to mark.
        if (!doc) co_return outcome.kind == WriteOutcome::Kind::written;

        if (outcome.kind == WriteOutcome::Kind::unrepresentable) {
            booked.dismiss();
            writes_->end();
            AlertRequest offer;
            offer.message = outcome.message;
            offer.informativeText = QStringLiteral("Save it as Unicode (UTF-8) instead?");
            offer.buttons = {QStringLiteral("Save as UTF-8"), QStringLiteral("Cancel")};
            const int answer = co_await Prompter::current().alert(window_, offer);
            if (!self || !doc || answer != 0) co_return false;
            doc->encoding = TextEncoding::utf8;
            continue;
        }
        if (outcome.kind == WriteOutcome::Kind::failed) {
            showError(QStringLiteral("The document %1 couldn\u2019t be saved.").arg(quoted(doc->displayName())),
                      outcome.message);
            co_return false;
        }

        doc->fileDate = outcome.fileDate;
        doc->folderDevice = outcome.folderDevice;
        if (doc->encoding == encoding && doc->lineEnding == lineEnding) doc->formatDirty = false;
        // No page will report it clean: its known text is the file's now.
        if (!fromPage) doc->textDirty = false;
        recovery_->documentSaved(doc->id, takenAt);
        sessionNeedsSaving = true;
        sidebar_->refreshRow(doc);
        if (doc == current_) updateChrome();
        // The page answers with a clean report, which clears textDirty; the
        // write counts as under way until the page has marked it.
        co_await bridge_->request(QStringLiteral("markSaved"), doc->id);
        if (!self) co_return true;
        booked.dismiss();
        writes_->end();
        if (!doc) co_return true;
        // The session file may still hold an older unsaved text of this
        // document (written, or being written, from a text taken before this
        // one), which after a crash would come back over the newer file: the
        // save is done only once the session no longer says so.
        if (recovery_->sessionHoldsOlderText(doc->id) || writes_->turns.busy(WritesInFlight::sessionKey()))
            co_await saveSession(Session::reopenDocuments());
        co_return true;
    }
}

QCoro::Task<bool> MainWindowController::saveAs(TextDocument* document) {
    QPointer<MainWindowController> self = this;
    QPointer<TextDocument> doc = document;
    select(doc);
    bringForward();

    SaveFileRequest request;
    if (doc->hasFile()) {
        request.proposedName = QFileInfo(doc->filePath()).fileName();
        request.startFolder = QFileInfo(doc->filePath()).absolutePath();
    } else {
        request.proposedName = doc->displayName().replace(QLatin1Char(' '), QLatin1Char('_')) + QStringLiteral(".txt");
    }
    const EncodingChoices::Listing encodings = EncodingChoices::forSaving(doc->encoding);
    request.format.encodings = encodings.titles;
    request.format.encoding = std::max(0, encodings.indexOf(doc->encoding));
    for (LineEnding::Value value : LineEnding::allCases) {
        if (LineEnding(value) == doc->lineEnding) request.format.lineEnding = int(request.format.lineEndings.size());
        request.format.lineEndings << toQString(LineEnding(value).title());
    }
    const std::optional<SaveFileAnswer> answer = co_await Prompter::current().saveFile(window_, request);
    if (!self || !doc || !answer || answer->path.isEmpty()) co_return false;
    const std::optional<QString> chosen = answer->path;

    // One document per file: written over a file another document has open,
    // the two would overwrite each other's saves, and after a crash only one
    // of them would come back with that file.
    const QString target = FileReads::canonicalPath(QUrl::fromLocalFile(*chosen));
    for (TextDocument* other : documents_) {
        if (other != doc && other->hasFile() && FileReads::canonicalPath(other->url) == target) {
            showError(QStringLiteral("\u201c%1\u201d is already open in another document.").arg(QFileInfo(target).fileName()),
                      QStringLiteral("Close that document first, or save this one under another name."));
            co_return false;
        }
    }

    const QUrl oldUrl = doc->url;
    const TextEncoding oldEncoding = doc->encoding;
    const LineEnding oldLineEnding = doc->lineEnding;
    const bool oldFormatDirty = doc->formatDirty;
    // The format chosen in the panel is the one written, and the document's
    // from then on; a write that fails leaves the document as it was.
    if (answer->encoding >= 0 && size_t(answer->encoding) < encodings.encodings.size() &&
        encodings.encodings[size_t(answer->encoding)])
        doc->encoding = *encodings.encodings[size_t(answer->encoding)];
    if (answer->lineEnding >= 0 && size_t(answer->lineEnding) < LineEnding::allCases.size())
        doc->lineEnding = LineEnding::allCases[size_t(answer->lineEnding)];
    if (doc->encoding != oldEncoding || doc->lineEnding != oldLineEnding) doc->formatDirty = true;
    // The new name is taken before the page's text arrives; write() counts
    // itself in progress from its first step, so the target's older date is
    // not taken for an outside change meanwhile.
    doc->url = QUrl::fromLocalFile(QFileInfo(*chosen).absoluteFilePath());
    const bool written = co_await write(doc, doc->url);
    if (!self || !doc) co_return false;
    if (!written) {
        doc->url = oldUrl;
        doc->encoding = oldEncoding;
        doc->lineEnding = oldLineEnding;
        doc->formatDirty = oldFormatDirty;
        updateChrome();
        co_return false;
    }
    watchDocumentFiles();

    if (doc->language == Language::text) {
        const auto text = co_await bridge_->request(QStringLiteral("text"), doc->id);
        if (!self || !doc) co_return true;
        const std::u16string body = text && text->isString() ? text->toString().toStdU16String() : std::u16string();
        const std::u16string name = QFileInfo(doc->filePath()).fileName().toStdU16String();
        doc->language = Language::detect(std::u16string_view(name), body);
        bridge_->perform(QStringLiteral("setLanguage"), {doc->id, toQString(doc->language.rawValue())});
    }
    doc->isLocked = false;
    bridge_->perform(QStringLiteral("setReadOnly"), {doc->id, false});
    recent_->note(doc->filePath());
    sessionNeedsSaving = true;
    sidebar_->reload(current_);
    updateChrome();
    co_return true;
}

QCoro::Task<bool> MainWindowController::save(TextDocument* document) {
    if (!document->hasFile()) co_return co_await saveAs(document);
    co_return co_await write(document, document->url);
}

QCoro::Task<bool> MainWindowController::saveAll() {
    QPointer<MainWindowController> self = this;
    const QList<QPointer<TextDocument>> list(documents_.begin(), documents_.end());
    for (const QPointer<TextDocument>& doc : list) {
        if (!self) co_return false;
        if (!doc || !doc->isDirty()) continue;
        if (!co_await save(doc)) co_return false;
    }
    co_return true;
}

QCoro::Task<bool> MainWindowController::confirmClose(TextDocument* document) {
    if (!document->isDirty()) co_return true;
    QPointer<MainWindowController> self = this;
    QPointer<TextDocument> doc = document;
    select(doc);
    bringForward();
    AlertRequest question;
    question.message = QStringLiteral("Do you want to save the changes you made to ") + quoted(doc->displayName()) +
                       QStringLiteral("?");
    question.informativeText = QStringLiteral("Your changes will be lost if you don't save them.");
    question.buttons = {QStringLiteral("Save"), QStringLiteral("Cancel"), QStringLiteral("Don't Save")};
    question.keys.insert(QStringLiteral("Don't Save"), QKeySequence(Qt::CTRL | Qt::Key_D));
    const int answer = co_await Prompter::current().alert(window_, question);
    if (!self || !doc) co_return false;
    if (answer == 2) co_return true;
    if (answer != 0) co_return false;
    co_return co_await save(doc);
}

QCoro::Task<void> MainWindowController::closeDocument(TextDocument* document) {
    QPointer<MainWindowController> self = this;
    QPointer<TextDocument> doc = document;
    const bool mayClose = co_await confirmClose(doc);
    if (self && doc && mayClose) remove(doc, true);
}

QCoro::Task<bool> MainWindowController::closeWindow() {
    QPointer<MainWindowController> self = this;
    const QList<QPointer<TextDocument>> list(documents_.begin(), documents_.end());
    for (const QPointer<TextDocument>& doc : list) {
        if (!self) co_return false;
        if (!doc) continue;
        if (!co_await confirmClose(doc)) co_return false;
    }
    if (!self) co_return false;
    for (const QPointer<TextDocument>& doc : list)
        if (doc) remove(doc, false);
    if (window_) window_->hide();
    co_return true;
}

QCoro::Task<void> MainWindowController::revertToSaved() {
    if (!current_ || !current_->hasFile() || !current_->isDirty()) co_return;
    QPointer<MainWindowController> self = this;
    QPointer<TextDocument> doc = current_;
    AlertRequest question;
    question.message = QStringLiteral("Revert ") + quoted(doc->displayName()) + QStringLiteral(" to the saved version?");
    question.informativeText = QStringLiteral("Your current changes will be discarded (you can still undo the revert).");
    question.buttons = {QStringLiteral("Revert"), QStringLiteral("Cancel")};
    const int answer = co_await Prompter::current().alert(window_, question);
    if (self && doc && answer == 0) reload(doc);
}

}  // namespace qwed
