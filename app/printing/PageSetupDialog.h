#pragma once
// The page layout form behind "Page Setup…": paper size, orientation and
// margins. Qt's own page setup dialog only applies its choices from a blocking
// exec(), which the application never runs, so the form is ours and hands its
// layout back for the caller to apply on confirmation.
#include <QDialog>
#include <QPageLayout>

class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QRadioButton;

namespace qwed {

class PageSetupDialog : public QDialog {
    Q_OBJECT
public:
    explicit PageSetupDialog(const QPageLayout& layout, QWidget* parent = nullptr);

    // The layout the controls describe, margins in millimetres.
    QPageLayout pageLayout() const;

    QComboBox* paperSizes() const { return paper_; }
    QRadioButton* portrait() const { return portrait_; }
    QRadioButton* landscape() const { return landscape_; }
    // Left, top, right, bottom.
    QDoubleSpinBox* margin(int edge) const { return margins_[edge]; }
    QDialogButtonBox* buttons() const { return buttons_; }

    // Selects the paper size; false when the list does not hold it.
    bool selectPaper(QPageSize::PageSizeId id);

private:
    QPageLayout original_;
    QComboBox* paper_ = nullptr;
    QRadioButton* portrait_ = nullptr;
    QRadioButton* landscape_ = nullptr;
    QDoubleSpinBox* margins_[4] = {};
    QDialogButtonBox* buttons_ = nullptr;
};

}  // namespace qwed
