// The commands that ask for options first. Each sheet opens on the choices
// last confirmed; they are written back only when the sheet is confirmed.
#include "textcommands/TextCommands.h"

#include "documents/TextDocument.h"
#include "html/HTMLTools.h"
#include "prompts/OptionsSheet.h"
#include "textcommands/StoredOptions.h"
#include "transforms/TextTransforms.h"
#include "window/MainWindowController.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QMainWindow>
#include <QRadioButton>
#include <QSettings>
#include <algorithm>

namespace qwed {

namespace {

using namespace TextTransforms;

// The sheet belongs to the window (so it shows on it); if the window goes
// first, so does the sheet.
class Sheet {
public:
    Sheet(const QString& title, const QString& button, const std::vector<OptionsSheet::Row>& rows,
          QWidget* window)
        : sheet_(new OptionsSheet(title, button, rows, window)) {}
    // Ends the sheet on every way out of the coroutine that holds it, early returns included. If
    // the window has already deleted the sheet the pointer is null, and deleting null does
    // nothing.
    ~Sheet() { delete sheet_.data(); }
    // No copies: the first one to go out of scope would delete the sheet the other still shows.
    Sheet(const Sheet&) = delete;
    Sheet& operator=(const Sheet&) = delete;
    // Null once the window has taken the sheet with it, so callers test it after waiting and
    // before they read a field.
    OptionsSheet* get() const { return sheet_.data(); }

private:
    // A QPointer, because the parent window may delete the sheet behind this object's back; a
    // plain pointer would then be deleted twice.
    QPointer<OptionsSheet> sheet_;
};

// Ends every line with a newline, the last one too: "a" and "b" give "a\nb\n". An empty list gives
// a lone newline, so the result is never empty.
QString joinedLines(const std::vector<std::u16string>& lines) {
    QString text;
    for (const std::u16string& line : lines) text += fromU16(line) + u'\n';
    return text.isEmpty() ? QStringLiteral("\n") : text;
}

}  // namespace

// The other option commands follow the same order: build the fields from the stored settings, wait
// for the sheet, test what may have gone, read the fields, store them and only then work on the
// text. The text is fetched after the sheet closes, not before it opens.
QCoro::Task<void> TextCommands::hardWrap() {
    if (!window_.current()) co_return;
    QSettings settings;
    auto* width = OptionsSheet::number(StoredOptions::integer(settings, "HardWrap.width", 80));
    auto* fill = OptionsSheet::checkbox(QStringLiteral("Re-flow paragraphs (join lines, then wrap)"),
                                        StoredOptions::boolean(settings, "HardWrap.fill", true));
    Sheet sheet(QStringLiteral("Hard Wrap"), QStringLiteral("Wrap"),
                {{QStringLiteral("Wrap lines at column:"), width}, {QString(), fill}}, window_.window());
    QPointer<TextCommands> self = this;
    const bool confirmed = co_await sheet.get()->run(window_.window());
    // `self` is tested first, since the members may be gone. The sheet comes next: `width` and
    // `fill` are plain pointers to its fields and may be read only while it exists.
    if (!self || !sheet.get() || !confirmed) co_return;

    // A width below 10 is raised before it is stored as well as used, so typing 4 wraps at 10 and
    // the sheet opens on 10 next time.
    const HardWrapOptions options{std::max<qint64>(10, OptionsSheet::numberValue(width, 80)), fill->isChecked()};
    settings.setValue("HardWrap.width", qint64(options.width));
    settings.setValue("HardWrap.fill", options.fillParagraphs);
    // The options are captured by value, so the function does not depend on this coroutine's
    // variables.
    const TextFunction function = [options](std::u16string_view text) { return TextTransforms::hardWrap(text, options); };
    co_await roundTrip_.transform(true, function);
}

QCoro::Task<void> TextCommands::addRemoveLineNumbers() {
    if (!window_.current()) co_return;
    QSettings settings;
    // The choice between adding and removing is not remembered; the sheet opens on adding each
    // time.
    auto* add = OptionsSheet::radio(QStringLiteral("Add line numbers"), true);
    auto* remove = OptionsSheet::radio(QStringLiteral("Remove line numbers"), false);
    // Kept in a variable because it serves twice: as the field's first value and as the fallback
    // when the field is read back.
    const qint64 storedStart = StoredOptions::integer(settings, "LineNumbers.start", 1);
    auto* start = OptionsSheet::number(storedStart);
    auto* step = OptionsSheet::number(StoredOptions::integer(settings, "LineNumbers.step", 1));
    auto* justify = OptionsSheet::checkbox(QStringLiteral("Right-justify numbers"),
                                           StoredOptions::boolean(settings, "LineNumbers.justify", true));
    auto* space = OptionsSheet::checkbox(QStringLiteral("Add a space after each number"),
                                         StoredOptions::boolean(settings, "LineNumbers.space", true));
    Sheet sheet(QStringLiteral("Add/Remove Line Numbers"), QStringLiteral("OK"),
                {{QString(), add},
                 {QString(), remove},
                 {QStringLiteral("Start at:"), start},
                 {QStringLiteral("Increment by:"), step},
                 {QString(), justify},
                 {QString(), space}},
                window_.window());
    QPointer<TextCommands> self = this;
    const bool confirmed = co_await sheet.get()->run(window_.window());
    if (!self || !sheet.get() || !confirmed) co_return;

    // Removing needs none of the numbering options, so this branch leaves before they are stored.
    // Changes made to them in the same sheet are dropped, and the earlier settings stay.
    if (remove->isChecked()) {
        const TextFunction function = &TextTransforms::removeLineNumbers;
        co_await roundTrip_.transform(true, function);
        co_return;
    }
    // The increment is at least 1, so 0 or a negative entry counts as 1; otherwise numbers would
    // repeat or run backwards. The start has no such lower bound here.
    const LineNumberOptions options{OptionsSheet::numberValue(start, storedStart),
                                    std::max<qint64>(1, OptionsSheet::numberValue(step, 1)), justify->isChecked(),
                                    space->isChecked()};
    settings.setValue("LineNumbers.start", qint64(options.start));
    settings.setValue("LineNumbers.step", qint64(options.step));
    settings.setValue("LineNumbers.justify", options.rightJustify);
    settings.setValue("LineNumbers.space", options.trailingSpace);
    const TextFunction function = [options](std::u16string_view text) { return TextTransforms::addLineNumbers(text, options); };
    co_await roundTrip_.transform(true, function);
}

QCoro::Task<void> TextCommands::processDuplicateLines() {
    if (!window_.current()) co_return;
    QSettings settings;
    // Puts the command's prefix before the short name, so pref("case", true) reads
    // "Duplicates.case". The names must match the full keys written further down, or a choice
    // would not come back.
    auto pref = [&settings](const char* name, bool fallback) {
        return StoredOptions::boolean(settings, QStringLiteral("Duplicates.") + QLatin1StringView(name), fallback);
    };
    // One stored flag sets both radio buttons, so exactly one of them is checked when the sheet
    // opens.
    const bool leaveOne = pref("leaveOne", true);
    auto* leaveOneRadio = OptionsSheet::radio(QStringLiteral("Leaving one (keep the first of each)"), leaveOne);
    auto* matchAllRadio = OptionsSheet::radio(QStringLiteral("Matching all (every copy counts)"), !leaveOne);
    auto* caseSensitive = OptionsSheet::checkbox(QStringLiteral("Case sensitive"), pref("case", true));
    auto* indent = OptionsSheet::checkbox(QStringLiteral("Ignore leading white space"), pref("indent", false));
    auto* remove = OptionsSheet::checkbox(QStringLiteral("Delete duplicate lines"), pref("delete", true));
    auto* dupsNew = OptionsSheet::checkbox(QStringLiteral("Duplicates to new document"), pref("dupsNew", false));
    auto* dupsClip = OptionsSheet::checkbox(QStringLiteral("Duplicates to clipboard"), pref("dupsClip", false));
    auto* uniqueNew = OptionsSheet::checkbox(QStringLiteral("Unique lines to new document"), pref("uniqueNew", false));
    Sheet sheet(QStringLiteral("Process Duplicate Lines"), QStringLiteral("Process"),
                {{QStringLiteral("Find duplicates:"), leaveOneRadio},
                 {QString(), matchAllRadio},
                 {QString(), caseSensitive},
                 {QString(), indent},
                 {QStringLiteral("Then:"), remove},
                 {QString(), dupsNew},
                 {QString(), dupsClip},
                 {QString(), uniqueNew}},
                window_.window());
    QPointer<TextCommands> self = this;
    const bool confirmed = co_await sheet.get()->run(window_.window());
    if (!self || !sheet.get() || !confirmed) co_return;

    // Everything is read from the fields into plain values here, while the sheet is known to
    // exist; nothing after the next wait looks at a field again.
    const DuplicateOptions options{leaveOneRadio->isChecked(), caseSensitive->isChecked(), indent->isChecked()};
    const bool deleting = remove->isChecked(), toNew = dupsNew->isChecked(), toClipboard = dupsClip->isChecked(),
               uniqueToNew = uniqueNew->isChecked();
    settings.setValue("Duplicates.leaveOne", options.leaveOne);
    settings.setValue("Duplicates.case", options.caseSensitive);
    settings.setValue("Duplicates.indent", options.ignoreLeadingWhitespace);
    settings.setValue("Duplicates.delete", deleting);
    settings.setValue("Duplicates.dupsNew", toNew);
    settings.setValue("Duplicates.dupsClip", toClipboard);
    settings.setValue("Duplicates.uniqueNew", uniqueToNew);

    // The document that was current at the start may have been closed while the sheet was up, so
    // this is asked a second time.
    if (!window_.current()) co_return;
    // The copies go elsewhere, so a locked document still gives them; only
    // the deletion below is refused.
    const std::optional<Target> target = co_await roundTrip_.target(true, TextRoundTrip::Locked::allow);
    if (!self || !target) co_return;

    // What the background work hands back: one remaining text for each piece of the target, but
    // the duplicate and unique lines of all pieces run together.
    struct Found {
        QStringList remaining;
        std::vector<std::u16string> duplicates, unique;
    };
    // The texts and options are copied into the work, which therefore touches neither the document
    // nor this object while it runs.
    auto work = [texts = target->texts(), options] {
        Found out;
        for (const QString& text : texts) {
            // Each piece is searched by itself. With the pieces "a, b" and "a, c", the line "a"
            // occurs once in each and is not counted as a duplicate.
            DuplicateResult result = TextTransforms::processDuplicateLines(u16view(text), options);
            // One result is added per piece, in the same order, because replace gets the list
            // alongside the target the pieces came from.
            out.remaining << fromU16(result.remaining);
            std::move(result.duplicates.begin(), result.duplicates.end(), std::back_inserter(out.duplicates));
            std::move(result.unique.begin(), result.unique.end(), std::back_inserter(out.unique));
        }
        return out;
    };
    const QFuture<Found> running = inBackground<Found>(std::move(work));
    const Found found = co_await running;
    if (!self) co_return;
    // These name parts of `found`, which lives in the coroutine's frame, so they stay valid across
    // the waits below.
    const QStringList& remaining = found.remaining;
    const std::vector<std::u16string>& duplicates = found.duplicates;
    const std::vector<std::u16string>& unique = found.unique;
    // Without duplicates the command ends with the message alone: the document, the clipboard and
    // the settings' other destinations are left as they are.
    if (duplicates.empty()) {
        co_await OptionsSheet::inform(QStringLiteral("No duplicate lines found."), window_.window());
        co_return;
    }
    if (deleting) {
        // The lock is looked at now rather than when the text was fetched, so a document locked
        // meanwhile is respected. The beep replaces only the deletion; the copies below are still
        // made.
        if (target->document && target->document->isLocked) QApplication::beep();
        else co_await roundTrip_.replace(*target, remaining);
        // Replacing waits as well, so the window must be known to exist before the new documents
        // are opened.
        if (!self) co_return;
    }
    if (toClipboard) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(joinedLines(duplicates));
    }
    if (toNew) window_.newUntitled(joinedLines(duplicates));
    // An empty list still opens a document, holding the single newline joinedLines gives.
    if (uniqueToNew) window_.newUntitled(joinedLines(unique));
}

QCoro::Task<void> TextCommands::zapGremlins() {
    if (!window_.current()) co_return;
    QSettings settings;
    auto pref = [&settings](const char* name, bool fallback) {
        return StoredOptions::boolean(settings, QStringLiteral("Gremlins.") + QLatin1StringView(name), fallback);
    };
    // The stored name decides which radio button is checked. The names compared below must be
    // those TextTransforms::toString gives, since that is what is written back.
    const QString action = StoredOptions::string(settings, "Gremlins.action", QStringLiteral("delete"));
    auto* nonASCII = OptionsSheet::checkbox(QStringLiteral("Non-ASCII characters"), pref("nonASCII", false));
    auto* controls = OptionsSheet::checkbox(QStringLiteral("Control characters"), pref("controls", true));
    auto* nulls = OptionsSheet::checkbox(QStringLiteral("Null (ASCII 0) characters"), pref("nulls", true));
    auto* deleteRadio = OptionsSheet::radio(QStringLiteral("Delete"), action == u"delete");
    auto* codeRadio = OptionsSheet::radio(QStringLiteral("Replace with code (\\0x\u2026)"), action == u"replaceWithCode");
    auto* ascii = OptionsSheet::checkbox(
        QStringLiteral("    Use ASCII equivalent where there is one (\u00E9 \u2192 e, \u201C \u2192 \")"),
        pref("ascii", true));
    auto* characterRadio =
        OptionsSheet::radio(QStringLiteral("Replace with character:"), action == u"replaceWithCharacter");
    // Starts without a parent and is handed to the sheet as one of its rows; like the other fields
    // it must not be read once the sheet is gone.
    auto* character = new QLineEdit(StoredOptions::string(settings, "Gremlins.char", QStringLiteral("\u2022")));
    character->setFixedWidth(72);
    Sheet sheet(QStringLiteral("Zap Gremlins"), QStringLiteral("Zap"),
                {{QStringLiteral("Look for:"), nonASCII},
                 {QString(), controls},
                 {QString(), nulls},
                 {QStringLiteral("Then:"), deleteRadio},
                 {QString(), codeRadio},
                 {QString(), ascii},
                 {QString(), characterRadio},
                 {QString(), character}},
                window_.window());
    QPointer<TextCommands> self = this;
    const bool confirmed = co_await sheet.get()->run(window_.window());
    if (!self || !sheet.get() || !confirmed) co_return;

    // Deleting is the case left over, so it also applies when no button is checked, as happens if
    // the stored name was none of the three and the user picked nothing.
    const auto chosen = codeRadio->isChecked()        ? GremlinOptions::Action::replaceWithCode
                        : characterRadio->isChecked() ? GremlinOptions::Action::replaceWithCharacter
                                                      : GremlinOptions::Action::delete_;
    // Taken as typed: no length is enforced here, so the replacement can be empty or several
    // characters long. It is stored even when another action was chosen.
    const QString replacement = character->text();
    const GremlinOptions options{nonASCII->isChecked(), controls->isChecked(), nulls->isChecked(), chosen,
                                 ascii->isChecked(),    replacement.toStdU16String()};
    settings.setValue("Gremlins.nonASCII", options.nonASCII);
    settings.setValue("Gremlins.controls", options.controlCharacters);
    settings.setValue("Gremlins.nulls", options.nulls);
    settings.setValue("Gremlins.action", QString::fromUtf8(TextTransforms::toString(chosen)));
    settings.setValue("Gremlins.ascii", options.useASCIIEquivalents);
    settings.setValue("Gremlins.char", replacement);

    // Locked::allow is not passed here, unlike in processDuplicateLines: the result has nowhere to
    // go but back into the document.
    const std::optional<Target> target = co_await roundTrip_.target(false);
    if (!self || !target) co_return;
    using Zapped = std::pair<QStringList, std::int64_t>;
    // Adds up the counts of all pieces and keeps one text per piece in the target's order. Counts
    // of 2 and 0 give 2, and both texts are returned, the unchanged one included.
    auto work = [texts = target->texts(), options] {
        Zapped out{{}, 0};
        for (const QString& text : texts) {
            ZapResult result = TextTransforms::zapGremlins(u16view(text), options);
            out.second += result.count;
            out.first << fromU16(result.text);
        }
        return out;
    };
    const QFuture<Zapped> running = inBackground<Zapped>(std::move(work));
    Zapped zapped = co_await running;
    if (!self) co_return;
    QStringList results = std::move(zapped.first);
    const std::int64_t count = zapped.second;
    // The total decides for all pieces at once: with anything found the whole list is put back,
    // and with 0 the document is not touched and the user is told so.
    if (count != 0) co_await roundTrip_.replace(*target, std::move(results));
    else co_await OptionsSheet::inform(QStringLiteral("No gremlins found."), window_.window());
}

QCoro::Task<void> TextCommands::translateTextToHTML() {
    if (!window_.current()) co_return;
    using LineBreaks = HTMLTools::TextToHTMLOptions::LineBreaks;
    QSettings settings;
    // Nothing stored, or a name that is not known, gives no value instead of a guess; the radio
    // buttons below settle what that means.
    const auto breaks =
        HTMLTools::lineBreaksFromRawValue(StoredOptions::string(settings, "TextToHTML.breaks", {}).toStdString());
    // Paragraphs is the default, so it is checked when there is no value too. The other two
    // comparisons are false for an empty optional, which leaves exactly one button checked.
    auto* paragraphs = OptionsSheet::radio(QStringLiteral("Wrap paragraphs in <p> \u2026 </p>"),
                                           !breaks || *breaks == LineBreaks::paragraphs);
    auto* br = OptionsSheet::radio(QStringLiteral("End each line with <br>"), breaks == LineBreaks::br);
    auto* keep = OptionsSheet::radio(QStringLiteral("Leave line breaks alone"), breaks == LineBreaks::keep);
    auto* entities = OptionsSheet::checkbox(
        QStringLiteral("Turn accented and other non-ASCII characters into entities (\u00E9 \u2192 &eacute;)"),
        StoredOptions::boolean(settings, "TextToHTML.entities", true));
    Sheet sheet(QStringLiteral("Translate Text to HTML"), QStringLiteral("Translate"),
                {{QStringLiteral("Line breaks:"), paragraphs}, {QString(), br}, {QString(), keep}, {QString(), entities}},
                window_.window());
    QPointer<TextCommands> self = this;
    const bool confirmed = co_await sheet.get()->run(window_.window());
    if (!self || !sheet.get() || !confirmed) co_return;

    // Leaving the breaks alone is what remains when neither of the first two buttons is checked.
    const HTMLTools::TextToHTMLOptions options(entities->isChecked(), paragraphs->isChecked() ? LineBreaks::paragraphs
                                                                      : br->isChecked()       ? LineBreaks::br
                                                                                              : LineBreaks::keep);
    // Stored by name through rawValue, the counterpart of lineBreaksFromRawValue above; the two
    // must agree for the choice to come back.
    settings.setValue("TextToHTML.breaks", QString::fromUtf8(HTMLTools::rawValue(options.lineBreaks)));
    settings.setValue("TextToHTML.entities", options.entities);
    const TextFunction function = [options](std::u16string_view text) { return HTMLTools::textToHTML(text, options); };
    co_await roundTrip_.transform(false, function);
}

}  // namespace qwed
