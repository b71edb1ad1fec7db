// Writing the open documents (unsaved text included) to the session, and
// bringing them back at launch.
#include "bridge/EditorBridge.h"
#include "common/Log.h"
#include "documents/TextDocument.h"
#include "prompts/OptionsSheet.h"
#include "session/JournalKeeper.h"
#include "session/Session.h"
#include "session/SessionRecovery.h"
#include "session/SessionTrouble.h"
#include "prompts/Prompter.h"
#include "shell/LaunchTiming.h"
#include "sidebar/SidebarView.h"
#include "window/MainWindowController.h"
#include "window/PageRecovery.h"
#include "writing/WriteQueue.h"
#include "writing/WritesInFlight.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSet>
#include <QTimer>

namespace qwed {

QCoro::Task<void> MainWindowController::saveSession(bool everything) {
    QPointer<MainWindowController> self = this;
    if (restoring_) {
        // Part of the previous session is not back yet; writing now would drop it.
        sessionNeedsSaving = true;
        co_return;
    }
    // One session write at a time, each from texts taken after it began: a
    // write can never put older texts over newer ones. Requests made while
    // one waits share it.
    const quint64 ticket = ++writes_->sessionAsked;
    writes_->sessionEverything = writes_->sessionEverything || everything;
    const Turns::Turn turn = co_await writes_->turns.take(WritesInFlight::sessionKey());
    if (!self || writes_->sessionCovered >= ticket) co_return;
    const quint64 covers = writes_->sessionAsked;
    everything = writes_->sessionEverything;
    writes_->sessionEverything = false;
    if (restoring_) {
        sessionNeedsSaving = true;
        co_return;
    }

    sessionNeedsSaving = false;
    Session::Contents contents;
    // What each document's entry will be once the write succeeds, with the
    // moment its text was taken; none for a document the page answered about
    // and that gets no entry.
    QHash<int, std::pair<std::optional<Session::Entry>, quint64>> written;
    // The next document's state is asked for before the current one's
    // arrives, so the page never waits for the window's round trip; more
    // at once would only crowd the window's thread with the frames of several
    // texts. A page that is not there (lost, loading again, never started) is
    // not waited for: what the native side knows is written instead.
    struct Asked {
        QPointer<TextDocument> doc;
        quint64 takenAt = 0;
        std::optional<QCoro::Task<std::optional<EditorBridge::Reply>>> answer;
    };
    std::vector<Asked> asked;
    for (TextDocument* doc : std::as_const(documents_)) asked.push_back({doc, 0, std::nullopt});
    auto ask = [&](size_t k) {
        if (k >= asked.size()) return;
        asked[k].takenAt = recovery_->nextMoment();
        if (!asked[k].doc || !bridge_->isReady()) return;
        // A text the session holds already is not sent again while unchanged.
        const int id = asked[k].doc->id;
        const auto last = recovery_->lastEntry(id);
        const bool kept = last && last->unsaved && !recovery_->sessionHoldsOlderText(id);
        asked[k].answer.emplace(
            bridge_->requestReply(QStringLiteral("sessionState"), id, kept ? journal_->storedMark(id) : QJsonValue()));
    };
    ask(0);
    // Each unsaved text goes to the writer's thread as soon as it is here; the
    // write that names them all in "session.json" comes after the last.
    // Each text is written on its own: one that cannot be written (a full
    // disk, a text too big for what is left) keeps none of the others, nor
    // the list, from being recorded.
    struct TextWrite {
        int id;
        qsizetype entry;  // its index in contents.documents
        QCoro::Task<std::optional<QString>> failure;
    };
    std::vector<TextWrite> textWrites;
    QHash<int, QJsonValue> storedCuts;  // where each text written stands in its journal
    bool everyPageAnswered = true;
    for (size_t k = 0; k < asked.size(); ++k) {
        ask(k + 1);
        const QPointer<TextDocument> doc = asked[k].doc;
        std::optional<EditorBridge::Reply> answer;
        quint64 takenAt = asked[k].takenAt;
        if (asked[k].answer) {
            answer = co_await std::move(*asked[k].answer);
            if (!self) co_return;
        }
        if (!doc) continue;
        const bool pageAnswered = answer && answer->value.isObject();
        everyPageAnswered = everyPageAnswered && pageAnswered;
        const QJsonObject state = pageAnswered ? answer->value.toObject() : QJsonObject();
        std::optional<QString> text;
        std::optional<QString> keptUnsaved;  // an unsaved file written earlier, kept as it is
        Session::Entry entry;
        const auto stored = recovery_->lastEntry(doc->id);
        const bool unchanged =
            pageAnswered && state.value(QLatin1String("unchanged")).toBool() && stored && stored->unsaved;
        if (unchanged) {
            keptUnsaved = stored->unsaved;
            takenAt = recovery_->entryTakenAt(doc->id);
        }
        if (pageAnswered) {
            if (!unchanged) text = answer->takeString({QStringLiteral("text")});
            entry.ranges =
                Session::integerLists(state.value(QLatin1String("ranges"))).value_or(QList<QList<qint64>>{});
            const QJsonValue main = state.value(QLatin1String("main"));
            const QJsonValue top = state.value(QLatin1String("top"));
            entry.main = main.isDouble() ? qint64(main.toDouble()) : 0;
            entry.top = top.isDouble() ? qint64(top.toDouble()) : 0;
            entry.folds =
                Session::integerLists(state.value(QLatin1String("folds"))).value_or(QList<QList<qint64>>{});
        } else if (const auto last = recovery_->lastEntry(doc->id)) {
            // The page could not say: the unsaved text written last time is the
            // only copy there may be, so its entry and its file stay (unless the
            // file has been saved with a newer text since).
            entry = *last;
            if (!recovery_->sessionHoldsOlderText(doc->id)) keptUnsaved = last->unsaved;
            takenAt = recovery_->entryTakenAt(doc->id);
        } else if (const auto initial = recovery_->initialText(doc->id); initial && doc->textDirty) {
            text = *initial;
        }
        const bool hasUnsaved = text || keptUnsaved;
        if (!(everything || hasUnsaved || doc->formatDirty) || !(doc->hasFile() || hasUnsaved)) {
            if (pageAnswered) written.insert(doc->id, {std::nullopt, takenAt});
            continue;
        }

        entry.path.reset();
        if (doc->hasFile()) entry.path = doc->filePath();
        entry.language = toQString(doc->language.rawValue());
        entry.locked = doc->isLocked;
        entry.unsaved = keptUnsaved;
        if (text) {
            entry.unsaved = doc->sessionName;
            // The journal starts again from the text the Unsaved file now holds.
            const QJsonValue cut = state.value(QLatin1String("journal"));
            storedCuts.insert(doc->id, cut);
            textWrites.push_back(
                {doc->id, contents.documents.size(),
                 WriteQueue::shared().run(
                     WritesInFlight::sessionKey(),
                     [name = doc->sessionName, text = std::move(*text),
                      rebase = journal_->rebaseOnStoredText(doc->id, cut)]() -> std::optional<QString> {
                         Session::WriteFailure failure;
                         if (!Session::writeUnsaved(name, text, &failure)) return failure.reason;
                         if (rebase) rebase(text);
                         return std::nullopt;
                     })});
        }
        entry.encoding.reset();
        entry.byteOrderMark.reset();
        entry.lineEnding.reset();
        if (doc->formatDirty) {
            entry.encoding = doc->encoding.encoding;
            entry.byteOrderMark = doc->encoding.byteOrderMark;
            entry.lineEnding = toQString(doc->lineEnding.rawValue());
        }
        if (doc == current_) contents.current = contents.documents.size();
        contents.documents << entry;
        if (pageAnswered || text || keptUnsaved) written.insert(doc->id, {entry, takenAt});
    }
    // Turning the texts into bytes and writing them happens on the writer's
    // thread; the window goes on meanwhile. "session.json" is written only
    // once every text it names is.
    std::optional<QString> textFailure;
    for (TextWrite& textWrite : textWrites) {
        const std::optional<QString> failure = co_await std::move(textWrite.failure);
        if (!self) co_return;
        if (!failure) continue;
        textFailure = failure;
        // The file written for this document last time still holds an
        // older text: better than none, unless its file has a newer one.
        Session::Entry& entry = contents.documents[textWrite.entry];
        const auto last = recovery_->lastEntry(textWrite.id);
        if (last && last->unsaved == entry.unsaved && !recovery_->sessionHoldsOlderText(textWrite.id) &&
            Session::unsavedExists(*entry.unsaved)) {
            entry.ranges = last->ranges;
            entry.main = last->main;
            entry.top = last->top;
            entry.folds = last->folds;
        } else {
            entry.unsaved.reset();
        }
        // What is known of its stored text stays as it was, its journal too.
        written.remove(textWrite.id);
        storedCuts.remove(textWrite.id);
    }
    // A text that failed may have left its name behind half-way: nothing is
    // removed until every text is in.
    auto writeFiles = [contents, removeUnnamed = !textFailure]() -> std::optional<QString> {
        Session::WriteFailure failure;
        if (Session::write(contents, {}, &failure, removeUnnamed)) return std::nullopt;
        return failure.reason;
    };
    const std::optional<QString> listFailure =
        co_await WriteQueue::shared().run(WritesInFlight::sessionKey(), std::move(writeFiles));
    if (!self) co_return;
    if (listFailure || textFailure) {
        sessionTrouble_->failed(listFailure ? *listFailure : *textFailure);
        sessionNeedsSaving = true;  // try again at the next chance
        if (listFailure) {
            forgetTextsSavedSince();
            co_return;
        }
    } else {
        sessionTrouble_->succeeded();
    }
    writes_->sessionCovered = std::max(writes_->sessionCovered, covers);
    Session::removeLegacyKeys();
    for (auto it = storedCuts.begin(); it != storedCuts.end(); ++it)
        if (documentWithId(it.key())) journal_->textStored(it.key(), it.value());
    // The journals found at launch go once the session holds every text.
    if (everyPageAnswered && !textFailure) journal_->sessionWritten();
    bool olderTextWritten = false;
    for (auto it = written.begin(); it != written.end(); ++it) {
        const auto& [entry, takenAt] = it.value();
        if (!documentWithId(it.key())) {
            // Closed while the session was being written: its text must not
            // outlive the closing in the session.
            olderTextWritten = olderTextWritten || (entry && entry->unsaved);
            continue;
        }
        recovery_->remember(it.key(), entry, takenAt);
        if (entry && entry->unsaved) recovery_->documentTextWritten(it.key());
        olderTextWritten = olderTextWritten || recovery_->sessionHoldsOlderText(it.key());
    }
    // A save finished (or a document closed) while this write was on its way:
    // the session now holds a text older than the file's, so it goes again.
    if (olderTextWritten) scheduleSessionRewrite();
}

void MainWindowController::forgetTextsSavedSince() {
    // The list on disk still names unsaved texts of documents saved since:
    // after a crash they would come back over the newer files. Their save
    // recorded them elsewhere, so their files may go even while the list
    // cannot be written; the list then names a file that is gone, which the
    // launch takes as no unsaved text.
    for (TextDocument* doc : std::as_const(documents_)) {
        if (!recovery_->sessionHoldsOlderText(doc->id)) continue;
        std::optional<Session::Entry> entry = recovery_->lastEntry(doc->id);
        if (!entry || !entry->unsaved) continue;
        if (!Session::removeUnsaved(*entry->unsaved)) continue;
        entry->unsaved.reset();
        recovery_->remember(doc->id, entry, recovery_->entryTakenAt(doc->id));
    }
}

void MainWindowController::saveSessionIfNeeded() {
    if (sessionNeedsSaving) saveSession(Session::reopenDocuments());
}

void MainWindowController::rewriteSessionIfItHoldsTextOf(int documentId) {
    const auto entry = recovery_->lastEntry(documentId);
    if (entry && entry->unsaved) scheduleSessionRewrite();
}

void MainWindowController::scheduleSessionRewrite() {
    if (rewriteScheduled_) return;
    rewriteScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        rewriteScheduled_ = false;
        saveSession(Session::reopenDocuments());
    });
}

QCoro::Task<void> MainWindowController::finishWrites() {
    QPointer<MainWindowController> self = this;
    co_await writes_->untilSettled();
    if (!self) co_return;
    // The session writes (and any file write whose document went) end too.
    co_await WriteQueue::shared().whenIdle();
}

void MainWindowController::startSavingSession() {
    if (sessionTimer_) return;
    sessionTimer_ = new QTimer(this);
    sessionTimer_->setInterval(30 * 1000);
    connect(sessionTimer_, &QTimer::timeout, this, [this] { saveSessionIfNeeded(); });
    sessionTimer_->start();
}

QCoro::Task<void> MainWindowController::clearSession() {
    if (restoring_) co_return;
    QPointer<MainWindowController> self = this;
    // After any session write under way, never before it.
    const Turns::Turn turn = co_await writes_->turns.take(WritesInFlight::sessionKey());
    if (!self) co_return;
    auto clear = []() { return Session::write({}, {}); };
    co_await WriteQueue::shared().run(WritesInFlight::sessionKey(), std::move(clear));
    if (!self) co_return;
    journal_->removeAll();
    Session::removeLegacyKeys();
}

QCoro::Task<void> MainWindowController::restoreSession() {
    const bool shiftHeld = QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
    co_await restoreSession(Session::reopenDocuments() && !shiftHeld);
}

QCoro::Task<void> MainWindowController::restoreSession(bool full) {
    QPointer<MainWindowController> self = this;
    restoring_ = true;
    SessionRecovery::Report report;
    co_await restoreEntries(full, report);
    if (!self) co_return;
    restoreLeftovers(report);
    restoring_ = false;
    if (!report.isEmpty()) Prompter::current().notice(window_, report.notice());
    // The page gets the document that ended up current first and shows it
    // (showing each one as it came back cost a layout of the page apiece);
    // the others follow in order, while the first screen already takes typing.
    const std::vector<DocumentCall> calls = std::move(restoreCalls_);
    restoreCalls_.clear();
    const int currentId = current_ ? current_->id : -1;
    for (const DocumentCall& call : calls)
        if (call.id == currentId) bridge_->perform(call.name, call.args);
    if (current_) {
        bridge_->perform(QStringLiteral("show"), {current_->id});
        LaunchTiming::probeShown(bridge_.get(), current_->id);
    }
    QSet<int> gone;
    for (const DocumentCall& call : calls) {
        if (call.id == currentId) continue;
        bridge_->perform(call.name, call.args);
        if (!documentWithId(call.id)) gone.insert(call.id);
    }
    // Closed before its buffer was made: the buffer goes again at once.
    for (int id : gone) bridge_->perform(QStringLiteral("close"), {id});
}

void MainWindowController::documentCall(int id, const QString& name, const QJsonArray& args) {
    if (restoring_)
        restoreCalls_.push_back({id, name, args});
    else
        bridge_->perform(name, args);
}

namespace {

// A document restored with its text keeps the file the text came from (so
// the next write replaces it instead of leaving it beside a new one), unless
// another document already took that file.
bool takeSessionName(const QList<TextDocument*>& documents, TextDocument* doc, const QString& name) {
    if (!Session::isSafeUnsavedName(name)) return false;
    for (const TextDocument* other : documents)
        if (other != doc && other->sessionName == name) return false;
    doc->sessionName = name;
    Session::adopt(name);
    return true;
}

}  // namespace

void MainWindowController::restoreLeftovers(SessionRecovery::Report& report) {
    QSet<QString> taken;
    for (const TextDocument* doc : std::as_const(documents_)) taken.insert(doc->sessionName);
    const QPointer<TextDocument> wasCurrent = current_;
    for (const SessionRecovery::Leftover& leftover : SessionRecovery::leftovers(taken)) {
        if (!leftover.text) {
            const QString path = Session::unsavedPath(leftover.name);
            if (!report.toldAbout(path)) report.textUnreadable({}, path);
            continue;
        }
        // An empty text comes back too: the file is the user's, not ours to drop.
        TextDocument* doc = newUntitled(*leftover.text, leftover.name, true);
        doc->textDirty = true;
        Session::Entry remembered;
        remembered.language = toQString(doc->language.rawValue());
        remembered.unsaved = doc->sessionName;
        recovery_->remember(doc->id, remembered);
        report.textRecovered(doc->displayName());
    }
    if (wasCurrent) select(wasCurrent);
}

QCoro::Task<void> MainWindowController::restoreEntries(bool full, SessionRecovery::Report& report) {
    QPointer<MainWindowController> self = this;
    co_await journal_->recover();
    if (!self) co_return;
    const SessionRecovery::Previous previous = SessionRecovery::readPrevious();
    std::optional<Session::Contents> contents = previous.contents;
    if (previous.damaged) report.sessionDamaged(previous.keptAside);
    LaunchTiming::mark("session read");
    if (!contents) {
        const auto legacy = full ? Session::legacyPaths() : std::nullopt;
        for (const QString& path : legacy ? legacy->paths : QStringList()) {
            if (!QFileInfo(path).isFile()) continue;
            co_await open(QUrl::fromLocalFile(path), std::nullopt, BinaryFiles::open);
            if (!self) co_return;
        }
        if (legacy && legacy->current) {
            for (TextDocument* doc : documents_)
                if (doc->hasFile() && doc->filePath() == *legacy->current) select(doc);
        }
        // Only what the journals hold follows.
        contents.emplace();
    }

    // Each entry's text as its journal left it; then the journals no entry
    // names (documents made or opened after the last session write).
    QList<Session::Entry> entries = contents->documents;
    std::vector<std::optional<QString>> replayed;
    for (const Session::Entry& entry : std::as_const(entries)) replayed.push_back(journal_->takeFor(entry));
    for (JournalKeeper::Recovered& rest : journal_->takeRest()) {
        Session::Entry orphan;
        if (!rest.path.isEmpty()) orphan.path = rest.path;
        // Its text's file, if it has one, is its own, not a leftover.
        if (Session::unsavedExists(rest.sessionName)) orphan.unsaved = rest.sessionName;
        entries << orphan;
        replayed.push_back(std::move(rest.text));
    }
    const bool anyReplayed = std::any_of(replayed.begin(), replayed.end(), [](const auto& t) { return t.has_value(); });

    QList<QPointer<TextDocument>> slots;
    QStringList missing;
    for (qsizetype k = 0; k < entries.size(); ++k) {
        const Session::Entry& entry = entries.at(k);
        const bool fromJournal = replayed[size_t(k)].has_value();
        std::optional<QString> text = std::move(replayed[size_t(k)]);
        if (!text && entry.unsaved) text = Session::readUnsaved(*entry.unsaved);
        // Told below once the document is known; its file stays untouched.
        const bool textLost = entry.unsaved && !text;
        if (!full && !text && !entry.encoding && !entry.lineEnding) {
            // Not reopened, but a text that is there and could not be read is still told.
            if (textLost && Session::unsavedExists(*entry.unsaved))
                report.textUnreadable(entry.path ? QFileInfo(*entry.path).fileName() : QString(),
                                      Session::unsavedPath(*entry.unsaved));
            slots << nullptr;
            continue;
        }
        QJsonObject state{{"ranges", Session::toJson(entry.ranges)},
                          {"main", entry.main},
                          {"top", entry.top},
                          {"folds", Session::toJson(entry.folds)}};
        TextDocument* doc = nullptr;
        if (entry.path) {
            if (QFileInfo(*entry.path).isFile()) {
                // The user chose to open it when it first came; it is not asked about again.
                doc = co_await open(QUrl::fromLocalFile(*entry.path), std::nullopt, BinaryFiles::open);
                if (!self) co_return;
            }
            if (doc) {
                if (text) state.insert(QStringLiteral("text"), bridge_->largeText(*text));
            } else if (!text) {
                missing << tildePath(*entry.path);
                slots << nullptr;
                continue;
            } else {
                doc = newUntitled(*text, entry.unsaved.value_or(QString()), !fromJournal);
                missing << QFileInfo(*entry.path).fileName() + QStringLiteral(": its unsaved text is in \u201C") +
                               doc->displayName() + QStringLiteral("\u201D");
            }
        } else if (text) {
            doc = newUntitled(*text, entry.unsaved.value_or(QString()), !fromJournal);
        } else {
            if (textLost && !Session::unsavedExists(*entry.unsaved)) report.textMissing({});
            slots << nullptr;
            continue;
        }

        if (const auto language = Language::fromRawValue(entry.language.toStdString());
            language && *language != doc->language) {
            doc->language = *language;
            documentCall(doc->id, QStringLiteral("setLanguage"), {doc->id, entry.language});
        }
        if (entry.locked && !doc->isLocked) {
            doc->isLocked = true;
            documentCall(doc->id, QStringLiteral("setReadOnly"), {doc->id, true});
        }
        if (doc->hasFile() && entry.encoding && entry.lineEnding) {
            if (const auto lineEnding = LineEnding::fromRawValue(entry.lineEnding->toStdString())) {
                doc->encoding = TextEncoding(*entry.encoding, entry.byteOrderMark.value_or(false));
                doc->lineEnding = *lineEnding;
                doc->formatDirty = true;
                sidebar_->refreshRow(doc);
                if (doc == current_) updateChrome();
            }
        }
        documentCall(doc->id, QStringLiteral("restoreState"), {doc->id, state});
        if (textLost) {
            if (Session::unsavedExists(*entry.unsaved))
                report.textUnreadable(doc->displayName(), Session::unsavedPath(*entry.unsaved));
            else
                report.textMissing(doc->displayName());
        }
        if (text) {
            if (entry.unsaved) takeSessionName(documents_, doc, *entry.unsaved);
            // Unsaved from the start, before the page reports it: opening a
            // file must not take it for an untouched document.
            doc->textDirty = true;
            sidebar_->refreshRow(doc);
            if (doc == current_) updateChrome();
            // Until the next session write, this entry's file is the text's copy.
            Session::Entry remembered = entry;
            remembered.unsaved = doc->sessionName;
            if (!doc->hasFile()) remembered.path.reset();
            if (fromJournal) {
                // A replayed text is in no Unsaved file yet: it goes into the
                // document's own at once (a new untitled one's went already).
                if (doc->hasFile()) journal_->storeStartingText(doc->sessionName, *text);
                remembered.unsaved = doc->sessionName;
            }
            recovery_->remember(doc->id, remembered);
        }
        slots << doc;
    }
    if (contents->current && *contents->current >= 0 && *contents->current < slots.size())
        if (TextDocument* doc = slots.at(int(*contents->current))) select(doc);
    sessionNeedsSaving = false;
    // Replayed texts are in no Unsaved file yet.
    if (anyReplayed) scheduleSessionRewrite();
    if (!missing.isEmpty()) {
        OptionsSheet::inform(QStringLiteral("These files from last time couldn't be found:\n\n") +
                                 missing.join(QLatin1Char('\n')),
                             windowForQuestion());
    }
}

}  // namespace qwed
