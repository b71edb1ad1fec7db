#include "prompts/Prompter.h"

#include "printing/PageSetupDialog.h"
#include "prompts/OptionsSheet.h"

#include <QCoroSignal>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPrintDialog>
#include <QPushButton>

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

QCoro::Task<int> DialogPrompter::alert(QWidget* window, AlertRequest request) {
    QWidget* parent = sheetParent(window);
    QPointer<QMessageBox> box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    box->setText(request.message);
    box->setInformativeText(request.informativeText);
    switch (request.style) {
        case AlertRequest::Style::warning: box->setIcon(QMessageBox::Warning); break;
        case AlertRequest::Style::informational: box->setIcon(QMessageBox::Information); break;
        case AlertRequest::Style::critical: box->setIcon(QMessageBox::Critical); break;
    }
    if (request.buttons.isEmpty()) request.buttons << QStringLiteral("OK");
    QList<QAbstractButton*> buttons;
    int escapeIndex = static_cast<int>(request.buttons.size()) - 1;
    for (int i = 0; i < request.buttons.size(); ++i) {
        const QString& title = request.buttons.at(i);
        const bool isCancel = title == QLatin1String("Cancel");
        if (isCancel) escapeIndex = i;
        // The role only decides the platform's placement; the answer is the index.
        auto role = i == 0 ? QMessageBox::AcceptRole
                           : (isCancel ? QMessageBox::RejectRole : QMessageBox::ActionRole);
        buttons << box->addButton(title, role);
    }
    box->setDefaultButton(qobject_cast<QPushButton*>(buttons.first()));
    box->setEscapeButton(buttons.at(escapeIndex));
    box->open();
    co_await qCoro(box.data(), &QDialog::finished);
    int answer = escapeIndex;
    if (box) {
        const int index = static_cast<int>(buttons.indexOf(box->clickedButton()));
        if (index >= 0) answer = index;
        box->deleteLater();
    }
    co_return answer;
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
