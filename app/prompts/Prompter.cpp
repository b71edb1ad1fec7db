#include "prompts/Prompter.h"

#include "printing/PageSetupDialog.h"
#include "prompts/OptionsSheet.h"

#include <QCoroSignal>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPrintDialog>
#include <QPushButton>
#include <QKeyEvent>

namespace qwed {

namespace {
DialogPrompter& dialogs() {
    static DialogPrompter instance;
    return instance;
}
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
    ButtonKey(QKeySequence key, QAbstractButton* button, QWidget* box)
        : QObject(box), key_(std::move(key)), button_(button) {
        box->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || !button_) return false;
        auto* press = static_cast<QKeyEvent*>(event);
        if (QKeySequence(press->keyCombination()) != key_) return false;
        button_->click();
        return true;
    }

private:
    QKeySequence key_;
    QPointer<QAbstractButton> button_;
};

QMessageBox* messageBox(QWidget* parent, const AlertRequest& request) {
    auto* box = new QMessageBox(parent);
    box->setText(request.message);
    QString informative = request.informativeText;
    if (!request.details.isEmpty()) {
        // A table keeps the labels in one column; values stay plain text.
        const QString label = box->palette().color(QPalette::PlaceholderText).name();
        QString table = QStringLiteral("<table cellspacing=\"4\">");
        for (const auto& [name, value] : request.details)
            table += QStringLiteral("<tr><td align=\"right\" style=\"color:%1\">%2</td><td>%3</td></tr>")
                         .arg(label, name.toHtmlEscaped(), value.toHtmlEscaped());
        table += QStringLiteral("</table>");
        informative = informative.isEmpty() ? table : informative.toHtmlEscaped() + table;
        box->setTextFormat(Qt::PlainText);
        box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    box->setInformativeText(informative);
    switch (request.style) {
        case AlertRequest::Style::warning: box->setIcon(QMessageBox::Warning); break;
        case AlertRequest::Style::informational: box->setIcon(QMessageBox::Information); break;
        case AlertRequest::Style::critical: box->setIcon(QMessageBox::Critical); break;
    }
    return box;
}
}  // namespace

QCoro::Task<int> DialogPrompter::alert(QWidget* window, AlertRequest request) {
    QWidget* parent = sheetParent(window);
    QPointer<QMessageBox> box = messageBox(parent, request);
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    if (request.buttons.isEmpty()) request.buttons << QStringLiteral("OK");
    const int dismissIndex = request.dismissIndex();
    QList<QAbstractButton*> buttons;
    for (int i = 0; i < request.buttons.size(); ++i) {
        const QString& title = request.buttons.at(i);
        // The role only decides the platform's placement; the answer is the index.
        auto role = i == 0 ? QMessageBox::AcceptRole
                           : (title == QLatin1String("Cancel") ? QMessageBox::RejectRole : QMessageBox::ActionRole);
        QAbstractButton* button = box->addButton(title, role);
        if (request.keys.contains(title)) new ButtonKey(request.keys.value(title), button, box);
        buttons << button;
    }
    box->setDefaultButton(qobject_cast<QPushButton*>(buttons.first()));
    // Escape and the window's close button press this one.
    box->setEscapeButton(buttons.at(dismissIndex));
    box->open();
    co_await qCoro(box.data(), &QDialog::finished);
    int answer = dismissIndex;
    if (box) {
        const int index = static_cast<int>(buttons.indexOf(box->clickedButton()));
        if (index >= 0) answer = index;
        box->deleteLater();
    }
    co_return answer;
}

void DialogPrompter::notice(QWidget* window, AlertRequest request) {
    QMessageBox* box = messageBox(sheetParent(window), request);
    box->setAttribute(Qt::WA_DeleteOnClose, true);
    box->setWindowModality(Qt::NonModal);
    box->setStandardButtons(QMessageBox::Ok);
    box->show();
}

QCoro::Task<QStringList> DialogPrompter::openFiles(QWidget* window, OpenFilesRequest request) {
    QWidget* parent = sheetParent(window);
    QPointer<QFileDialog> dialog = new QFileDialog(parent, QString(), request.startFolder);
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    QStringList files;
    if (dialog) {
        if (result == QDialog::Accepted) files = dialog->selectedFiles();
        dialog->deleteLater();
    }
    co_return files;
}

QCoro::Task<std::optional<QString>> DialogPrompter::saveFile(QWidget* window, SaveFileRequest request) {
    QWidget* parent = sheetParent(window);
    QPointer<QFileDialog> dialog = new QFileDialog(parent, QString(), request.startFolder);
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    if (!request.proposedName.isEmpty()) dialog->selectFile(request.proposedName);
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    std::optional<QString> file;
    if (dialog) {
        if (result == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
            file = dialog->selectedFiles().first();
        dialog->deleteLater();
    }
    co_return file;
}

QCoro::Task<std::optional<QString>> DialogPrompter::chooseFolder(QWidget* window, ChooseFolderRequest request) {
    QWidget* parent = sheetParent(window);
    QPointer<QFileDialog> dialog = new QFileDialog(parent, QString(), request.startFolder);
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (!request.prompt.isEmpty()) dialog->setLabelText(QFileDialog::Accept, request.prompt);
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

QCoro::Task<bool> DialogPrompter::options(QWidget* window, OptionsSheet* sheet) {
    QWidget* parent = sheetParent(window);
    QPointer<OptionsSheet> guard = sheet;
    if (parent) sheet->setParent(parent, sheet->windowFlags() | Qt::Sheet | Qt::Dialog);
    sheet->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    sheet->open();
    const int result = co_await qCoro(sheet, &QDialog::finished);
    co_return guard && result == QDialog::Accepted;
}

QCoro::Task<bool> DialogPrompter::printPanel(QWidget* window, QPrinter* job) {
    QWidget* parent = sheetParent(window);
    QPointer<QPrintDialog> dialog = new QPrintDialog(job, parent);
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintPageRange |
                       QAbstractPrintDialog::PrintCollateCopies | QAbstractPrintDialog::PrintShowPageSize);
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    if (dialog) dialog->deleteLater();
    co_return dialog && result == QDialog::Accepted;
}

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
