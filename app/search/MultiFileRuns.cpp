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

// Runs the search and replace requests as coroutines on the GUI thread. A run first snapshots the
// texts of the open documents from the editor, then hands them to a job on the thread pool; the
// groups that come back go to the results window or, for a replace, to a confirmation and then one
// file after another. Progress travels through one shared object, which the job fills, a timer
// shows and stop() flags. The coordinator can be gone after any co_await, so each one is followed
// by a test of a weak pointer to life_ before a member is touched.
const ResultNoun matchNoun{QStringLiteral("match"), QStringLiteral("matches")};

// The suffix is appended for every count but 1, zero included: "1 match", "0 matches", "2
// matches". The singular itself is never altered.
QString plural(qint64 count, const QString& singular, const QString& suffix) {
    return QString::number(count) + u' ' + singular + (count == 1 ? QString() : suffix);
}

// Borrows the string's own storage, so the view must not outlive `text` or a change to it. Sizes
// and offsets count UTF-16 units, as in QString.
std::u16string_view view(const QString& text) {
    return {reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())};
}

// canonicalFilePath() follows links but is empty for a file that doesn't exist. Such a path is
// only tidied as text, so a missing "/a/b/../c" becomes "/a/c" with no link resolved.
QString resolvedPath(const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

// A replacement in a document's text, as the one stretch that differs.
struct TextChange {
    bool ok = false;  // the search ran and replaced something
    // Matches replaced, however many of them the one stretch covers.
    std::int64_t count = 0;
    // UTF-16 offsets, `to` exclusive; equal when text is only inserted.
    qsizetype from = 0, to = 0;  // in the old text
    // What takes the place of from..to; empty when the change only deletes.
    QString insert;
};

// Replaces every match in memory, then trims what both texts share at their start and end. With
// "cat" to "cot" in "a cat, a cat", the shared start is "a c" (3) and the shared end "t" (1), so
// from is 3, to is 11, insert is "ot, a co" and count is 2. It touches no document, which lets
// replaceInDocument run it off the GUI thread.
TextChange changeFor(const SearchOptions& options, const std::u16string& replacement, const QString& text) {
    TextChange change;
    ReplaceResult replaced;
    try {
        replaced = PreparedSearch(options).replaceAll(replacement, view(text));
    } catch (const SearchError&) {
        return change;
    }
    // The test is on matches, not on differences: replacing "cat" by "cat" still gives ok and a
    // count, with an empty stretch at the end of the text.
    if (replaced.count == 0) return change;
    // Only the stretch that differs goes to the page, so the rest of the
    // document keeps its folds, marks and scroll position.
    const std::u16string_view old = view(text), now = replaced.text;
    size_t prefix = 0;
    // Bounds both scans, so neither reads past the end of the shorter text.
    const size_t shorter = std::min(old.size(), now.size());
    while (prefix < shorter && old[prefix] == now[prefix]) ++prefix;
    // The suffix may use only what the prefix left over. For "aa" becoming "aaa" the prefix takes
    // 2, leaving 0, so "a" is inserted at 2; without that bound the suffix would also take 2 and
    // `to` would fall before `from`.
    size_t suffix = 0;
    while (suffix < shorter - prefix && old[old.size() - 1 - suffix] == now[now.size() - 1 - suffix]) ++suffix;
    // Never split a surrogate pair.
    auto high = [](char16_t c) { return c >= 0xD800 && c <= 0xDBFF; };
    auto low = [](char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; };
    // Two emoji can share their high half and differ in the low one: D83D DE00 against D83D DE01
    // gives a prefix of 1, which goes back to 0 so the whole character is replaced. Testing the
    // old text is enough, since the new one has the same unit there.
    if (prefix > 0 && high(old[prefix - 1])) --prefix;
    // The mirror case: the kept end would begin with a low half whose high half changed, so that
    // unit joins the stretch.
    if (suffix > 0 && low(old[old.size() - suffix])) --suffix;
    change.ok = true;
    change.count = replaced.count;
    change.from = qsizetype(prefix);
    change.to = qsizetype(old.size() - suffix);
    change.insert = fromU16(now.substr(prefix, now.size() - suffix - prefix));
    return change;
}

}  // namespace

// Creates the window on first use and keeps it for the coordinator's life. A coroutine may hold
// the returned reference across a co_await only because it tests life_ before using it again.
MultiFileSearchWindowController& SearchCoordinator::multiFileWindow() {
    if (!multiFile_) {
        multiFile_ = std::make_unique<MultiFileSearchWindowController>();
        // The callbacks hold a guarded pointer, so one that fires after the coordinator is gone
        // does nothing.
        QPointer<SearchCoordinator> self = this;
        multiFile_->onFind = [self](const MultiFileSearchRequest& request) {
            // The task is dropped on purpose: a QCoro task starts at once and runs on without its
            // handle. The request is a by-value parameter, so the coroutine has its own copy once
            // this callback's reference ends.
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

// Only raises the flag; nothing is interrupted here. The search job holds the same Progress, and
// the replace loop tests it between files. With no progress set, as while the replace question is
// up, this does nothing.
void SearchCoordinator::stop() {
    if (progress_) progress_->stop = true;
}

// Opens the window prefilled with the current document's search pattern and folder. With no
// document, or an unusable answer from the editor, the fields concerned are passed empty and the
// window is still shown.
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
    // Asked again rather than kept from above, since the document may have been closed or another
    // made current during the wait.
    if (TextDocument* document = window_.current(); document && document->hasFile())
        folder = QFileInfo(document->filePath()).absolutePath();
    searchWindow.present(pattern, folder);
}

// Makes `progress` the one that stop() and the timer act on, in place of any earlier one. `text`
// is called on the GUI thread at each tick while the job may be updating the counters.
void SearchCoordinator::startProgress(std::shared_ptr<MultiFileSearch::Progress> progress,
                                      std::function<QString(const MultiFileSearch::Progress&)> text, QString place) {
    progress_ = std::move(progress);
    progressText_ = std::move(text);
    progressPlace_ = std::move(place);
    // Created once and reused by later runs; its lambda reads the members anew at each tick, so it
    // needs no reconnecting.
    if (!progressTimer_) {
        progressTimer_ = new QTimer(this);
        progressTimer_->setInterval(100);
        connect(progressTimer_, &QTimer::timeout, this, [this] {
            if (progress_ && progressText_ && multiFile_)
                multiFile_->setStatus(progressText_(*progress_), progressPlace_);
        });
    }
    progressTimer_->start();
}

// After this stop() has nothing to flag, and no late tick can overwrite a status line set next.
void SearchCoordinator::endProgress() {
    if (progressTimer_) progressTimer_->stop();
    progress_.reset();
    progressText_ = nullptr;
    progressPlace_.clear();
}

// Asks the editor for one text after another. An empty folder takes all open documents; otherwise
// only those whose file lies below it, which leaves out untitled ones. If the coordinator goes
// away, the texts so far are returned, and the caller's own life_ test discards them.
QCoro::Task<std::vector<MultiFileSearch::OpenText>> SearchCoordinator::openDocumentTexts(QString folder) {
    std::vector<MultiFileSearch::OpenText> texts;
    const std::weak_ptr<int> alive = life_;
    const QList<TextDocument*> documents = window_.documents();
    // Any document can be closed while another's text is awaited; guarded pointers turn null then,
    // where plain ones would dangle.
    std::vector<QPointer<TextDocument>> list(documents.begin(), documents.end());
    // The files a folder search lists lie below the folder's resolved path
    // (it follows no link below the folder itself).
    QString below = folder.isEmpty() ? QString() : resolvedPath(folder);
    // The closing slash keeps "/src" from also taking in "/src2/a.txt". The root folder already
    // ends in one.
    if (!below.isEmpty() && !below.endsWith(u'/')) below += u'/';
    for (const QPointer<TextDocument>& document : list) {
        if (!document) continue;
        if (!below.isEmpty() && (!document->hasFile() || !resolvedPath(document->filePath()).startsWith(below)))
            continue;
        const int id = document->id;
        std::optional<QString> reply = co_await window_.bridge()->requestText(QStringLiteral("text"), id);
        if (alive.expired()) co_return texts;
        // Closed meanwhile, or no text given: the document is left out and the others go on.
        if (!document || !reply) continue;
        texts.push_back({id, document->displayName(), document->hasFile() ? document->url : QUrl(), std::move(*reply)});
    }
    co_return texts;
}

// The part that search and replace share: gathers the open texts, then runs the matching search on
// the pool. It leaves the window's running state to its caller, and returns an empty result when
// the coordinator is gone.
QCoro::Task<MultiFileSearch::Collected> SearchCoordinator::collectMatches(MultiFileSearchRequest request,
                                                                          MultiFileSearch::Limits limits) {
    const std::weak_ptr<int> alive = life_;
    auto progress = std::make_shared<MultiFileSearch::Progress>();
    const QString place = MultiFileSearchWindowController::place(request);
    const QString searching = QStringLiteral("Searching ") + place + u'…';
    // Started before the texts are gathered, so a stop during that wait already marks the Progress
    // the job will receive.
    startProgress(
        progress,
        [searching](const MultiFileSearch::Progress& p) {
            // The walk comes first; files are counted once their results arrive.
            if (p.files.load() == 0) return searching;
            return searching + u' ' + plural(p.files.load(), QStringLiteral("file"), QStringLiteral("s")) +
                   QStringLiteral(", ") + plural(p.matches.load(), QStringLiteral("match"), QStringLiteral("es"));
        },
        place);
    // Named, not a temporary inside co_await: GCC 12 destroys such
    // temporaries twice.
    QString folder;
    // For a search of the open documents the folder stays empty, which openDocumentTexts takes as
    // no restriction.
    if (request.scope.kind != MultiFileSearchRequest::Scope::Kind::openDocuments) folder = request.scope.folder;
    std::vector<MultiFileSearch::OpenText> texts = co_await openDocumentTexts(folder);
    if (alive.expired()) co_return MultiFileSearch::Collected{};
    MultiFileSearch::Collected collected;
    if (request.scope.kind == MultiFileSearchRequest::Scope::Kind::openDocuments) {
        // The job owns copies of the options and limits and the moved texts, and shares the
        // Progress, so it can finish even if the coordinator is destroyed meanwhile.
        auto work = [options = request.options, texts = std::move(texts), progress, limits] {
            return MultiFileSearch::searchTexts(options, texts, *progress, limits);
        };
        collected = co_await offThread(std::move(work));
    } else {
        auto work = [request, texts = std::move(texts), progress, limits] {
            return MultiFileSearch::searchFolder(request, texts, *progress, limits);
        };
        collected = co_await offThread(std::move(work));
    }
    if (alive.expired()) co_return MultiFileSearch::Collected{};
    // Ends the progress only while it is still this run's own; one installed since then must keep
    // its timer and its stop flag.
    if (progress_ == progress) endProgress();
    co_return collected;
}

namespace {

// "12 matches in 3 of 40 files.", or where the total limit ended the search.
QString countedText(const MultiFileSearch::Collected& collected) {
    // Counts only the matches listed, which differs from collected.matches when files lie in
    // `beyond`.
    qint64 kept = 0;
    for (const FileMatches& group : collected.results) kept += qint64(group.matches.size());
    // Files past the total limit count as files with matches too, though their matches aren't
    // kept.
    const qint64 groups = qint64(collected.results.size() + collected.beyond.size());
    // With 200 matches kept in 3 groups after 40 files this reads "Stopped at the limit: 200
    // matches in 3 of the first 40 files."
    if (collected.limited && collected.beyond.empty())
        return QStringLiteral("Stopped at the limit: ") + plural(kept, QStringLiteral("match"), QStringLiteral("es")) +
               QStringLiteral(" in ") + QString::number(groups) + QStringLiteral(" of the first ") +
               plural(collected.searched, QStringLiteral("file"), QStringLiteral("s")) + u'.';
    return plural(collected.matches, QStringLiteral("match"), QStringLiteral("es")) + QStringLiteral(" in ") +
           QString::number(groups) + QStringLiteral(" of ") + QString::number(collected.searched) +
           QStringLiteral(" files.");
}

}  // namespace

// Shows progress in the search window, then hands the groups to the results window. The status and
// running state are set before the first wait, so the window reacts at once.
QCoro::Task<void> SearchCoordinator::runMultiFileSearch(MultiFileSearchRequest request) {
    MultiFileSearchWindowController& searchWindow = multiFileWindow();
    // One run at a time: a second request is dropped, not queued. This holds because nothing is
    // awaited between the test and setRunning(true).
    if (searchWindow.isRunning()) co_return;
    const QString place = MultiFileSearchWindowController::place(request);
    searchWindow.setStatus(QStringLiteral("Searching ") + place + u'…', place);
    searchWindow.setRunning(true);
    connectResultsWindow();
    const std::weak_ptr<int> alive = life_;

    MultiFileSearch::Collected collected = co_await collectMatches(request);
    if (alive.expired()) co_return;
    // Worked out while the groups are still here; they are moved to the results window at the end,
    // and the notices below need them as well.
    const QString counted = countedText(collected);
    searchWindow.setStatus(collected.stopped ? QStringLiteral("Stopped: ") + counted : counted);
    searchWindow.setRunning(false);
    const QString searchedFiles = plural(collected.searched, QStringLiteral("file"), QStringLiteral("s"));
    // A stop by the user takes precedence over the limit when both are set.
    const QString how = collected.stopped   ? QStringLiteral("Stopped after searching ")
                        : collected.limited ? QStringLiteral("Stopped at the limit after searching ")
                                            : QStringLiteral("Searched ");
    const QString note = how + searchedFiles + QStringLiteral(" in ") + place + u'.';
    const QStringList notices = MultiFileSearch::limitNotices(collected.results, collected.limited);
    const QString pattern = fromU16(request.options.pattern);
    resultsWindow().show(std::move(collected.results),
                         QStringLiteral("Search Results: \u201C") + pattern + QStringLiteral("\u201D"), note, matchNoun,
                         notices, place);
}

// Tries the document the matches came from, then any open document with the same file, which finds
// one reopened under another id or opened after the search. Null means no open document holds it,
// and the replace then turns to the disk. An untitled document that was closed has no url and also
// gives null.
TextDocument* SearchCoordinator::openDocumentFor(const FileMatches& group) const {
    if (group.documentID)
        if (TextDocument* document = window_.documentWithId(*group.documentID)) return document;
    if (!group.url.isValid() || !group.url.isLocalFile()) return nullptr;
    // Both sides are resolved, so a document opened through a link is recognised as the file it
    // leads to.
    const QString wanted = resolvedPath(group.url.toLocalFile());
    for (TextDocument* document : window_.documents())
        if (document->hasFile() && resolvedPath(document->filePath()) == wanted) return document;
    return nullptr;
}

// Takes the text with its stamp, works out the change off the GUI thread and sends it back as one
// range. The result holds a count on success and a reason otherwise; it has neither when the
// coordinator is gone, so the caller must test its own life_ before reading it.
QCoro::Task<SearchCoordinator::DocumentReplacement> SearchCoordinator::replaceInDocument(
    QPointer<TextDocument> document, SearchOptions options, std::u16string replacement) {
    const std::weak_ptr<int> alive = life_;
    const QString closed = QStringLiteral("the document was closed");
    const QString locked = QStringLiteral("the document is locked");
    if (!document) co_return DocumentReplacement{std::nullopt, closed};
    if (document->isLocked) co_return DocumentReplacement{std::nullopt, locked};
    const int id = document->id;
    const EditorBridge::Result reply = co_await window_.bridge()->request(QStringLiteral("stampedText"), id);
    if (alive.expired()) co_return DocumentReplacement{};
    if (!document) co_return DocumentReplacement{std::nullopt, closed};
    if (!reply || !reply->isObject() || !reply->toObject().value(QLatin1String("text")).isString())
        co_return DocumentReplacement{std::nullopt, QStringLiteral("the editor didn't give the document's text")};
    const QJsonObject stamped = reply->toObject();
    // Handed back unread with the change, so it must come from the same reply as the text the
    // offsets refer to.
    const QJsonValue stamp = stamped.value(QLatin1String("stamp"));
    auto work = [options, replacement, text = stamped.value(QLatin1String("text")).toString()] {
        return changeFor(options, replacement, text);
    };
    TextChange change = co_await offThread(std::move(work));
    if (alive.expired()) co_return DocumentReplacement{};
    if (!document) co_return DocumentReplacement{std::nullopt, closed};
    // Tested again because the document may have been locked while the change was worked out.
    if (document->isLocked) co_return DocumentReplacement{std::nullopt, locked};
    // The text is read afresh here, so matches found by the earlier search may be gone by now.
    if (!change.ok) co_return DocumentReplacement{std::nullopt, QStringLiteral("it no longer holds a match")};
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
    if (alive.expired()) co_return DocumentReplacement{};
    // A failed request and a refusal both count as not replaced.
    if (!done || !done->toBool())
        co_return DocumentReplacement{std::nullopt, QStringLiteral("it was edited while being replaced")};
    co_return DocumentReplacement{change.count, {}};
}

namespace {

QString replacedCount(std::int64_t count) {
    return plural(count, QStringLiteral("match"), QStringLiteral("es")) + QStringLiteral(" replaced");
}

}  // namespace

// Searches to count and ask, then searches each file again while changing it, so the final numbers
// can differ from those in the question. Files are handled strictly one after another, and every
// early end that leaves the window alive resets its running state.
QCoro::Task<void> SearchCoordinator::runMultiFileReplace(MultiFileSearchRequest request) {
    MultiFileSearchWindowController& searchWindow = multiFileWindow();
    if (searchWindow.isRunning()) co_return;
    const QString place = MultiFileSearchWindowController::place(request);
    searchWindow.setStatus(QStringLiteral("Searching ") + place + u'…', place);
    searchWindow.setRunning(true);
    const std::weak_ptr<int> alive = life_;

    // Every file with a match is changed, however many: past the results'
    // limit only the files are kept, not their matches.
    MultiFileSearch::Limits limits;
    limits.countPastTotal = true;
    MultiFileSearch::Collected collected = co_await collectMatches(request, limits);
    if (alive.expired()) co_return;
    if (collected.stopped) {
        searchWindow.setStatus(QStringLiteral("Stopped — nothing replaced."));
        searchWindow.setRunning(false);
        co_return;
    }
    // From here on, listed files and those past the limit are treated alike.
    std::vector<FileMatches> groups = std::move(collected.results);
    for (FileMatches& group : collected.beyond) groups.push_back(std::move(group));
    collected.beyond.clear();
    qint64 closed = 0;
    bool more = false;
    for (FileMatches& group : groups) {
        // Groups read from disk have no document id. With 5 groups of which 2 have one, the
        // question says "3 files aren't open".
        if (!group.documentID) ++closed;
        // One cut file is enough to make the total a lower bound, so the question then says "more
        // than".
        more = more || group.more;
        // The confirmation needs only the files; the matches are searched
        // again as each file is changed.
        group.matches = {};
    }
    const qint64 matches = collected.matches;
    if (matches == 0) {
        searchWindow.setStatus(QStringLiteral("No matches — nothing replaced."));
        searchWindow.setRunning(false);
        co_return;
    }
    // What was found stays on the status line while the question is up, not
    // the last progress the timer showed.
    collected.results = {};
    searchWindow.setStatus(plural(matches, QStringLiteral("match"), QStringLiteral("es")) + QStringLiteral(" in ") +
                           QString::number(qint64(groups.size())) + QStringLiteral(" of ") +
                           QString::number(collected.searched) + QStringLiteral(" files."));
    const qint64 fileCount = qint64(groups.size());
    AlertRequest question;
    question.message = QStringLiteral("Replace ") + (more ? QStringLiteral("more than ") : QString()) +
                       plural(matches, QStringLiteral("match"), QStringLiteral("es")) + QStringLiteral(" in ") +
                       plural(fileCount, QStringLiteral("file"), QStringLiteral("s")) + u'?';
    question.informativeText =
        closed > 0 ? QString::number(closed) + QStringLiteral(" file") +
                         (closed == 1 ? QStringLiteral(" isn't") : QStringLiteral("s aren't")) +
                         QStringLiteral(" open and will be changed on disk straight away — that can't be undone. "
                                        "Open documents are changed in the editor (undoable, not yet saved).")
                   : QStringLiteral("All of them are open documents: the changes can be undone there and aren't "
                                    "saved until you save.");
    // "Replace All" is index 0 and the default, while "Cancel" is what dismissIndex() finds, so
    // Escape answers 1 and changes nothing. The window still counts as running meanwhile, which
    // keeps a second run out.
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
    // A fresh object: the search's counters and stop flag must not carry over into the replacing.
    auto progress = std::make_shared<MultiFileSearch::Progress>();
    const qint64 total = fileCount;
    startProgress(progress, [total](const MultiFileSearch::Progress& p) {
        return QStringLiteral("Replacing… ") + QString::number(p.files.load()) + QStringLiteral(" of ") +
               QString::number(total) + QStringLiteral(" files");
    });
    std::int64_t replaced = 0;
    std::vector<FileOutcomeRow> changed, failed;
    bool stopped = false;
    for (const FileMatches& group : groups) {
        // A stop takes effect between files: the one being changed is finished first. A stop that
        // arrives during the last file finds no further test, and the run counts as complete.
        if (progress->stop) {
            stopped = true;
            break;
        }
        // Raised before the work, so the status names the file in hand: "3 of 10" while the third
        // is being changed.
        ++progress->files;
        // An open document is changed in the editor, never behind it on disk,
        // even when it was opened after the search.
        if (TextDocument* document = openDocumentFor(group)) {
            // Copied before the wait, after which the document may no longer exist.
            const QUrl url = document->hasFile() ? document->url : QUrl();
            const DocumentReplacement result = co_await replaceInDocument(document, request.options, replacement);
            if (alive.expired()) co_return;
            if (result.count) {
                replaced += *result.count;
                changed.push_back({url, group.name, replacedCount(*result.count)});
            } else {
                failed.push_back({url, group.name, result.reason});
            }
            continue;
        }
        if (!group.url.isValid() || !group.url.isLocalFile()) continue;
        const std::filesystem::path path(QFile::encodeName(group.url.toLocalFile()).toStdString());
        // The job shares the compiled search, or without one passes the options, so a pattern that
        // fails to compile is reported for that file.
        auto work = [path, options = request.options, prepared, replacement] {
            return prepared ? MultiFileSearch::replaceInFile(path, *prepared, replacement)
                            : MultiFileSearch::replaceInFile(path, options, replacement);
        };
        const MultiFileSearch::FileReplacement result = co_await offThread(std::move(work));
        if (alive.expired()) co_return;
        if (result.outcome == MultiFileSearch::FileOutcome::replaced) {
            replaced += result.count;
            changed.push_back({group.url, group.name, replacedCount(result.count)});
        } else {
            failed.push_back({group.url, group.name, MultiFileSearch::reason(result.outcome, result.error)});
        }
    }
    if (progress_ == progress) endProgress();

    // The line gives the counts; which files, and why, the results window
    // lists when there is more to say than fits on it.
    const qint64 changedFiles = qint64(changed.size()), failedFiles = qint64(failed.size());
    // failedFiles and changedFiles were taken from the lists before these are moved into the
    // report below, where their sizes are no longer to be relied on.
    QString status = stopped ? QStringLiteral("Stopped. Replaced ") + plural(replaced, QStringLiteral("match"), QStringLiteral("es")) +
                                   QStringLiteral(" in ") + plural(changedFiles, QStringLiteral("file"), QStringLiteral("s")) + u'.'
                             : QStringLiteral("Replaced ") + plural(replaced, QStringLiteral("match"), QStringLiteral("es")) + u'.';
    if (failedFiles > 0)
        status += QStringLiteral(" Couldn't change ") + plural(failedFiles, QStringLiteral("file"), QStringLiteral("s")) +
                  QStringLiteral(" (see the results window).");
    searchWindow.setStatus(status);
    searchWindow.setRunning(false);
    // A complete run without failures is told by the status line alone, as is a stopped one that
    // changed nothing and failed nowhere.
    if (failed.empty() && !(stopped && !changed.empty())) co_return;

    std::vector<FileMatches> report;
    if (!failed.empty()) {
        FileMatches group;
        group.name = QStringLiteral("Couldn't change");
        // With outcomes set, rows() counts these instead of the empty matches.
        group.outcomes = std::move(failed);
        report.push_back(std::move(group));
    }
    // The changed files are listed only after a stop, when the user can't tell how far the run
    // came.
    if (stopped && !changed.empty()) {
        FileMatches group;
        group.name = QStringLiteral("Changed");
        group.outcomes = std::move(changed);
        report.push_back(std::move(group));
    }
    // The stop is tested before the counter is raised, so `files` holds those already dealt with:
    // a stop seen ahead of the fourth of 10 gives "Stopped after 3 of 10 files". The local pointer
    // keeps the counters alive after endProgress().
    QString summary = (stopped ? QStringLiteral("Stopped after ") + QString::number(progress->files.load()) +
                                     QStringLiteral(" of ") + plural(fileCount, QStringLiteral("file"), QStringLiteral("s")) +
                                     QStringLiteral(". Replaced ")
                               : QStringLiteral("Replaced ")) +
                      plural(replaced, QStringLiteral("match"), QStringLiteral("es")) + QStringLiteral(" in ") +
                      plural(changedFiles, QStringLiteral("file"), QStringLiteral("s")) + u'.';
    if (failedFiles > 0)
        summary += QStringLiteral(" Couldn't change ") + plural(failedFiles, QStringLiteral("file"), QStringLiteral("s")) + u'.';
    const QString pattern = fromU16(request.options.pattern);
    resultsWindow().showReport(std::move(report),
                               QStringLiteral("Replace All: \u201C") + pattern + QStringLiteral("\u201D"), summary);
}

}  // namespace qwed
