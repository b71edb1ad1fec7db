#pragma once
// The "File Types" page: one box per kind of file, ticked when the editor is
// the kind's default application, with the application that opens it now.
#include "filetypes/FileKind.h"
#include "settingswindow/SettingsPage.h"

#include <QCoroTask>
#include <chrono>
#include <vector>

class QCheckBox;
class QLabel;

namespace qwed {

class FileTypesSettingsPage : public SettingsPageController {
    Q_OBJECT
public:
    // `kinds`: the kinds offered (FileKind::all() unless a test gives its own).
    explicit FileTypesSettingsPage(QList<FileKind> kinds = FileKind::all(), QWidget* parent = nullptr);

    void build() override;
    void refresh() override;
    // Takes the box's kind over or gives it back; a failure is shown as an
    // alert. The page then shows the state the system actually reached.
    QCoro::Task<void> toggled(QCheckBox* box);

    struct Row {
        FileKind kind;
        QCheckBox* box;
        QLabel* status;
    };
    const std::vector<Row>& boxes() const { return boxes_; }
    // Time the desktop gets to settle before the page reads the state again.
    std::chrono::milliseconds settleTime{300};

private:
    QList<FileKind> kinds_;
    std::vector<Row> boxes_;
};

}  // namespace qwed
