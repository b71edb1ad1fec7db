/*
 * Shows alerts, file dialogs, option sheets and print dialogs, and hands back the user's answer
 * through coroutines. Prompter::current() yields the installed prompter or else the built-in
 * DialogPrompter. Its waiting methods share one path: sheetParent() picks a visible window or
 * null, which decides between window and application modality, open() shows the dialog without
 * blocking, and the coroutine resumes on finished. A QPointer then tells whether the dialog still
 * exists before anything is read from it. Requests are taken by value, so they live in the
 * coroutine while it is suspended.
 */
#include "prompts/Prompter.h"

#include "printing/PageSetupDialog.h"
#include "prompts/NotesBrowser.h"
#include "prompts/OptionsSheet.h"

#include <QCoroSignal>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QGridLayout>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QScreen>
#include <QSpacerItem>
#include <QLabel>
#include <QStyle>
#include <QMessageBox>
#include <QPointer>
#include <QPrintDialog>
#include <QPushButton>
#include <QKeyEvent>
#include <algorithm>

#include <algorithm>

namespace qwed {

namespace {
DialogPrompter& dialogs() {
    static DialogPrompter instance;
    return instance;
}
// Null stands for the built-in dialogs. The pointer is not owned, so an installed prompter must
// stay alive until another one, or null, replaces it.
Prompter* installed = nullptr;

// A sheet belongs to a visible window; otherwise the dialog stands alone.
QWidget* sheetParent(QWidget* window) {
    return window && window->isVisible() ? window : nullptr;
}
}  // namespace

Prompter& Prompter::current() {
    return installed ? *installed : dialogs();
}

void Prompter::install(Prompter* prompter) {
    installed = prompter;
}

namespace {
// Presses a button for its key. Keys the focused button ignores reach the box;
// unlike a shortcut, this works whether or not the box is the active window.
class ButtonKey : public QObject {
public:
    // The box owns the filter, so callers create one and drop the pointer. The button is held
    // through a QPointer because it may be destroyed before the box.
    ButtonKey(QKeySequence key, QAbstractButton* button, QWidget* box)
        : QObject(box), key_(std::move(key)), button_(button) {
        box->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || !button_) return false;
        auto* press = static_cast<QKeyEvent*>(event);
        // Modifiers are part of the comparison: a filter for plain D ignores Ctrl+D and Shift+D.
        if (QKeySequence(press->keyCombination()) != key_) return false;
        button_->click();
        // Consuming the event keeps the box from also acting on the key after the click.
        return true;
    }

private:
    QKeySequence key_;
    QPointer<QAbstractButton> button_;
};

// Window managers cut a title wider than its window in the middle
// ("Quillw… Editor"): a small dialog is made at least as wide as its title
// in a bold face, with room for the title bar's icon and buttons.
int widthForTitle(const QString& title) {
    QFont font = QApplication::font();
    font.setBold(true);
    // messageBox() sets no window title, so its boxes are measured by the application's display
    // name. A name 140 pixels wide gives a width of 300.
    const QString shown = title.isEmpty() ? QGuiApplication::applicationDisplayName() : title;
    return QFontMetrics(font).horizontalAdvance(shown) + 160;
}

void fitTitle(QMessageBox* box) {
    // The box sizes itself from its layout each time it is shown: a spacer
    // across the layout's bottom is what holds it open.
    auto* grid = qobject_cast<QGridLayout*>(box->layout());
    if (!grid) return;
    // Rows count from 0, so in a grid of three rows the spacer takes the new row 3. It has no
    // height and spans every column, so it affects only the width.
    grid->addItem(new QSpacerItem(widthForTitle(box->windowTitle()), 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

// Qt's own file dialogs open too narrow for their columns of names, sizes,
// kinds and dates.
void makeRoomy(QFileDialog* dialog) {
    // The screen limit comes last and wins over the wanted size: with 800 by 600 pixels available,
    // 880 by 540 shrinks to 720 by 540.
    QSize size = dialog->sizeHint().expandedTo(QSize(880, 540));
    if (QScreen* screen = dialog->screen()) size = size.boundedTo(screen->availableGeometry().size() * 0.9);
    dialog->resize(size);
}

// Builds the box without buttons and without showing it; the callers add what they need. With a
// null parent the caller must also see to its deletion.
QMessageBox* messageBox(QWidget* parent, const AlertRequest& request) {
    auto* box = new QMessageBox(parent);
    // Names and tool output reach these texts: never let Qt guess rich text.
    box->setTextFormat(Qt::PlainText);
    box->setText(request.message);
    QString informative = request.informativeText;
    if (!request.details.isEmpty()) {
        // A table keeps the labels in one column; values stay plain text.
        const QString label = box->palette().color(QPalette::PlaceholderText).name();
        QString table = QStringLiteral("<table cellspacing=\"4\">");
        // The three-argument arg() fills all markers in one pass, so a value that itself contains
        // "%1" is shown as it is.
        for (const auto& [name, value] : request.details)
            // Values keep their own spacing ("rw-r--r--  (644)").
            table += QStringLiteral("<tr><td align=\"right\" style=\"color:%1\">%2</td>"
                                    "<td style=\"white-space:pre-wrap\">%3</td></tr>")
                         .arg(label, name.toHtmlEscaped(), value.toHtmlEscaped());
        table += QStringLiteral("</table>");
        // The text is escaped only here, where it becomes part of the HTML. Without details the
        // label is plain text and would show an escaped "<" literally as "&lt;".
        informative = informative.isEmpty() ? table : informative.toHtmlEscaped() + table;
        box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    // This has to come before the lookup below, since it is what creates the label. With an empty
    // text there may be no label, hence the null check.
    box->setInformativeText(informative);
    // The informative text is rich only as the table built above, every value in it escaped.
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(request.details.isEmpty() ? Qt::PlainText : Qt::RichText);
    switch (request.style) {
        case AlertRequest::Style::warning: box->setIcon(QMessageBox::Warning); break;
        case AlertRequest::Style::informational: box->setIcon(QMessageBox::Information); break;
        case AlertRequest::Style::critical: box->setIcon(QMessageBox::Critical); break;
    }
    // Has to follow the switch: setIcon() would replace the request's own picture with the
    // standard one.
    if (!request.icon.isNull()) box->setIconPixmap(request.icon.pixmap(64, 64, QIcon::Normal, QIcon::On));
    fitTitle(box);
    return box;
}

// Gives a plain QDialog the picture a QMessageBox would pick by itself. The request's own icon
// wins over its style.
QIcon styleIcon(const AlertRequest& request) {
    if (!request.icon.isNull()) return request.icon;
    switch (request.style) {
        case AlertRequest::Style::informational: return QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation);
        case AlertRequest::Style::critical: return QApplication::style()->standardIcon(QStyle::SP_MessageBoxCritical);
        default: return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
    }
}

// An alert with longer notes: the texts beside the icon, the notes in a
// scrolling view that can grow with the window, the buttons below. Each
// button ends the dialog with its index.
QDialog* notesDialog(QWidget* parent, const AlertRequest& request, const QStringList& titles) {
    auto* dialog = new QDialog(parent);
    dialog->setWindowTitle(QApplication::applicationDisplayName());
    auto* layout = new QVBoxLayout(dialog);
    auto* top = new QHBoxLayout;
    auto* icon = new QLabel(dialog);
    icon->setPixmap(styleIcon(request).pixmap(64, 64));
    icon->setAlignment(Qt::AlignTop);
    top->addWidget(icon);
    auto* texts = new QVBoxLayout;
    auto* message = new QLabel(request.message, dialog);
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    texts->addWidget(message);
    if (!request.informativeText.isEmpty()) {
        auto* informative = new QLabel(request.informativeText, dialog);
        informative->setTextFormat(Qt::PlainText);
        informative->setWordWrap(true);
        texts->addWidget(informative);
    }
    texts->addStretch();
    top->addLayout(texts, 1);
    layout->addLayout(top);
    auto* notes = new NotesBrowser(dialog);
    notes->setObjectName(QStringLiteral("notes"));
    notes->setHtml(request.notes);
    notes->setMinimumSize(440, 220);
    layout->addWidget(notes, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (int i = 0; i < titles.size(); ++i) {
        auto* button = new QPushButton(titles.at(i), dialog);
        // Buttons in a dialog are auto-default from the start, so the focused one would take over
        // Enter. With that off, Enter stays with the first button.
        button->setAutoDefault(false);
        if (i == 0) button->setDefault(true);
        // The offset keeps the indexes clear of QDialog's own results, Rejected (0) and Accepted
        // (1): the second button ends with 101, and alert() subtracts 100 again.
        QObject::connect(button, &QPushButton::clicked, dialog, [dialog, i] { dialog->done(100 + i); });
        if (request.keys.contains(titles.at(i))) new ButtonKey(request.keys.value(titles.at(i)), button, dialog);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    dialog->resize(dialog->sizeHint().expandedTo(QSize(560, 420)));
    return dialog;
}
}  // namespace

// Only builds the dialog: the caller shows it and, without a parent, deletes it. In the message
// box form the buttons all share one role, and no default button, escape button or keys are set
// here.
QDialog* alertDialog(QWidget* parent, AlertRequest request) {
    if (request.buttons.isEmpty()) request.buttons << QStringLiteral("OK");
    if (!request.notes.isEmpty()) return notesDialog(parent, request, request.buttons);
    QMessageBox* box = messageBox(parent, request);
    for (const QString& title : request.buttons) box->addButton(title, QMessageBox::ActionRole);
    return box;
}

QCoro::Task<int> DialogPrompter::alert(QWidget* window, AlertRequest request) {
    QWidget* parent = sheetParent(window);
    // Must come before anything that indexes the buttons: first() and at() below need a list that
    // is not empty.
    if (request.buttons.isEmpty()) request.buttons << QStringLiteral("OK");
    if (!request.notes.isEmpty()) {
        QPointer<QDialog> dialog = notesDialog(parent, request, request.buttons);
        dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
        dialog->open();
        // Escape and the close button reject: the dismiss answer.
        const int result = co_await qCoro(dialog.data(), &QDialog::finished);
        if (dialog) dialog->deleteLater();
        // With three buttons, 102 gives answer 2. A rejected dialog ends with 0, which is below
        // 100 and so gives the dismiss index.
        co_return result >= 100 && result - 100 < request.buttons.size() ? result - 100 : request.dismissIndex();
    }
    QPointer<QMessageBox> box = messageBox(parent, request);
    // The box has to survive its closing, because clickedButton() is read after the wait.
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    const int dismissIndex = request.dismissIndex();
    QList<QAbstractButton*> buttons;
    for (int i = 0; i < request.buttons.size(); ++i) {
        const QString& title = request.buttons.at(i);
        // The role only decides the platform's placement; the answer is the index.
        auto role = i == 0 ? QMessageBox::AcceptRole
                           : (title == QLatin1String("Cancel") ? QMessageBox::RejectRole : QMessageBox::ActionRole);
        QAbstractButton* button = box->addButton(title, role);
        if (request.keys.contains(title)) new ButtonKey(request.keys.value(title), button, box);
        // Kept in request order, so the answer does not depend on where the platform places each
        // button.
        buttons << button;
    }
    box->setDefaultButton(qobject_cast<QPushButton*>(buttons.first()));
    // Escape and the window's close button press this one.
    box->setEscapeButton(buttons.at(dismissIndex));
    box->open();
    co_await qCoro(box.data(), &QDialog::finished);
    int answer = dismissIndex;
    if (box) {
        // indexOf() gives -1 when no button of the list was clicked, and the answer then stays at
        // the dismiss index.
        const int index = static_cast<int>(buttons.indexOf(box->clickedButton()));
        if (index >= 0) answer = index;
        box->deleteLater();
    }
    co_return answer;
}

// Nobody waits for this box, so it deletes itself when closed. It shows a single OK button
// whatever buttons the request lists.
void DialogPrompter::notice(QWidget* window, AlertRequest request) {
    QMessageBox* box = messageBox(sheetParent(window), request);
    box->setAttribute(Qt::WA_DeleteOnClose, true);
    box->setWindowModality(Qt::NonModal);
    box->setStandardButtons(QMessageBox::Ok);
    box->show();
}

namespace {

// The panel's own rows for the format choices, under its file type row: the
// widget dialog's grid has a label and a control per row.
struct FormatRows {
    QComboBox* encoding = nullptr;
    QComboBox* lineEnding = nullptr;
};

// An empty title becomes a separator, which takes up an index like any item. For "A", "", "B" the
// box has B at index 2, just as the list does, so no index needs translating.
QComboBox* choiceBox(const QStringList& titles, int current, QWidget* parent) {
    auto* box = new QComboBox(parent);
    for (const QString& title : titles) {
        if (title.isEmpty()) box->insertSeparator(box->count());
        else box->addItem(title);
    }
    // An index out of range moves to the nearest end: 7 among three titles becomes 2, and -1
    // becomes 0. The inner max keeps the upper bound at 0 for an empty list, as std::clamp must
    // not get an upper bound below the lower one.
    box->setCurrentIndex(std::clamp(current, 0, std::max(0, int(titles.size()) - 1)));
    box->setMaxVisibleItems(24);
    return box;
}

// Returns the boxes it added; a row that was not added stays null, which chosenIndex() answers
// with the fallback. With no choices to offer, the dialog's options are left alone, so a native
// dialog can still be used.
FormatRows addFormatRows(QFileDialog* dialog, const FormatChoices& format) {
    FormatRows rows;
    if (format.encodings.isEmpty() && format.lineEndings.isEmpty()) return rows;
    // Only Qt's own widget dialog has a layout to extend, so this must happen before layout() is
    // asked for.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    auto* grid = qobject_cast<QGridLayout*>(dialog->layout());
    if (!grid) return rows;
    auto addRow = [&](const QString& label, QComboBox* box) {
        // Read anew for each row, so the line endings land below the encoding just added.
        const int row = grid->rowCount();
        auto* title = new QLabel(label, dialog);
        title->setTextFormat(Qt::PlainText);
        title->setBuddy(box);
        grid->addWidget(title, row, 0);
        grid->addWidget(box, row, 1);
    };
    if (!format.encodings.isEmpty()) {
        rows.encoding = choiceBox(format.encodings, format.encoding, dialog);
        rows.encoding->setObjectName(QStringLiteral("encodingChoice"));
        addRow(QStringLiteral("Encoding:"), rows.encoding);
    }
    if (!format.lineEndings.isEmpty()) {
        rows.lineEnding = choiceBox(format.lineEndings, format.lineEnding, dialog);
        rows.lineEnding->setObjectName(QStringLiteral("lineEndingChoice"));
        addRow(QStringLiteral("Line Endings:"), rows.lineEnding);
    }
    return rows;
}

// The index in the titles given (separators count) of a box's choice.
int chosenIndex(const QComboBox* box, int fallback) {
    // The fallback is the index the caller passed in, returned without the clamping that
    // choiceBox() applies.
    if (!box || box->currentIndex() < 0) return fallback;
    return box->currentIndex();
}

}  // namespace

// Cancelling gives an empty file list and the encoding index of the request, so callers tell a
// cancel by the list.
QCoro::Task<OpenFilesAnswer> DialogPrompter::openFiles(QWidget* window, OpenFilesRequest request) {
    QWidget* parent = sheetParent(window);
    QPointer<QFileDialog> dialog = new QFileDialog(parent, QString(), request.startFolder);
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // The rows go in before makeRoomy(), whose size hint should count them, and before the dialog
    // opens.
    const FormatRows rows = addFormatRows(dialog, request.format);
    makeRoomy(dialog);
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    OpenFilesAnswer answer;
    answer.encoding = request.format.encoding;
    if (dialog) {
        if (result == QDialog::Accepted) {
            answer.files = dialog->selectedFiles();
            answer.encoding = chosenIndex(rows.encoding, request.format.encoding);
        }
        dialog->deleteLater();
    }
    co_return answer;
}

// An empty optional means that nothing was chosen. Otherwise the answer holds one path and both
// format indexes, each taken from the request when its row was not shown.
QCoro::Task<std::optional<SaveFileAnswer>> DialogPrompter::saveFile(QWidget* window, SaveFileRequest request) {
    QWidget* parent = sheetParent(window);
    QPointer<QFileDialog> dialog = new QFileDialog(parent, QString(), request.startFolder);
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    const FormatRows rows = addFormatRows(dialog, request.format);
    if (!request.proposedName.isEmpty()) dialog->selectFile(request.proposedName);
    makeRoomy(dialog);
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    std::optional<SaveFileAnswer> answer;
    if (dialog) {
        // The list is checked as well as the result, since first() must not be called on an empty
        // list.
        if (result == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
            answer = SaveFileAnswer{dialog->selectedFiles().first(), chosenIndex(rows.encoding, request.format.encoding),
                                    chosenIndex(rows.lineEnding, request.format.lineEnding)};
        dialog->deleteLater();
    }
    co_return answer;
}

// Answers with a single folder, or an empty optional when the dialog is cancelled. The prompt
// labels the accept button and also serves as window title when the request has none.
QCoro::Task<std::optional<QString>> DialogPrompter::chooseFolder(QWidget* window, ChooseFolderRequest request) {
    QWidget* parent = sheetParent(window);
    QPointer<QFileDialog> dialog = new QFileDialog(parent, QString(), request.startFolder);
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (!request.prompt.isEmpty()) dialog->setLabelText(QFileDialog::Accept, request.prompt);
    // Never Qt's own "Find Directory".
    dialog->setWindowTitle(!request.title.isEmpty() ? request.title : request.prompt);
    makeRoomy(dialog);
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    std::optional<QString> folder;
    if (dialog) {
        if (result == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
            folder = dialog->selectedFiles().first();
        dialog->deleteLater();
    }
    co_return folder;
}

// Unlike the other dialogs, the sheet comes from the caller and is not deleted here. Once it is
// given the window as parent, though, it is destroyed along with that window.
QCoro::Task<bool> DialogPrompter::options(QWidget* window, OptionsSheet* sheet) {
    QWidget* parent = sheetParent(window);
    QPointer<OptionsSheet> guard = sheet;
    // The flags are passed along because setParent() without them would clear the window flags and
    // embed the sheet in the window as an ordinary child.
    if (parent) sheet->setParent(parent, sheet->windowFlags() | Qt::Sheet | Qt::Dialog);
    sheet->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    // Only ever raises the minimum width, so a larger one set earlier is kept.
    sheet->setMinimumWidth(std::max(sheet->minimumWidth(), widthForTitle(sheet->windowTitle())));
    sheet->open();
    const int result = co_await qCoro(sheet, &QDialog::finished);
    // A sheet destroyed in the meantime counts as not confirmed, so a true answer means its
    // controls can still be read.
    co_return guard && result == QDialog::Accepted;
}

// The dialog works on the caller's printer object directly, so the job must stay alive until the
// answer arrives.
QCoro::Task<bool> DialogPrompter::printPanel(QWidget* window, QPrinter* job) {
    QWidget* parent = sheetParent(window);
    QPointer<QPrintDialog> dialog = new QPrintDialog(job, parent);
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    // setOptions() replaces the whole set, so options not listed here, such as printing the
    // selection, are off.
    dialog->setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintPageRange |
                       QAbstractPrintDialog::PrintCollateCopies | QAbstractPrintDialog::PrintShowPageSize);
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    // deleteLater() leaves the deletion to the event loop, so the pointer is still set when the
    // next line tests it.
    if (dialog) dialog->deleteLater();
    co_return dialog && result == QDialog::Accepted;
}

// The layout comes in by value and the caller's own is not touched; the edited one is returned
// only on acceptance, and a cancel gives an empty optional.
QCoro::Task<std::optional<QPageLayout>> DialogPrompter::pageSetup(QWidget* window, QPageLayout layout) {
    QWidget* parent = sheetParent(window);
    QPointer<PageSetupDialog> dialog = new PageSetupDialog(layout, parent);
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    std::optional<QPageLayout> chosen;
    if (dialog) {
        if (result == QDialog::Accepted) chosen = dialog->pageLayout();
        dialog->deleteLater();
    }
    co_return chosen;
}

}  // namespace qwed
