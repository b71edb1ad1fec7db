/*
 * Carries a Find All from the menu command to the results window, and a chosen result back to its
 * text. findAllInDocument() asks the page what it is searching for, reads the text in slices
 * through findInSlices() or else whole, and searches it on the thread pool. A result opened in the
 * window comes back through reveal() to revealNow(), which selects it in the page. This object may
 * be gone after a co_await, so the coroutines hold a weak pointer to life_ and test it before they
 * touch a member again.
 */
#include "search/SearchCoordinator.h"

#include "bridge/EditorBridge.h"
#include "documents/TextDocument.h"
#include "prompts/OptionsSheet.h"
#include "search/Background.h"
#include "search/Relocate.h"
#include "window/MainWindowController.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QWebEngineView>
#include <algorithm>
#include <variant>

namespace qwed {

namespace {

constexpr std::int64_t matchLimit = MultiFileSearch::matchLimit;
// One more than is shown, so that a document with more is known.
constexpr std::int64_t searchLimit = matchLimit + 1;
const ResultNoun matchNoun{QStringLiteral("match"), QStringLiteral("matches")};

std::u16string u16(const QString& text) {
    return text.toStdU16String();
}

// The view borrows the string's storage, so the string must outlive it. The searches below
// therefore capture the QString itself and make the view inside the worker.
std::u16string_view view(const QString& text) {
    return {reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())};
}

// A file's path, standardised and with symbolic links resolved where it exists.
QString resolvedPath(const QUrl& url) {
    const QString path = QDir::cleanPath(url.toLocalFile());
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

// Find All reads a long text in slices of whole lines: a first small one
// (most documents, and the first 10,000 matches of most searches, fit in it),
// then ever larger ones up to the largest size (UTF-16 units).
constexpr qint64 firstSlice = 256 * 1024;
constexpr qint64 largestSlice = 4 * 1024 * 1024;

QString searchErrorMessage(const SearchError& error) {
    return error.kind() == SearchError::Kind::tooComplex ? QStringLiteral("That grep pattern is too complex to search.")
                                                         : QStringLiteral("That grep pattern isn't valid.");
}

}  // namespace

SearchCoordinator::SearchCoordinator(MainWindowController& window) : window_(window) {
    window_.router()->addHandler(this);
}

SearchCoordinator::~SearchCoordinator() {
    // Work still running on the pool stops at its next file.
    stop();
    // The router must not keep a handler that is gone. This uses window_, so the window and its
    // router have to outlive this object.
    window_.router()->removeHandler(this);
}

bool SearchCoordinator::handlesCommand(const QString& name) const {
    return name == u"findAllInDocument" || name == u"showMultiFileSearch";
}

// A QCoro task runs at once up to its first wait and goes on after the returned Task is dropped,
// so neither command holds up the menu.
void SearchCoordinator::performCommand(const QString& name, const QVariant&) {
    if (name == u"findAllInDocument") findAllInDocument();
    else if (name == u"showMultiFileSearch") showMultiFileSearch();
}

// The multi-file window can search a folder, so it needs no open document; Find All does.
bool SearchCoordinator::validateCommand(QAction* action) {
    if (commandName(action) == u"showMultiFileSearch") return true;
    return window_.current() != nullptr;
}

SearchResultsWindowController& SearchCoordinator::resultsWindow() {
    if (!results_) results_ = std::make_unique<SearchResultsWindowController>();
    return *results_;
}

void SearchCoordinator::connectResultsWindow() {
    QPointer<SearchCoordinator> self = this;
    resultsWindow().onOpen = [self](const FileMatches& group, const SearchMatch& match) {
        if (self) self->reveal(group, match);
    };
}

// Only a real JSON true sets a flag: a reply with "foo" as search and the number 1 as grep gives
// the pattern foo with all three flags off.
SearchOptions SearchCoordinator::options(const QJsonObject& reply) {
    auto flag = [&](const char* key) {
        const QJsonValue value = reply.value(QLatin1String(key));
        return value.isBool() && value.toBool();
    };
    const QJsonValue search = reply.value(QLatin1String("search"));
    return SearchOptions{search.isString() ? u16(search.toString()) : std::u16string(), flag("caseSensitive"),
                         flag("wholeWord"), flag("grep")};
}

QCoro::Task<void> SearchCoordinator::findAllInDocument() {
    QPointer<TextDocument> document = window_.current();
    if (!document) co_return;
    connectResultsWindow();
    // The document may close while the page answers: what the results name
    // is taken now.
    const int id = document->id;
    const QUrl url = document->hasFile() ? document->url : QUrl();
    const QString name = document->displayName();
    const std::weak_ptr<int> alive = life_;

    const EditorBridge::Result reply = co_await window_.bridge()->request(QStringLiteral("currentSearch"), id);
    if (alive.expired() || !reply || !reply->isObject()) co_return;
    const SearchOptions search = options(reply->toObject());
    // With nothing to search for, the page's own find command is run instead, so the user can type
    // a pattern.
    if (search.pattern.empty()) {
        window_.bridge()->perform(QStringLiteral("command"), {QStringLiteral("find")});
        co_return;
    }
    std::optional<FindOutcome> sliced;
    // `sliced` stays empty both for a search that may cross line breaks and for a slice read that
    // gave up, so the whole-text path below serves both.
    if (!search.grep && search.pattern.find(u'\n') == std::u16string::npos) {
        sliced = co_await findInSlices(id, search);
        if (alive.expired()) co_return;
    }
    FindOutcome found;
    if (sliced) {
        found = std::move(*sliced);
    } else {
        std::optional<QString> text = co_await window_.bridge()->requestText(QStringLiteral("text"), id);
        if (alive.expired()) co_return;
        QString content = text ? std::move(*text) : QString();
        // Named, not a temporary inside co_await: GCC 12 destroys such
        // temporaries twice.
        auto work = [search, content = std::move(content)]() -> FindOutcome {
            // The error is caught on the worker and handed back as a value, so a bad pattern
            // arrives like any other outcome.
            try {
                return PreparedSearch(search).find(view(content), searchLimit);
            } catch (const SearchError& error) {
                return error;
            }
        };
        found = co_await offThread(std::move(work));
        if (alive.expired()) co_return;
    }
    if (const auto* error = std::get_if<SearchError>(&found)) {
        co_await OptionsSheet::inform(searchErrorMessage(*error), window_.window());
        co_return;
    }
    std::vector<FileMatches> groups;
    auto& matches = std::get<std::vector<SearchMatch>>(found);
    if (!matches.empty()) {
        FileMatches group{url, id, name, std::move(matches), std::nullopt};
        // The search asked for one match more than the limit. Exactly matchLimit matches are kept
        // unmarked; one more is cut off again and sets `more`.
        if (std::int64_t(group.matches.size()) > matchLimit) {
            group.matches.resize(size_t(matchLimit));
            group.more = true;
        }
        groups.push_back(std::move(group));
    }
    // The notices have to be made before `groups` is moved into show() below.
    const QStringList notices = MultiFileSearch::limitNotices(groups, false);
    const QString pattern = fromU16(search.pattern);
    resultsWindow().show(std::move(groups), QStringLiteral("Find All: \u201C") + pattern + QStringLiteral("\u201D"),
                         QString(), matchNoun, notices);
}

// None tells the caller to read the text whole, while an error or a list of matches, even an empty
// one, is final. The loop keeps three running values: the offset of the next slice, the line
// breaks before it and the size to ask for.
QCoro::Task<std::optional<FindOutcome>> SearchCoordinator::findInSlices(int id, SearchOptions search) {
    const std::weak_ptr<int> alive = life_;
    std::shared_ptr<const PreparedSearch> prepared;
    try {
        // Prepared once and shared as const by the slices' workers; each work item holds its own
        // reference, so the search lives as long as the work does.
        prepared = std::make_shared<const PreparedSearch>(search);
    } catch (const SearchError& error) {
        co_return FindOutcome(error);
    }
    std::vector<SearchMatch> all;
    qint64 from = 0, lines = 0, sliceSize = firstSlice;
    QJsonValue stamp;
    while (true) {
        const EditorBridge::Result reply =
            co_await window_.bridge()->request(QStringLiteral("textChunk"), id, from, sliceSize);
        // This sets the size for the next round: 262,144 units are followed by 1,048,576, then
        // 4,194,304, where it stays.
        sliceSize = std::min(sliceSize * 4, largestSlice);
        if (alive.expired() || !reply || !reply->isObject()) co_return std::nullopt;
        const QJsonObject slice = reply->toObject();
        // A missing number becomes -1 and fails the check below: a `to` of -1 is less than any
        // `from`, and a `length` of -1 less than any accepted `to`.
        const qint64 to = slice.value(QLatin1String("to")).toInteger(-1);
        const qint64 length = slice.value(QLatin1String("length")).toInteger(-1);
        const QJsonValue text = slice.value(QLatin1String("text"));
        if (!text.isString() || to < from || length < to) co_return std::nullopt;
        // The text changed between two slices: read it whole instead.
        if (from == 0) stamp = slice.value(QLatin1String("stamp"));
        else if (slice.value(QLatin1String("stamp")) != stamp) co_return std::nullopt;

        // Each slice is asked only for what is still wanted, so later slices cost less once many
        // matches are in.
        const std::int64_t remaining = searchLimit - std::int64_t(all.size());
        auto work = [prepared, content = text.toString(), from, lines, remaining] {
            Slice result;
            const std::u16string_view piece = view(content);
            result.matches = prepared->find(piece, remaining);
            for (SearchMatch& match : result.matches) {
                match.range.location += from;
                match.line += lines;
            }
            result.lineBreaks = std::int64_t(std::count(piece.begin(), piece.end(), u'\n'));
            return result;
        };
        Slice found = co_await offThread(std::move(work));
        if (alive.expired()) co_return std::nullopt;
        all.insert(all.end(), std::make_move_iterator(found.matches.begin()),
                   std::make_move_iterator(found.matches.end()));
        lines += found.lineBreaks;
        // A slice that brings no progress ends the loop too, or the same offset would be asked for
        // forever. It also means `from` is 0 in the first round only, which the stamp check above
        // relies on.
        if (std::int64_t(all.size()) >= searchLimit || to >= length || to == from) break;
        from = to;
    }
    co_return FindOutcome(std::move(all));
}

void SearchCoordinator::reveal(const FileMatches& group, const SearchMatch& match) {
    revealNow(group.url, group.documentID, match);
}

// The parameters are taken by value because the results window may drop or replace its groups
// while this waits. The id is tried first; the file is a second way in for a document that was
// closed since. One that never had a file cannot be opened again and ends in the beep.
QCoro::Task<bool> SearchCoordinator::revealNow(QUrl url, std::optional<int> documentID, SearchMatch match) {
    const std::weak_ptr<int> alive = life_;
    QPointer<TextDocument> document = documentID ? window_.documentWithId(*documentID) : nullptr;
    if (!document && url.isValid() && url.isLocalFile()) {
        co_await window_.open(url);
        if (alive.expired()) co_return false;
        // Both sides are compared with links resolved, so a result named through a link finds the
        // document opened under the real path.
        const QString wanted = resolvedPath(url);
        for (TextDocument* doc : window_.documents())
            if (doc->hasFile() && resolvedPath(doc->url) == wanted) {
                document = doc;
                break;
            }
        if (!document) {
            const QString fileName = QFileInfo(url.toLocalFile()).fileName();
            const QString path = url.toLocalFile();
            // When resolved paths do not agree, a document whose path ends with the wanted one is
            // taken: /tmp/a.txt finds /private/tmp/a.txt.
            for (TextDocument* doc : window_.documents())
                if (doc->hasFile() && QFileInfo(doc->filePath()).fileName() == fileName && doc->filePath().endsWith(path)) {
                    document = doc;
                    break;
                }
        }
    }
    if (!document) {
        QApplication::beep();
        co_return false;
    }
    window_.select(document);
    // The user goes on in the text: the main window comes to the front with
    // the keyboard in the page, where the selection shows in its focused
    // colour.
    window_.bringForward();
    if (QWidget* view = window_.bridge()->webView()) view->setFocus(Qt::OtherFocusReason);
    window_.bridge()->perform(QStringLiteral("focus"));

    // The text may have changed since the result was found: the page finds
    // the match's line again near its old place, or gives the line with its
    // number, rather than hand over a long text whole.
    const int id = document->id;
    // Named, not temporaries inside co_await: GCC 12 destroys those twice.
    const QString excerpt = fromU16(std::u16string_view(match.lineText.data(), match.lineText.size()));
    const qint64 at = excerptStart(match), line = match.line;
    const EditorBridge::Result reply = co_await window_.bridge()->request(QStringLiteral("around"), id, excerpt, at, line);
    if (alive.expired()) co_return false;
    // The stored range is the fallback when the page gives no usable answer; a missing length
    // reads as -1 and keeps relocate() from running on it.
    TextRange range = match.range;
    if (reply && reply->isObject()) {
        const QJsonObject found = reply->toObject();
        TextAround text;
        text.size = found.value(QLatin1String("length")).toInteger(-1);
        text.before = found.value(QLatin1String("before")).toInteger(-1);
        text.after = found.value(QLatin1String("after")).toInteger(-1);
        text.lineStart = found.value(QLatin1String("lineFrom")).toInteger(0);
        text.line = u16(found.value(QLatin1String("lineText")).toString());
        if (text.size >= 0) range = relocate(text, match);
    }
    // The document may have closed during the wait, so it is looked up again by id before the page
    // is told to select.
    if (!window_.documentWithId(id)) co_return false;
    // The page takes a start and an end, not a length: a match at 40 of length 5 is sent as 40 and
    // 45.
    window_.bridge()->perform(QStringLiteral("select"),
                              {id, qint64(range.location), qint64(range.location + range.length)});
    co_return true;
}

}  // namespace qwed
