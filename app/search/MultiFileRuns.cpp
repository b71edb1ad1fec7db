// The multi-file search window's requests: collecting matches from the open
// documents and from disk, showing them, and replacing.
#include "bridge/EditorBridge.h"
#include "documents/TextDocument.h"
#include "prompts/Prompter.h"
#include "search/Background.h"
#include "search/MultiFileSearch.h"
#include "search/MultiFileSearchWindowController.h"
#include "search/SearchCoordinator.h"
#include "window/MainWindowController.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>

namespace qwed {

namespace {

const ResultNoun matchNoun{QStringLiteral("match"), QStringLiteral("matches")};

QString plural(qint64 count, const QString& singular, const QString& suffix) {
    return QString::number(count) + u' ' + singular + (count == 1 ? QString() : suffix);
}

std::u16string_view view(const QString& text) {
    return {reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())};
}

QString resolvedPath(const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

// A replacement in a document's text, as the one stretch that differs.
struct TextChange {
    bool ok = false;  // the search ran and replaced something
    std::int64_t count = 0;
    qsizetype from = 0, to = 0;  // in the old text
    QString insert;
};

TextChange changeFor(const SearchOptions& options, const std::u16string& replacement, const QString& text) {
    TextChange change;
    ReplaceResult replaced;
    try {
        replaced = PreparedSearch(options).replaceAll(replacement, view(text));
    } catch (const SearchError&) {
        return change;
    }
    if (replaced.count == 0) return change;
    // Only the stretch that differs goes to the page, so the rest of the
    // document keeps its folds, marks and scroll position.
    const std::u16string_view old = view(text), now = replaced.text;
    size_t prefix = 0;
    const size_t shorter = std::min(old.size(), now.size());
    while (prefix < shorter && old[prefix] == now[prefix]) ++prefix;
    size_t suffix = 0;
    while (suffix < shorter - prefix && old[old.size() - 1 - suffix] == now[now.size() - 1 - suffix]) ++suffix;
    // Never split a surrogate pair.
    auto high = [](char16_t c) { return c >= 0xD800 && c <= 0xDBFF; };
    auto low = [](char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; };
    if (prefix > 0 && high(old[prefix - 1])) --prefix;
    if (suffix > 0 && low(old[old.size() - suffix])) --suffix;
    change.ok = true;
    change.count = replaced.count;
    change.from = qsizetype(prefix);
    change.to = qsizetype(old.size() - suffix);
    change.insert = QString::fromStdU16String(std::u16string(now.substr(prefix, now.size() - suffix - prefix)));
    return change;
}

}  // namespace

MultiFileSearchWindowController& SearchCoordinator::multiFileWindow() {
    if (!multiFile_) {
        multiFile_ = std::make_unique<MultiFileSearchWindowController>();
        QPointer<SearchCoordinator> self = this;
        multiFile_->onFind = [self](const MultiFileSearchRequest& request) {
            if (self) self->runMultiFileSearch(request);
        };
        multiFile_->onReplaceAll = [self](const MultiFileSearchRequest& request) {
            if (self) self->runMultiFileReplace(request);
        };
        multiFile_->onStop = [self] {
            if (self) self->stop();
        };
    }
    return *multiFile_;
}

void SearchCoordinator::stop() {
    if (progress_) progress_->stop = true;
}

QCoro::Task<void> SearchCoordinator::showMultiFileSearch() {
    MultiFileSearchWindowController& searchWindow = multiFileWindow();
    const std::weak_ptr<int> alive = life_;
    QString pattern;
    if (TextDocument* document = window_.current()) {
        const EditorBridge::Result reply =
            co_await window_.bridge()->request(QStringLiteral("currentSearch"), document->id);
        if (alive.expired()) co_return;
        if (reply && reply->isObject()) {
            const QJsonValue search = reply->toObject().value(QLatin1String("search"));
            if (search.isString()) pattern = search.toString();
        }
    }
    QString folder;
    if (TextDocument* document = window_.current(); document && document->hasFile())
        folder = QFileInfo(document->filePath()).absolutePath();
    searchWindow.present(pattern, folder);
}

void SearchCoordinator::startProgress(std::shared_ptr<MultiFileSearch::Progress> progress,
                                      std::function<QString(const MultiFileSearch::Progress&)> text) {
    progress_ = std::move(progress);
    progressText_ = std::move(text);
    if (!progressTimer_) {
        progressTimer_ = new QTimer(this);
        progressTimer_->setInterval(100);
        connect(progressTimer_, &QTimer::timeout, this, [this] {
            if (progress_ && progressText_ && multiFile_) multiFile_->setStatus(progressText_(*progress_));
        });
    }
    progressTimer_->start();
}

void SearchCoordinator::endProgress() {
    if (progressTimer_) progressTimer_->stop();
    progress_.reset();
    progressText_ = nullptr;
}

QCoro::Task<std::vector<MultiFileSearch::OpenText>> SearchCoordinator::openDocumentTexts(QString folder) {
    std::vector<MultiFileSearch::OpenText> texts;
    const std::weak_ptr<int> alive = life_;
    const QList<TextDocument*> documents = window_.documents();
    std::vector<QPointer<TextDocument>> list(documents.begin(), documents.end());
    // The files a folder search lists lie below the folder's resolved path
    // (it follows no link below the folder itself).
    QString below = folder.isEmpty() ? QString() : resolvedPath(folder);
    if (!below.isEmpty() && !below.endsWith(u'/')) below += u'/';
    for (const QPointer<TextDocument>& document : list) {
        if (!document) continue;
        if (!below.isEmpty() && (!document->hasFile() || !resolvedPath(document->filePath()).startsWith(below)))
            continue;
        const int id = document->id;
        std::optional<QString> reply = co_await window_.bridge()->requestText(QStringLiteral("text"), id);
        if (alive.expired()) co_return texts;
        if (!document || !reply) continue;
        texts.push_back({id, document->displayName(), document->hasFile() ? document->url : QUrl(), std::move(*reply)});
    }
    co_return texts;
}

QCoro::Task<MultiFileSearch::Collected> SearchCoordinator::collectMatches(MultiFileSearchRequest request) {
    const std::weak_ptr<int> alive = life_;
    auto progress = std::make_shared<MultiFileSearch::Progress>();
    const QString searching = QStringLiteral("Searching ") + MultiFileSearchWindowController::place(request) + u'…';
    startProgress(progress, [searching](const MultiFileSearch::Progress& p) {
        // The walk comes first; files are counted once their results arrive.
        if (p.files.load() == 0) return searching;
        return searching + u' ' + plural(p.files.load(), QStringLiteral("file"), QStringLiteral("s")) +
               QStringLiteral(", ") + plural(p.matches.load(), QStringLiteral("match"), QStringLiteral("es"));
    });
    // Named, not a temporary inside co_await: GCC 12 destroys such
    // temporaries twice.
    QString folder;
    if (request.scope.kind != MultiFileSearchRequest::Scope::Kind::openDocuments) folder = request.scope.folder;
    std::vector<MultiFileSearch::OpenText> texts = co_await openDocumentTexts(folder);
    if (alive.expired()) co_return MultiFileSearch::Collected{};
    MultiFileSearch::Collected collected;
    if (request.scope.kind == MultiFileSearchRequest::Scope::Kind::openDocuments) {
        auto work = [options = request.options, texts = std::move(texts), progress] {
            return MultiFileSearch::searchTexts(options, texts, *progress);
        };
        collected = co_await offThread(std::move(work));
    } else {
        auto work = [request, texts = std::move(texts), progress] {
            return MultiFileSearch::searchFolder(request, texts, *progress);
        };
        collected = co_await offThread(std::move(work));
    }
    if (alive.expired()) co_return MultiFileSearch::Collected{};
    if (progress_ == progress) endProgress();
    co_return collected;
}

QCoro::Task<void> SearchCoordinator::runMultiFileSearch(MultiFileSearchRequest request) {
    MultiFileSearchWindowController& searchWindow = multiFileWindow();
    if (searchWindow.isRunning()) co_return;
    const QString place = MultiFileSearchWindowController::place(request);
    searchWindow.setStatus(QStringLiteral("Searching ") + place + u'…');
    searchWindow.setRunning(true);
    connectResultsWindow();
    const std::weak_ptr<int> alive = life_;

    MultiFileSearch::Collected collected = co_await collectMatches(request);
    if (alive.expired()) co_return;
    qint64 matches = 0;
    for (const FileMatches& group : collected.results) matches += qint64(group.matches.size());
    const qint64 groups = qint64(collected.results.size());
    const QString counted = plural(matches, QStringLiteral("match"), QStringLiteral("es")) + QStringLiteral(" in ") +
                            QString::number(groups) + QStringLiteral(" of ") + QString::number(collected.searched) +
                            QStringLiteral(" files.");
    searchWindow.setStatus(collected.stopped ? QStringLiteral("Stopped: ") + counted : counted);
    searchWindow.setRunning(false);
    const QString searchedFiles = plural(collected.searched, QStringLiteral("file"), QStringLiteral("s"));
    const QString note = (collected.stopped ? QStringLiteral("Stopped after searching ") : QStringLiteral("Searched ")) +
                         searchedFiles + QStringLiteral(" in ") + place + u'.';
    const QString pattern = QString::fromStdU16String(request.options.pattern);
    resultsWindow().show(std::move(collected.results),
                         QStringLiteral("Search Results: \u201C") + pattern + QStringLiteral("\u201D"), note, matchNoun);
}

TextDocument* SearchCoordinator::openDocumentFor(const FileMatches& group) const {
    if (group.documentID)
        if (TextDocument* document = window_.documentWithId(*group.documentID)) return document;
    if (!group.url.isValid() || !group.url.isLocalFile()) return nullptr;
    const QString wanted = resolvedPath(group.url.toLocalFile());
    for (TextDocument* document : window_.documents())
        if (document->hasFile() && resolvedPath(document->filePath()) == wanted) return document;
    return nullptr;
}

QCoro::Task<std::optional<std::int64_t>> SearchCoordinator::replaceInDocument(QPointer<TextDocument> document,
                                                                             SearchOptions options,
                                                                             std::u16string replacement) {
    const std::weak_ptr<int> alive = life_;
    if (!document || document->isLocked) co_return std::nullopt;
    const int id = document->id;
    const EditorBridge::Result reply = co_await window_.bridge()->request(QStringLiteral("stampedText"), id);
    if (alive.expired() || !document || !reply || !reply->isObject()) co_return std::nullopt;
    const QJsonObject stamped = reply->toObject();
    if (!stamped.value(QLatin1String("text")).isString()) co_return std::nullopt;
    const QJsonValue stamp = stamped.value(QLatin1String("stamp"));
    auto work = [options, replacement, text = stamped.value(QLatin1String("text")).toString()] {
        return changeFor(options, replacement, text);
    };
    TextChange change = co_await offThread(std::move(work));
    if (alive.expired() || !document || document->isLocked || !change.ok) co_return std::nullopt;
    // The stamp makes the page refuse the change if the user typed meanwhile.
    // Built step by step: GCC 12 cannot keep initializer lists in a coroutine.
    QJsonObject range;
    range.insert(QStringLiteral("from"), qint64(change.from));
    range.insert(QStringLiteral("to"), qint64(change.to));
    range.insert(QStringLiteral("text"), window_.bridge()->largeText(change.insert));
    range.insert(QStringLiteral("stamp"), stamp);
    QJsonArray ranges;
    ranges.append(range);
    const EditorBridge::Result done =
        co_await window_.bridge()->request(QStringLiteral("replaceRanges"), id, ranges, true);
    if (alive.expired() || !done || !done->toBool()) co_return std::nullopt;
    co_return change.count;
}

QCoro::Task<void> SearchCoordinator::runMultiFileReplace(MultiFileSearchRequest request) {
    MultiFileSearchWindowController& searchWindow = multiFileWindow();
    if (searchWindow.isRunning()) co_return;
    const QString place = MultiFileSearchWindowController::place(request);
    searchWindow.setStatus(QStringLiteral("Searching ") + place + u'…');
    searchWindow.setRunning(true);
    const std::weak_ptr<int> alive = life_;

    MultiFileSearch::Collected collected = co_await collectMatches(request);
    if (alive.expired()) co_return;
    if (collected.stopped) {
        searchWindow.setStatus(QStringLiteral("Stopped — nothing replaced."));
        searchWindow.setRunning(false);
        co_return;
    }
    qint64 matches = 0, closed = 0;
    for (const FileMatches& group : collected.results) {
        matches += qint64(group.matches.size());
        if (!group.documentID) ++closed;
    }
    if (matches == 0) {
        searchWindow.setStatus(QStringLiteral("No matches — nothing replaced."));
        searchWindow.setRunning(false);
        co_return;
    }
    const qint64 groups = qint64(collected.results.size());
    AlertRequest question;
    question.message = QStringLiteral("Replace ") + plural(matches, QStringLiteral("match"), QStringLiteral("es")) +
                       QStringLiteral(" in ") + plural(groups, QStringLiteral("file"), QStringLiteral("s")) + u'?';
    question.informativeText =
        closed > 0 ? QString::number(closed) + QStringLiteral(" file") +
                         (closed == 1 ? QStringLiteral(" isn't") : QStringLiteral("s aren't")) +
                         QStringLiteral(" open and will be changed on disk straight away — that can't be undone. "
                                        "Open documents are changed in the editor (undoable, not yet saved).")
                   : QStringLiteral("All of them are open documents: the changes can be undone there and aren't "
                                    "saved until you save.");
    question.buttons = {QStringLiteral("Replace All"), QStringLiteral("Cancel")};
    const int answer = co_await Prompter::current().alert(searchWindow.window(), question);
    if (alive.expired()) co_return;
    if (answer != 0) {
        searchWindow.setStatus(QString());
        searchWindow.setRunning(false);
        co_return;
    }

    const std::u16string replacement = MultiFileSearch::replacementTemplate(request.options, request.replacement);
    // Made once for all the files on disk (the request's pattern compiled
    // when it was made); should it fail now, each file says so on its own.
    std::shared_ptr<const PreparedSearch> prepared;
    try {
        prepared = std::make_shared<const PreparedSearch>(request.options);
    } catch (const SearchError&) {
    }
    auto progress = std::make_shared<MultiFileSearch::Progress>();
    const qint64 total = groups;
    startProgress(progress, [total](const MultiFileSearch::Progress& p) {
        return QStringLiteral("Replacing… ") + QString::number(p.files.load()) + QStringLiteral(" of ") +
               QString::number(total) + QStringLiteral(" files");
    });
    std::int64_t replaced = 0;
    QStringList changed, failed;
    bool stopped = false;
    for (const FileMatches& group : collected.results) {
        if (progress->stop) {
            stopped = true;
            break;
        }
        ++progress->files;
        // An open document is changed in the editor, never behind it on disk,
        // even when it was opened after the search.
        if (TextDocument* document = openDocumentFor(group)) {
            const std::optional<std::int64_t> count =
                co_await replaceInDocument(document, request.options, replacement);
            if (alive.expired()) co_return;
            if (count) {
                replaced += *count;
                changed << group.name;
            } else {
                failed << group.name;
            }
            continue;
        }
        if (!group.url.isValid() || !group.url.isLocalFile()) continue;
        const std::filesystem::path path(QFile::encodeName(group.url.toLocalFile()).toStdString());
        auto work = [path, options = request.options, prepared, replacement] {
            return prepared ? MultiFileSearch::replaceInFile(path, *prepared, replacement)
                            : MultiFileSearch::replaceInFile(path, options, replacement);
        };
        const MultiFileSearch::FileReplacement result = co_await offThread(std::move(work));
        if (alive.expired()) co_return;
        if (result.outcome == MultiFileSearch::FileOutcome::replaced) {
            replaced += result.count;
            changed << group.name;
        } else {
            failed << group.name;
        }
    }
    if (progress_ == progress) endProgress();

    QString status;
    if (stopped)
        status = QStringLiteral("Stopped. Replaced ") + plural(replaced, QStringLiteral("match"), QStringLiteral("es")) +
                 (changed.isEmpty() ? QStringLiteral(" in no file.")
                                    : QStringLiteral(" in ") + changed.join(QStringLiteral(", ")) + u'.');
    else
        status = QStringLiteral("Replaced ") + plural(replaced, QStringLiteral("match"), QStringLiteral("es")) + u'.';
    if (!failed.isEmpty()) status += QStringLiteral(" Couldn't change: ") + failed.join(QStringLiteral(", ")) + u'.';
    searchWindow.setStatus(status);
    searchWindow.setRunning(false);
}

}  // namespace qwed
