/*
 * Builds the rows of the Get Info sheet and shows them. TextCommands::getInfo first asks the page
 * for the text and then for the selected ranges, both of which can outlast the document. It passes
 * the answers to GetInfo::rows, which adds the document's own properties, the file's attributes
 * and the text counts in display order. The rows are finished values by then, so the sheet shows
 * the state at that moment and does not follow later edits.
 */
#include "textcommands/GetInfo.h"

#include "bridge/EditorBridge.h"
#include "common/Icons.h"
#include "documents/TextDocument.h"
#include "prompts/Prompter.h"
#include "textcommands/TextCommands.h"
#include "textcommands/TextRoundTrip.h"
#include "transforms/TextStats.h"
#include "window/MainWindowController.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QMainWindow>
#include <sys/stat.h>
#include <unistd.h>

namespace qwed {

namespace GetInfo {

QString permissionString(unsigned mode) {
    static const char letters[] = "rwxrwxrwx";
    QString result;
    // The mask walks from the owner's read bit down to the others' execute bit. For 0750 the first
    // three bits give rwx, the next three r-x and the last three ---.
    for (int bit = 0; bit < 9; ++bit) result += (mode & (0400u >> bit)) ? QChar(letters[bit]) : QChar(u'-');
    // Masking cuts off the file type that st_mode carries as well: 0100644 shows as 644. The
    // set-user-ID, set-group-ID and sticky bits are cut off too.
    return result + QStringLiteral("  (%1)").arg(mode & 0777u, 0, 8);
}

QString describe(const TextStats& stats, const QLocale& locale) {
    return locale.toString(qint64(stats.characters)) + QStringLiteral(" characters, ") +
           locale.toString(qint64(stats.words)) + QStringLiteral(" words, ") + locale.toString(qint64(stats.lines)) +
           QStringLiteral(" lines");
}

namespace {

QString dateTime(const QDateTime& when, const QLocale& locale) {
    // Qt has no medium date style; the short one is the closest of its own.
    return locale.toString(when.date(), QLocale::ShortFormat) + u' ' + locale.toString(when.time(), QLocale::ShortFormat);
}

void addFileRows(QList<Row>& rows, const QString& path, const QLocale& locale) {
    struct stat info {};
    // Without attributes, as when the file has been deleted meanwhile, no file row is added at
    // all. stat follows a symbolic link, so size and mode are those of its target.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return;
    const QFileInfo file(path);
    const qint64 size = qint64(info.st_size);
    // SI units count in thousands, with one decimal: in an English locale 1536 bytes read "1.5 kB
    // (1,536 bytes)".
    rows.append({QStringLiteral("Size on disk:"), locale.formattedDataSize(size, 1, QLocale::DataSizeSIFormat) +
                                                      QStringLiteral(" (") + locale.toString(size) +
                                                      QStringLiteral(" bytes)")});
    // Linux knows a birth time only on some file systems (statx); Qt asks for it.
    const QDateTime created = file.birthTime();
    if (created.isValid()) rows.append({QStringLiteral("Created:"), dateTime(created, locale)});
    const QDateTime modified = file.lastModified();
    if (modified.isValid()) rows.append({QStringLiteral("Modified:"), dateTime(modified, locale)});
    QString permissions = permissionString(unsigned(info.st_mode));
    // Asks the system whether this user may write, which the mode alone does not tell: a 644 file
    // of another owner, or one on a read-only mount, gets the note as well.
    if (::access(QFile::encodeName(path).constData(), W_OK) != 0) permissions += QStringLiteral("  (read-only)");
    rows.append({QStringLiteral("Permissions:"), permissions});
}

}  // namespace

QList<Row> rows(const TextDocument& document, const QString& text, const std::optional<QStringList>& selection,
                const QLocale& locale) {
    QList<Row> rows;
    rows.append({QStringLiteral("Path:"), document.hasFile() ? tildePath(document.filePath()) : QStringLiteral("Not saved")});
    if (document.hasFile()) addFileRows(rows, document.filePath(), locale);
    rows.append({QStringLiteral("Type:"), toQString(document.language.title())});
    rows.append({QStringLiteral("Encoding:"), encodingTitle(document.encoding)});
    rows.append({QStringLiteral("Line endings:"), toQString(document.lineEnding.title())});
    QString status = document.isDirty() ? QStringLiteral("Unsaved changes") : QStringLiteral("Saved");
    if (document.isLocked) status += QStringLiteral(", Locked");
    rows.append({QStringLiteral("Status:"), status});
    rows.append({QStringLiteral("Document:"), describe(TextStats(u16view(text)), locale)});
    if (selection) {
        // The newline keeps the last word of one piece apart from the first word of the next when
        // they are counted.
        const QString selected = selection->join(u'\n');
        QString value = describe(TextStats(u16view(selected)), locale);
        // A single range gets no suffix; with three the value ends in " in 3 ranges".
        if (selection->size() >= 2) value += QStringLiteral(" in %1 ranges").arg(selection->size());
        rows.append({QStringLiteral("Selection:"), value});
    }
    return rows;
}

QIcon icon(const TextDocument& document) {
    return document.hasFile() ? fileKindIcon(document.filePath()) : applicationIcon();
}

}  // namespace GetInfo

QCoro::Task<void> TextCommands::getInfo() {
    QPointer<TextDocument> document = window_.current();
    if (!document) co_return;
    // Either this object or the document can go during a wait, so both are tested after each
    // answer before they are used again.
    QPointer<TextCommands> self = this;
    EditorBridge* bridge = window_.bridge();
    const std::optional<QString> text = co_await bridge->requestText(QStringLiteral("text"), document->id);
    if (!self || !document) co_return;
    const EditorBridge::Result target = co_await bridge->request(QStringLiteral("targetRanges"), document->id, false);
    if (!self || !document) co_return;

    std::optional<QStringList> selection;
    // Only an explicit false counts as a selection. A failed request, or an answer without the
    // key, leaves `selection` empty and the sheet without that row.
    if (target && target->isObject() && target->toObject().value(QStringLiteral("whole")) == QJsonValue(false)) {
        QStringList pieces;
        for (const QJsonValue& range : target->toObject().value(QStringLiteral("ranges")).toArray())
            pieces << range.toObject().value(QStringLiteral("text")).toString();
        selection = pieces;
    }
    // If the page gave no text the sheet still opens, with the counts of an empty text.
    const QList<GetInfo::Row> rows =
        GetInfo::rows(*document, text.value_or(QString()), selection);
    AlertRequest request;
    request.message = document->displayName();
    request.style = AlertRequest::Style::informational;
    request.icon = GetInfo::icon(*document);
    for (const GetInfo::Row& row : rows) request.details.append({row.label, row.value});
    co_await Prompter::current().alert(window_.window(), request);
}

}  // namespace qwed
