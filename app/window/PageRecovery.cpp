/*
 * Keeps, per document id, the last session entry, the creation text and the moments at which the
 * session's and the file's texts were taken, and chooses from these when the page can't supply a
 * text. A save draws a moment before asking the page for its text and hands it to documentSaved()
 * once the file is written. Comparing the two moments tells whether the session's unsaved text may
 * still be used. rebuild() and lastKnownText() apply the same order of choice, the first to fill a
 * new page, the second to save without one.
 */
#include "window/PageRecovery.h"

#include "bridge/EditorBridge.h"
#include "common/Log.h"
#include "documents/TextDocument.h"
#include "prompts/Prompter.h"
#include "textfile/TextFileCodec.h"
#include "window/MainWindowController.h"

#include <QFile>
#include <QJsonObject>

namespace qwed {

PageRecovery::PageRecovery(MainWindowController& window) : window_(window) {}

void PageRecovery::remember(int id, std::optional<Session::Entry> entry, quint64 takenAt) {
    // Entry and moment are set and dropped together; an entry left without its moment would read
    // as taken at 0, older than any save.
    if (entry) {
        entries_.insert(id, *entry);
        entryTakenAt_.insert(id, takenAt);
    } else {
        entries_.remove(id);
        entryTakenAt_.remove(id);
    }
}

bool PageRecovery::sessionHoldsOlderText(int id) const {
    const auto it = entries_.constFind(id);
    if (it == entries_.constEnd() || !it->unsaved) return false;
    // A missing moment reads as 0. With the entry taken at 3 and the file's text at 5, 3 < 5 makes
    // the entry older; with no save noted, 3 < 0 is false and the entry stands.
    return entryTakenAt_.value(id) < fileTakenAt_.value(id);
}

std::optional<Session::Entry> PageRecovery::lastEntry(int id) const {
    const auto it = entries_.constFind(id);
    if (it == entries_.constEnd()) return std::nullopt;
    return *it;
}

void PageRecovery::rememberInitialText(int id, const QString& text) {
    initialTexts_.insert(id, text);
}

std::optional<QString> PageRecovery::initialText(int id) const {
    const auto it = initialTexts_.constFind(id);
    if (it == initialTexts_.constEnd()) return std::nullopt;
    return *it;
}

void PageRecovery::documentSaved(int id, quint64 takenAt) {
    // The moment never goes back: if 7 is noted and a write of the text taken at 5 reports later,
    // 7 stays.
    fileTakenAt_.insert(id, std::max(takenAt, fileTakenAt_.value(id)));
    initialTexts_.remove(id);
}

// Gives 0 when there is no entry; nextMoment() starts at 1, so 0 is never a moment it handed out.
quint64 PageRecovery::entryTakenAt(int id) const { return entryTakenAt_.value(id); }

void PageRecovery::documentRemoved(int id) {
    initialTexts_.remove(id);
    entries_.remove(id);
    entryTakenAt_.remove(id);
    fileTakenAt_.remove(id);
}

std::optional<QString> PageRecovery::lastKnownText(const TextDocument& doc) const {
    if (!doc.textDirty) {
        // An empty string is a known text, unlike nullopt, on which write() gives up and leaves
        // the file alone.
        if (!doc.hasFile()) return QString();
        QFile file(doc.filePath());
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        const QByteArray bytes = file.readAll();
        return fromU16(TextFileCodec::decode(std::string_view(bytes.constData(), size_t(bytes.size()))).text);
    }
    const std::optional<Session::Entry> entry = lastEntry(doc.id);
    if (entry && entry->unsaved && !sessionHoldsOlderText(doc.id))
        if (auto text = Session::readUnsaved(*entry->unsaved)) return text;
    // Reached when the entry has no unsaved text, is older than the file, or can't be read. After
    // a save the creation text is gone too, so the result is then nullopt, not a stale text.
    return initialText(doc.id);
}

QString PageRecovery::goneMessage() {
    return QStringLiteral("The editor stopped too often and can\u2019t be brought back in this window.");
}

QString PageRecovery::goneDetails() {
    return QStringLiteral(
        "Your unsaved changes as last stored are safe in the session, and Quit keeps them for the next launch. "
        "Save writes each document with its text as last stored. Quit and open Quillwen Text Editor again to go "
        "on editing.");
}

void PageRecovery::rebuild() {
    EditorBridge* bridge = window_.bridge();
    for (TextDocument* doc : window_.documents()) {
        QString base;
        if (doc->hasFile()) {
            QFile file(doc->filePath());
            if (file.open(QIODevice::ReadOnly)) {
                const QByteArray bytes = file.readAll();
                const DecodedText decoded =
                    TextFileCodec::decode(std::string_view(bytes.constData(), size_t(bytes.size())));
                base = fromU16(decoded.text);
            }
        }
        QJsonObject state;
        // The entry's ranges and folds are restored even for a clean document, or when its text is
        // refused as older.
        const std::optional<Session::Entry> entry = lastEntry(doc->id);
        if (entry) {
            state.insert(QStringLiteral("ranges"), Session::toJson(entry->ranges));
            state.insert(QStringLiteral("main"), entry->main);
            state.insert(QStringLiteral("top"), entry->top);
            state.insert(QStringLiteral("folds"), Session::toJson(entry->folds));
        }
        // A clean document matches its file; only changed ones get remembered text.
        bool lostEdits = false;
        if (doc->textDirty) {
            std::optional<QString> text;
            if (entry && entry->unsaved && !sessionHoldsOlderText(doc->id))
                text = Session::readUnsaved(*entry->unsaved);
            if (!text) text = initialText(doc->id);
            if (text) state.insert(QStringLiteral("text"), bridge->largeText(*text));
            // Example: saved at moment 9, entry taken at 4, then edited again. The entry is
            // refused and the creation text was dropped by the save, so the buffer shows the
            // file's text and the edits count as lost.
            lostEdits = !text && doc->hasFile();
        }
        // Opening comes first, since the requests below address the buffer by this id.
        bridge->perform(QStringLiteral("open"), {doc->id, bridge->largeText(base), toQString(doc->language.rawValue()), doc->isLocked,
                                                 !doc->hasFile()});
        if (!state.isEmpty()) bridge->perform(QStringLiteral("restoreState"), {doc->id, state});
        // Its edits are gone with the old page; it stays unsaved, as it was,
        // so the user is asked before it closes and the session keeps it.
        if (lostEdits) bridge->perform(QStringLiteral("forgetSaved"), {doc->id});
    }
    bridge->perform(QStringLiteral("setSettings"), {window_.settings().forEditor()});
    if (TextDocument* current = window_.current()) {
        bridge->perform(QStringLiteral("show"), {current->id});
        bridge->perform(QStringLiteral("focus"));
    }
    // With no documents nothing was restored, so the user gets no notice, though the new page has
    // its settings.
    if (window_.documents().isEmpty()) return;
    logMessage(QStringLiteral("The editor page was restarted and its documents restored"));
    AlertRequest notice;
    notice.message = QStringLiteral("The editor stopped unexpectedly and has been restarted.");
    notice.informativeText = QStringLiteral(
        "Your documents were restored from the last automatic save. Changes made shortly before the restart "
        "may be missing.");
    notice.style = AlertRequest::Style::informational;
    Prompter::current().notice(window_.window(), notice);
}

}  // namespace qwed
