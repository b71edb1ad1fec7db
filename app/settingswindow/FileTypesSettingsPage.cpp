/*
 * Lists kinds of file with a box each and makes the editor their default application, or gives
 * them back. build makes a row per kind, refresh fills the rows from what the system reports, and
 * toggled acts on a click and ends in refresh. The boxes thus hold no state of their own: after a
 * failed attempt the box goes back to what the system says.
 */
#include "settingswindow/FileTypesSettingsPage.h"

#include "prompts/Prompter.h"

#include <QCheckBox>
#include <QCoroTimer>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace qwed {

FileTypesSettingsPage::FileTypesSettingsPage(QList<FileKind> kinds, QWidget* parent)
    : SettingsPageController(QStringLiteral("File Types"), parent), kinds_(std::move(kinds)) {}

void FileTypesSettingsPage::build() {
    stack()->addWidget(boldLabel(QStringLiteral("Open these files in Quillwen Text Editor when double-clicked")));
    auto* grid = new QWidget;
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setVerticalSpacing(6);
    layout->setHorizontalSpacing(16);
    int row = 0;
    for (const FileKind& kind : kinds_) {
        auto* status = new QLabel;
        status->setTextFormat(Qt::PlainText);
        makeSecondary(status);
        auto* box = new QCheckBox(kind.name + QStringLiteral(" (") + kind.example + u')');
        box->setObjectName(kind.name);
        // clicked is emitted for the person's clicks and not for setChecked, so refresh can set
        // the boxes without starting toggled again.
        connect(box, &QCheckBox::clicked, this, [this, box] { toggled(box); });
        layout->addWidget(box, row, 0, Qt::AlignLeft | Qt::AlignBaseline);
        layout->addWidget(status, row, 1, Qt::AlignLeft | Qt::AlignBaseline);
        boxes_.push_back(Row{kind, box, status});
        ++row;
    }
    stack()->addWidget(grid);
    stack()->addWidget(note(QStringLiteral(
        "Unticking gives the file type back to the app that had it before. If you tick HTML, double-clicking a web "
        "page opens it here for editing instead of in your browser.")));
    stack()->addWidget(note(QStringLiteral("You can still open any file here with right-click \u25B8 Open With.")));
}

void FileTypesSettingsPage::refresh() {
    for (const Row& row : boxes_) {
        const auto app = row.kind.currentApp();
        // With no default application at all, app is empty and the box is unticked; the status
        // then says that no app is set.
        const bool here = app && app->id == FileKind::desktopId();
        row.box->setChecked(here);
        if (here)
            row.status->clear();
        else if (app)
            row.status->setText(QStringLiteral("Now opens in ") + app->displayName);
        else
            row.status->setText(QStringLiteral("No app set"));
    }
}

QCoro::Task<void> FileTypesSettingsPage::toggled(QCheckBox* box) {
    const auto found = std::find_if(boxes_.begin(), boxes_.end(), [box](const Row& row) { return row.box == box; });
    if (found == boxes_.end()) co_return;
    const FileKind kind = found->kind;
    const bool ticked = box->isChecked();
    // The page can be destroyed while the coroutine waits. After each co_await this pointer is
    // tested before any member is touched.
    QPointer<FileTypesSettingsPage> self = this;
    const std::optional<QString> error = ticked ? kind.makeDefault() : kind.restorePrevious();
    if (error) {
        AlertRequest request;
        request.message = ticked ? QStringLiteral("Couldn't make Quillwen Text Editor open %1 files.").arg(kind.name)
                                 : QStringLiteral("Couldn't give %1 files back to another app.").arg(kind.name);
        request.informativeText = *error;
        co_await Prompter::current().alert(window(), request);
        if (!self) co_return;
    }
    // A settleTime of zero skips the wait, and the page is read again at once.
    if (settleTime.count() > 0) {
        QTimer timer;
        timer.setSingleShot(true);
        // Started before it is awaited: QCoro does not wait for a timer that is not running. The
        // timer lives in the coroutine's frame and so lasts through the wait.
        timer.start(settleTime);
        co_await timer;
        if (!self) co_return;
    }
    // Reached after success and failure alike. It reads all rows again, not only the one clicked.
    refresh();
}

}  // namespace qwed
