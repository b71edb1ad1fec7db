/*
 * Reads a document's file again in an encoding the user picks and replaces the text in the editor.
 * The menu's command and the status bar's sheet both end in reopen(), which reads and decodes on
 * another thread and deals with every read, decoding and length error before it touches the
 * document's text. It then notes the selections, swaps the text and maps the old positions onto
 * the new one. Each wait may outlive the handler or the document, so both are tested again before
 * they are used.
 */
#include "encodings/Reinterpreting.h"

#include "bridge/EditorBridge.h"
#include "bridge/PageLimits.h"
#include "common/LargeBuffers.h"
#include "documents/TextDocument.h"
#include "encodings/EncodingChoices.h"
#include "prompts/OptionsSheet.h"
#include "prompts/Prompter.h"
#include "search/Background.h"
#include "textfile/TextFileCodec.h"
#include "window/MainWindowController.h"
#include "window/StatusBarView.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>
#include <vector>

namespace qwed {

namespace {

const QString reopenCommand = QStringLiteral("reopenUsingEncoding");
const QString menuCommand = QStringLiteral("reopenUsingEncodingMenu");

QString quoted(const QString& name) {
    return QStringLiteral("\u201C") + name + QStringLiteral("\u201D");
}

// Where each line starts, for turning offsets into lines and columns.
std::vector<qsizetype> lineStarts(const QString& text) {
    // The first entry is always 0, so even an empty text has one line. "ab\\ncd\\n" gives 0, 3 and
    // 6, the last being the empty line after the final break.
    std::vector<qsizetype> starts{0};
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text.at(i) == u'\n') starts.push_back(i + 1);
    return starts;
}

// The offset in `to` on the same line and column as `offset` in `from`
// (clamped to the line), never inside a surrogate pair.
qsizetype sameLineAndColumn(const QString& to, const std::vector<qsizetype>& fromStarts,
                            const std::vector<qsizetype>& toStarts, qsizetype offset) {
    const auto line = size_t(std::upper_bound(fromStarts.begin(), fromStarts.end(), offset) - fromStarts.begin() - 1);
    const qsizetype column = offset - fromStarts[line];
    if (line >= toStarts.size()) return to.size();
    const qsizetype start = toStarts[line];
    // Stops before the line break, so a column beyond a shorter line lands at that line's end and
    // not on the next line: for "cd" at 3 in "ab\\ncd\\n", column 9 gives offset 5.
    const qsizetype end = line + 1 < toStarts.size() ? toStarts[line + 1] - 1 : to.size();
    qsizetype at = std::min(start + column, end);
    if (at > 0 && at < to.size() && to.at(at).isLowSurrogate() && to.at(at - 1).isHighSurrogate()) --at;
    return at;
}

// At most one of the two is set. Neither means that the file was read but its bytes did not
// decode.
struct ReadOutcome {
    std::optional<QString> error;       // the system's message
    std::optional<DecodedText> decoded;  // none: the bytes are not text in that encoding
};

}  // namespace

Reinterpreting::Reinterpreting(MainWindowController& window) : QObject(nullptr), window_(window) {
    window_.router()->addHandler(this);
    if (QMainWindow* main = window_.window()) {
        menu_ = main->menuBar()->findChild<QMenu*>(QStringLiteral("reopenUsingEncodingMenu"));
        // Filled anew at each opening, because the guesses and the check mark depend on the
        // current document and on what its file holds at that moment.
        if (menu_) connect(menu_, &QMenu::aboutToShow, this, [this] { fillMenu(menu_); });
    }
    window_.statusBar()->onReinterpret = [this] { chooseAndReopen(); };
}

Reinterpreting::~Reinterpreting() {
    window_.router()->removeHandler(this);
}

bool Reinterpreting::handlesCommand(const QString& name) const {
    // The second name belongs to the submenu itself; performCommand acts on the first one alone.
    return name == reopenCommand || name == menuCommand;
}

void Reinterpreting::performCommand(const QString& name, const QVariant& argument) {
    if (name != reopenCommand || !window_.current()) return;
    bool ok = false;
    // A missing or non-numeric argument leaves ok false, and the command then does nothing, as it
    // does for an id the codec cannot convert.
    const EncodingId id = argument.toULongLong(&ok);
    if (ok && Encodings::isSupported(id)) reopen(window_.current(), TextEncoding{id, false});
}

bool Reinterpreting::validateCommand(QAction*) {
    const TextDocument* doc = window_.current();
    // reopen() tests the same conditions again, since a save can begin between this check and the
    // choice.
    return doc && doc->hasFile() && doc->writesInProgress == 0;
}

void Reinterpreting::fillMenu(QMenu* menu) {
    // actions() returns a copy of the list, so removing entries inside the loop is fine. A submenu
    // is a child of the menu and not of its action, so it has to be deleted as well or it would
    // stay behind at each refill.
    for (QAction* action : menu->actions()) {
        menu->removeAction(action);
        if (QMenu* sub = action->menu()) sub->deleteLater();
        action->deleteLater();
    }
    const TextDocument* doc = window_.current();
    if (!doc || !doc->hasFile()) return;
    auto item = [this](QMenu* into, EncodingId id) {
        auto* action = into->addAction(encodingTitle(TextEncoding{id, false}).replace(u'&', QStringLiteral("&&")));
        action->setProperty("command", reopenCommand);
        action->setData(QVariant::fromValue<qulonglong>(id));
        action->setObjectName(reopenCommand + u'.' + QString::number(id));
        // The document's own encoding carries the check mark; the others no box.
        if (window_.current() && window_.current()->encoding.encoding == id) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        window_.router()->attach(action);
    };
    // Reads the start of the file each time the menu opens. If it cannot be read there are no
    // guesses, and the menu starts with the regions, without a separator.
    for (EncodingId id : EncodingChoices::guessesFor(doc->filePath(), guessCount)) item(menu, id);
    if (!menu->isEmpty()) menu->addSeparator();
    for (const EncodingChoices::Group& group : EncodingChoices::byRegion()) {
        // Variants with and without a byte order mark share an id, and the command carries only
        // the id, so each encoding gets one item.
        std::vector<EncodingId> ids;
        for (const TextEncoding& e : group.encodings)
            if (std::find(ids.begin(), ids.end(), e.encoding) == ids.end()) ids.push_back(e.encoding);
        // A region with a single encoding goes straight into the menu instead of a submenu with
        // one item.
        if (ids.size() == 1) {
            item(menu, ids.front());
            continue;
        }
        QMenu* sub = menu->addMenu(QString(group.region).replace(u'&', QStringLiteral("&&")));
        for (EncodingId id : ids) item(sub, id);
    }
    window_.router()->validateAll();
}

QCoro::Task<void> Reinterpreting::chooseAndReopen() {
    QPointer<Reinterpreting> self = this;
    QPointer<TextDocument> doc = window_.current();
    if (!doc || !doc->hasFile()) co_return;
    const EncodingChoices::Listing listing =
        EncodingChoices::forReading(EncodingChoices::guessesFor(doc->filePath(), guessCount));
    auto* box = new QComboBox;
    box->setObjectName(QStringLiteral("reinterpretEncoding"));
    box->setMaxVisibleItems(24);
    for (const QString& title : listing.titles) {
        // A separator takes up a row in the box, just as its empty title does in the listing, so
        // the box's index can be used on listing.encodings below.
        if (title.isEmpty()) box->insertSeparator(box->count());
        else box->addItem(title);
    }
    box->setCurrentIndex(0);
    QPointer<OptionsSheet> sheet =
        new OptionsSheet(QStringLiteral("Reinterpret ") + quoted(doc->displayName()) + QStringLiteral(" as:"),
                         QStringLiteral("Reinterpret"), {{QStringLiteral("Encoding:"), box}}, window_.window());
    const bool confirmed = co_await sheet->run(window_.window());
    std::optional<TextEncoding> chosen;
    // The box is read only while its sheet exists. This block uses nothing but locals, so the
    // sheet is deleted even if the handler or the document has gone.
    if (sheet) {
        const int index = box->currentIndex();
        if (index >= 0 && size_t(index) < listing.encodings.size()) chosen = listing.encodings[size_t(index)];
        delete sheet.data();
    }
    if (!self || !doc || !confirmed || !chosen) co_return;
    co_await reopen(doc, *chosen);
}

QCoro::Task<bool> Reinterpreting::reopen(TextDocument* document, TextEncoding encoding) {
    QPointer<Reinterpreting> self = this;
    QPointer<TextDocument> doc = document;
    if (!doc || !doc->hasFile() || doc->writesInProgress > 0) co_return false;
    // The document is selected first, so that the question and any error appear with the document
    // they are about.
    window_.select(doc);
    const QString title = encodingTitle(encoding);
    if (doc->isDirty()) {
        AlertRequest question;
        question.message = quoted(doc->displayName()) + QStringLiteral(" has unsaved changes.");
        question.informativeText = QStringLiteral("Reopening it as ") + title +
                                   QStringLiteral(" reads the file from disk again and discards your changes "
                                                  "(you can still undo it).");
        question.buttons = {QStringLiteral("Cancel"), QStringLiteral("Reopen")};
        const int answer = co_await Prompter::current().alert(window_.window(), question);
        // The answer is a position in the buttons: 0 is Cancel, 1 is Reopen. Anything but 1 leaves
        // the document as it is.
        if (!self || !doc || answer != 1) co_return false;
    }

    const QString path = doc->filePath();
    const EncodingId id = encoding.encoding;
    // Captures copies of the path and the id only: it runs on another thread, where neither this
    // handler nor the document may be touched.
    auto read = [path, id]() {
        ReadOutcome outcome;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            outcome.error = file.errorString();
            return outcome;
        }
        const QByteArray bytes = readAllLarge(file);
        // A read that fails midway can still return bytes. Without this check, the part that was
        // read would pass for the whole file.
        if (file.error() != QFileDevice::NoError) {
            outcome.error = file.errorString();
            return outcome;
        }
        outcome.decoded = TextFileCodec::decodeAs(std::string_view(bytes.constData(), size_t(bytes.size())), id);
        return outcome;
    };
    ReadOutcome outcome = co_await offThread(std::move(read));
    if (!self || !doc) co_return false;
    const QString name = QFileInfo(path).fileName();
    if (outcome.error) {
        window_.showError(QStringLiteral("The file %1 couldn\u2019t be read.").arg(quoted(name)), *outcome.error);
        co_return false;
    }
    if (!outcome.decoded) {
        window_.showError(QStringLiteral("The file %1 can\u2019t be read as %2.").arg(quoted(name), title),
                          QStringLiteral("Some of its bytes have no meaning in that encoding. The document is "
                                         "unchanged."));
        co_return false;
    }
    // The limit applies to the decoded text, whose length is not the file's size in bytes, so it
    // can only be tested now.
    if (!PageLimits::fits(qsizetype(outcome.decoded->text.size()))) {
        window_.showError(QStringLiteral("The file %1 can\u2019t be read as %2.").arg(quoted(name), title),
                          PageLimits::tooLong(qsizetype(outcome.decoded->text.size())));
        co_return false;
    }

    // Where the selections and the view stand, to put them on the same lines
    // and columns of the new text.
    EditorBridge* bridge = window_.bridge();
    const int docId = doc->id;
    // The selections and the old text have to be fetched before the swap: the state holds offsets,
    // and only the old text tells which lines and columns they meant.
    const EditorBridge::Result state = co_await bridge->request(QStringLiteral("sessionState"), docId);
    if (!self || !doc) co_return false;
    const std::optional<QString> before = co_await bridge->requestText(QStringLiteral("text"), docId);
    if (!self || !doc) co_return false;
    // A save may have begun during the two waits. Nothing waits between here and takeFileText, so
    // the check still holds when the text is replaced.
    if (doc->writesInProgress > 0) co_return false;

    const QString text = fromU16(outcome.decoded->text);
    // Takes the encoding the decoder reports: decodeAs was given only an id, so whether the file
    // has a byte order mark is known from its result alone.
    TextEncoding taken = outcome.decoded->encoding;
    const LineEnding lineEnding = doc->lineEnding;
    window_.takeFileText(doc, text, taken, lineEnding);
    doc->fileDate = MainWindowController::modificationDate(path);

    // If the page gave no state or no old text, only the positions are lost; the new text stays.
    if (state && state->isObject() && before) {
        const QJsonObject saved = state->toObject();
        // Offsets cannot be carried over as they are, because the same bytes may decode to a
        // different number of units: the two bytes of a UTF-8 "é" read as Latin-1 are "Ã©". Going
        // by lines keeps such shifts from adding up through the text.
        const std::vector<qsizetype> fromStarts = lineStarts(*before), toStarts = lineStarts(text);
        auto map = [&](const QJsonValue& v) {
            // State and text came in two separate answers, so an offset may lie beyond the text.
            // Clamping also gives sameLineAndColumn the non-negative offset it needs; a value that
            // is no number counts as 0.
            const qsizetype offset = std::clamp<qsizetype>(v.toInteger(), 0, before->size());
            return QJsonValue(qint64(sameLineAndColumn(text, fromStarts, toStarts, offset)));
        };
        QJsonArray ranges;
        for (const QJsonValue& range : saved.value(QStringLiteral("ranges")).toArray()) {
            const QJsonArray pair = range.toArray();
            if (pair.size() == 2) ranges.append(QJsonArray{map(pair.at(0)), map(pair.at(1))});
        }
        QJsonObject restored{{QStringLiteral("ranges"), ranges}, {QStringLiteral("main"), saved.value(QStringLiteral("main"))}};
        if (saved.contains(QStringLiteral("top"))) restored.insert(QStringLiteral("top"), map(saved.value(QStringLiteral("top"))));
        bridge->perform(QStringLiteral("restoreState"), {docId, restored});
    }
    // True means that the text was replaced, whether or not the selections could be restored.
    co_return true;
}

}  // namespace qwed
