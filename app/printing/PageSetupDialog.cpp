/*
 * Shows a QPageLayout as editable controls and turns the controls back into a layout on request.
 * The constructor fills everything from the given layout, converting margins to millimetres;
 * pageLayout reads the current state and does not change the dialog. The original layout is kept
 * because a custom paper size cannot be rebuilt from a list entry. Nothing is applied to a printer
 * here.
 */
#include "printing/PageSetupDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace qwed {

namespace {
// Stored as the list entry's data in place of a paper id. The ids listed start at 0, so it cannot
// clash with one.
constexpr int customPaper = -1;
constexpr double maximumMarginMm = 100.0;

QString paperTitle(const QString& name, const QPageSize& size) {
    const QSizeF mm = size.size(QPageSize::Millimeter);
    return QStringLiteral("%1 (%2 × %3 mm)")
        .arg(name)
        .arg(mm.width(), 0, 'f', 0)
        .arg(mm.height(), 0, 'f', 0);
}

// Shrinks the margins of one direction so at least half the paper stays printable.
void fitMargins(double& first, double& second, double paper) {
    const double room = paper / 2;
    if (first + second <= room) return;
    // On paper 210 mm wide, margins of 80 and 60 add up to 140 while the room is 105. The scale is
    // 0.75, giving 60 and 45, so their proportion is kept.
    const double scale = room / (first + second);
    first *= scale;
    second *= scale;
}
}  // namespace

PageSetupDialog::PageSetupDialog(const QPageLayout& layout, QWidget* parent)
    : QDialog(parent), original_(layout) {
    setWindowTitle(QStringLiteral("Page Setup"));

    paper_ = new QComboBox(this);
    for (int id = 0; id < QPageSize::LastPageSize; ++id) {
        if (id == QPageSize::Custom) continue;
        const QPageSize size{QPageSize::PageSizeId(id)};
        paper_->addItem(paperTitle(size.name(), size), id);
    }
    const QPageSize current = layout.pageSize();
    if (current.id() == QPageSize::Custom) {
        // The entry exists only when the incoming layout has a custom size, so a user can keep
        // such a size but not define one here.
        paper_->addItem(paperTitle(QStringLiteral("Custom"), current), customPaper);
    }
    paper_->setCurrentIndex(paper_->findData(int(current.id()) == QPageSize::Custom
                                                 ? customPaper
                                                 : int(current.id())));
    paper_->setMaxVisibleItems(20);

    // Radio buttons with the same parent exclude each other, so no button group is needed.
    portrait_ = new QRadioButton(QStringLiteral("Portrait"), this);
    landscape_ = new QRadioButton(QStringLiteral("Landscape"), this);
    (layout.orientation() == QPageLayout::Landscape ? landscape_ : portrait_)->setChecked(true);
    auto* orientation = new QHBoxLayout;
    orientation->addWidget(portrait_);
    orientation->addWidget(landscape_);
    orientation->addStretch();

    const QMarginsF mm = layout.margins(QPageLayout::Millimeter);
    const QMarginsF least = layout.minimumMargins();
    // The minimum margins come in the layout's own units. When those are not millimetres, a
    // temporary layout is given the minimums as its margins just to have Qt convert them: 18
    // points become 6.35 mm.
    const QMarginsF leastMm = layout.units() == QPageLayout::Millimeter
                                  ? least
                                  : QPageLayout(layout.pageSize(), layout.orientation(), least,
                                                layout.units())
                                        .margins(QPageLayout::Millimeter);
    const double values[4] = {mm.left(), mm.top(), mm.right(), mm.bottom()};
    const double minimums[4] = {leastMm.left(), leastMm.top(), leastMm.right(), leastMm.bottom()};
    for (int edge = 0; edge < 4; ++edge) {
        auto* box = new QDoubleSpinBox(this);
        box->setDecimals(1);
        box->setSuffix(QStringLiteral(" mm"));
        // The upper end is never below the lower: a minimum of 5 mm gives 5 to 100, and one of 120
        // mm pins the box at 120. The range must be set before the value, which the box clamps to
        // it.
        box->setRange(minimums[edge], std::max(minimums[edge], maximumMarginMm));
        box->setValue(values[edge]);
        margins_[edge] = box;
    }

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Paper size:"), paper_);
    form->addRow(QStringLiteral("Orientation:"), orientation);
    // The array runs left, top, right, bottom while the form shows left, right, top, bottom, hence
    // the indices 0, 2, 1, 3.
    form->addRow(QStringLiteral("Left margin:"), margins_[0]);
    form->addRow(QStringLiteral("Right margin:"), margins_[2]);
    form->addRow(QStringLiteral("Top margin:"), margins_[1]);
    form->addRow(QStringLiteral("Bottom margin:"), margins_[3]);

    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(buttons_);
}

bool PageSetupDialog::selectPaper(QPageSize::PageSizeId id) {
    // A custom size is not found by its id, since its entry holds customPaper, so asking for
    // QPageSize::Custom returns false and leaves the selection alone.
    const int index = paper_->findData(int(id));
    if (index < 0) return false;
    paper_->setCurrentIndex(index);
    return true;
}

QPageLayout PageSetupDialog::pageLayout() const {
    const int id = paper_->currentData().toInt();
    const QPageSize size = id == customPaper || id < 0 ? original_.pageSize()
                                                       : QPageSize(QPageSize::PageSizeId(id));
    const QPageLayout::Orientation orientation =
        landscape_->isChecked() ? QPageLayout::Landscape : QPageLayout::Portrait;
    double left = margins_[0]->value(), top = margins_[1]->value();
    double right = margins_[2]->value(), bottom = margins_[3]->value();
    QPageLayout result(size, orientation, QMarginsF(), QPageLayout::Millimeter);
    // The layout is first made without margins to get the paper size as turned. For A4 in
    // landscape that is 297 × 210 mm, so left and right are fitted to 297 and not to 210.
    const QSizeF paper = result.fullRect(QPageLayout::Millimeter).size();
    fitMargins(left, right, paper.width());
    fitMargins(top, bottom, paper.height());
    result.setMargins(QMarginsF(left, top, right, bottom));
    return result;
}

}  // namespace qwed
