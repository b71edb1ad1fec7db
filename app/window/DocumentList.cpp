// Opening, adding, selecting and removing the window's documents.
#include "bridge/EditorBridge.h"
#include "bridge/PageLimits.h"
#include "documents/RecentDocuments.h"
#include "documents/TextDocument.h"
#include "encodings/EncodingChoices.h"
#include "encodings/Reinterpreting.h"
#include "prompts/Prompter.h"
#include "sidebar/SidebarView.h"
#include "window/MainWindowController.h"
#include "session/Session.h"
#include "window/FileReads.h"
#include "session/JournalKeeper.h"
#include "window/PageRecovery.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>

namespace qwed {

// The first 8192 bytes decide: a zero byte among them means binary, one further on goes unnoticed.
// UTF-16 text is full of zero bytes (a little-endian "A" is 41 00), so a file that starts with
// either UTF-16 byte order mark is let through before the search. An empty file counts as text.
bool MainWindowController::looksBinary(const QByteArray& bytes) {
    const QByteArray head = bytes.left(8192);
    if (head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF")) return false;
    return head.contains('\0');
}

TextDocument* MainWindowController::documentWithId(int id) const {
    for (TextDocument* doc : documents_)
        if (doc->id == id) return doc;
    return nullptr;
}

// Gives the document that shows the file, or null when there is none: not a local regular file,
// failed to read, too long, or declined by the person. The controller can be destroyed during each
// co_await, so `self` is checked before members are used again.
QCoro::Task<TextDocument*> MainWindowController::open(QUrl url, std::optional<TextEncoding> encoding, BinaryFiles binary) {
    if (!url.isLocalFile()) co_return nullptr;
    const QString path = FileReads::canonicalPath(url);
    // Asked again after each wait in which another request could have added the same path. Without
    // that, one file could end up in two documents.
    auto alreadyOpen = [this, &path]() -> TextDocument* {
        for (TextDocument* doc : documents_)
            if (doc->hasFile() && QDir::cleanPath(doc->filePath()) == path) return doc;
        return nullptr;
    };
    if (TextDocument* doc = alreadyOpen()) {
        select(doc);
        // Naming an encoding for a file that is already open rereads it only when the encoding
        // differs; otherwise the document is just selected.
        if (encoding && doc->encoding.encoding != encoding->encoding) co_await reinterpreting_->reopen(doc, *encoding);
        co_return doc;
    }
    const QFileInfo info(path);
    // Only regular files: reading a device or a pipe could block or never end.
    if (!info.isFile()) co_return nullptr;

    // Read and decoded on a worker thread; the window goes on meanwhile.
    QPointer<MainWindowController> self = this;
    std::shared_ptr<FileForOpening> file = co_await FileReads::readForOpening(path, encoding);
    if (!self) co_return nullptr;
    // The file may have been opened by another request meanwhile.
    if (TextDocument* doc = alreadyOpen()) {
        select(doc);
        co_return doc;
    }
    if (file->error) {
        showError(QStringLiteral("The file \u201C%1\u201D couldn\u2019t be opened.").arg(info.fileName()), *file->error);
        co_return nullptr;
    }

    if (file->binary) {
        if (binary == BinaryFiles::ask) {
            const bool openAnyway = co_await confirmOpenBinary(info.fileName());
            if (!self || !openAnyway) co_return nullptr;
        }
        // Reached once the person agrees, or without a question when the caller passed something
        // other than `ask`. Decoding can fail too, so the error is checked a second time.
        file = co_await FileReads::decodeForOpening(std::move(file), path, encoding);
        if (!self) co_return nullptr;
        if (TextDocument* doc = alreadyOpen()) {
            select(doc);
            co_return doc;
        }
        if (file->error) {
            showError(QStringLiteral("The file \u201C%1\u201D couldn\u2019t be opened.").arg(info.fileName()), *file->error);
            co_return nullptr;
        }
    }

    // Measured on the decoded text, in UTF-16 units, so the size of the file in bytes does not
    // decide.
    if (!PageLimits::fits(file->text.size())) {
        showError(QStringLiteral("The file \u201C%1\u201D couldn\u2019t be opened.").arg(info.fileName()),
                  PageLimits::tooLong(file->text.size()));
        co_return nullptr;
    }
    // The 0 stands where untitled documents carry their number, which starts at 1.
    auto* doc = new TextDocument(QUrl::fromLocalFile(path), 0, file->encoding, file->lineEnding, file->language, this);
    // checkForExternalChanges compares this date with the one on disk and skips documents without
    // a valid date. `isLocked` has to be set before add, which passes it to the page.
    doc->fileDate = file->modified;
    doc->folderDevice = folderDeviceOf(path);
    doc->isLocked = !file->writable;
    add(doc, file->text);
    recent_->note(path);
    co_return doc;
}

// Returns as soon as the first file has to wait; the rest goes on by itself. The lambda captures
// nothing because it is gone once this statement ends, while a coroutine's parameters are copied
// and live as long as it runs.
void MainWindowController::openAll(const QList<QUrl>& urls, std::optional<TextEncoding> encoding) {
    // One after the other, so the documents are added in the order given.
    [](QPointer<MainWindowController> self, QList<QUrl> urls, std::optional<TextEncoding> encoding) -> QCoro::Task<void> {
        for (const QUrl& url : urls) {
            if (!self) co_return;
            co_await self->open(url, encoding);
        }
    }(this, urls, encoding);
}

QWidget* MainWindowController::windowForQuestion() {
    // A question about the window's documents is asked on the window: at
    // launch, before the window would come up, it comes up first, never a
    // dialog of its own on an empty screen.
    if (window_ && !window_->isVisible()) bringForward();
    return window_;
}

QCoro::Task<bool> MainWindowController::confirmOpenBinary(const QString& fileName) {
    AlertRequest alert;
    alert.message = QStringLiteral("\u201C") + fileName + QStringLiteral("\u201D doesn't look like a text file.");
    alert.informativeText = QStringLiteral("It contains binary data. Opening and saving it here may damage it.");
    alert.buttons = {QStringLiteral("Cancel"), QStringLiteral("Open Anyway")};
    const int answer = co_await Prompter::current().alert(windowForQuestion(), alert);
    // Answers are button positions: 0 is Cancel, 1 is Open Anyway. Any other value counts as no.
    co_return answer == 1;
}

TextDocument* MainWindowController::newUntitled(const QString& text, const QString& sessionName, bool stored) {
    ++untitledCount_;
    auto* doc = new TextDocument(QUrl(), untitledCount_, TextEncoding::utf8, LineEnding::lf, Language::text, this);
    // A restored text keeps its Unsaved file, unless another document has it.
    const bool named = Session::isSafeUnsavedName(sessionName) &&
                       std::none_of(documents_.begin(), documents_.end(),
                                    [&](const TextDocument* other) { return other->sessionName == sessionName; });
    // If two restored texts carry the same name, the first gets it and the second keeps the name
    // it was created with, so they never share a file.
    if (named) {
        doc->sessionName = sessionName;
        Session::adopt(sessionName);
    }
    if (!text.isEmpty()) {
        // A document that came with text is never pristine: opening a file
        // must not replace it, even before the page reports it changed.
        doc->textDirty = true;
        recovery_->rememberInitialText(doc->id, text);
        // Skipped only when the text is already stored under the name just taken over. In the
        // other cases it is written under the document's own name, which is settled by now.
        if (!(named && stored)) journal_->storeStartingText(doc->sessionName, text);
    }
    add(doc, text);
    return doc;
}

// A lone untouched untitled document gives way to an opened file. It is removed with `replace`
// false, or remove would put a fresh untitled one in its place.
void MainWindowController::add(TextDocument* document, const QString& text) {
    if (document->hasFile() && documents_.size() == 1 && documents_.first()->isPristineUntitled())
        remove(documents_.first(), false);
    documents_.append(document);
    // The page must know the document before select asks it to show that id.
    documentCall(document->id, QStringLiteral("open"),
                 {document->id, bridge_->largeText(text), toQString(document->language.rawValue()), document->isLocked,
                  !document->hasFile()});
    current_ = nullptr;
    select(document);
    if (document->hasFile()) watchDocumentFiles();
}

void MainWindowController::select(TextDocument* document) {
    if (!document || document == current_) return;
    current_ = document;
    sessionNeedsSaving = true;
    // During a restore the current document changes here, but the page is not told to show it.
    if (!restoring_) bridge_->perform(QStringLiteral("show"), {document->id});
    sidebar_->reload(current_);
    updateChrome();
}

// Asks nothing about unsaved text and drops its journal, so callers settle that first. A document
// not in the list is ignored.
void MainWindowController::remove(TextDocument* document, bool replace) {
    const qsizetype index = documents_.indexOf(document);
    if (index < 0) return;
    bridge_->perform(QStringLiteral("close"), {document->id});
    rewriteSessionIfItHoldsTextOf(document->id);
    recovery_->documentRemoved(document->id);
    journal_->forget(document->id, document->sessionName);
    documents_.removeAt(index);
    sessionNeedsSaving = true;
    if (document == current_) {
        current_ = nullptr;
        // The next document moves up into the gap. With three documents, removing index 0 selects
        // the new index 0; removing index 2 gives min(2, 1) = 1, the new last one.
        if (!documents_.isEmpty()) select(documents_.at(std::min(index, documents_.size() - 1)));
    }
    // Deletion waits for the event loop, so the document can still be used below.
    document->deleteLater();
    if (document->hasFile()) watchDocumentFiles();
    if (documents_.isEmpty() && replace) newUntitled();
    sidebar_->reload(current_);
    updateChrome();
}

void MainWindowController::moveDocument(TextDocument* document, int index) {
    const qsizetype from = documents_.indexOf(document);
    if (from < 0 || documents_.isEmpty()) return;
    // The index is the position after the move and is clamped: with three documents, 7 becomes 2
    // and -1 becomes 0.
    const qsizetype to = std::clamp<qsizetype>(index, 0, documents_.size() - 1);
    if (to == from) return;
    documents_.move(from, to);
    sessionNeedsSaving = true;
    sidebar_->reload(current_);
}

QCoro::Task<void> MainWindowController::showOpenPanel() {
    OpenFilesRequest request;
    if (current_ && current_->hasFile()) request.startFolder = QFileInfo(current_->filePath()).absolutePath();
    const EncodingChoices::Listing encodings = EncodingChoices::forOpening();
    request.format.encodings = encodings.titles;
    QPointer<MainWindowController> self = this;
    const OpenFilesAnswer answer = co_await Prompter::current().openFiles(window_, request);
    if (!self) co_return;
    QList<QUrl> urls;
    for (const QString& file : answer.files) urls << QUrl::fromLocalFile(file);
    std::optional<TextEncoding> encoding;
    // An index outside the list, such as -1, leaves the encoding unset, so the files are opened
    // without a chosen one.
    if (answer.encoding >= 0 && size_t(answer.encoding) < encodings.encodings.size())
        encoding = encodings.encodings[size_t(answer.encoding)];
    openAll(urls, encoding);
}

// Does not wait for the alert to be answered; callers carry on at once.
void MainWindowController::showError(const QString& message, const QString& informative) {
    AlertRequest alert;
    alert.message = message;
    alert.informativeText = informative;
    alert.style = AlertRequest::Style::critical;
    Prompter::current().alert(windowForQuestion(), alert);
}

}  // namespace qwed
