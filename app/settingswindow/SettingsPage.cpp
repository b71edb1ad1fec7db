/*
 * Lays out one settings page as a fixed-width column and makes the widgets a page fills it with.
 * load() calls build() once and then refresh(), and each show event after that calls refresh()
 * again, so build() only has to create the widgets while refresh() sets their state. The helpers
 * return widgets that have no parent yet; adding them to a layout installed on a widget gives them
 * one, and with it an owner.
 */
#include "settingswindow/SettingsPage.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace qwed {

namespace {
constexpr int pageWidth = 540;
}

void makeSecondary(QLabel* label) {
    QFont font = label->font();
    // Scales from the label's own font, so a 10 pt label becomes 8.5 pt.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
}

SettingsPageController::SettingsPageController(QString title, QWidget* parent)
    : QWidget(parent), title_(std::move(title)) {
    setObjectName(title_);
    stack_ = new QVBoxLayout(this);
    stack_->setSpacing(10);
    stack_->setContentsMargins(28, 20, 28, 22);
    stack_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setFixedWidth(pageWidth);
}

void SettingsPageController::load() {
    if (loaded_) return;
    // Set before build(), so a load() reached from inside build() returns at once and does not
    // build the rows twice.
    loaded_ = true;
    build();
    refresh();
}

void SettingsPageController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Before load() has run, the widgets refresh() would fill may not exist yet.
    if (loaded_) refresh();
}

QCheckBox* SettingsPageController::checkbox(const QString& title, std::function<void()> action) {
    auto* box = new QCheckBox(title);
    // A click, not a state change: refresh() sets the state without acting.
    connect(box, &QCheckBox::clicked, this, [action = std::move(action)] {
        // Calling an empty std::function would throw, so a box made without an action just
        // toggles.
        if (action) action();
    });
    return box;
}

QLabel* SettingsPageController::note(const QString& text, int maximumWidth) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    // A fixed width: wrapped labels in a grid otherwise get the height of
    // a wider line and are cut off.
    label->setFixedWidth(maximumWidth);
    label->setTextFormat(Qt::PlainText);
    makeSecondary(label);
    return label;
}

QLabel* SettingsPageController::boldLabel(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QWidget* SettingsPageController::form(const std::vector<std::pair<QString, QWidget*>>& rows) {
    auto* holder = new QWidget;
    auto* grid = new QGridLayout(holder);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(10);
    grid->setHorizontalSpacing(8);
    int row = 0;
    for (const auto& [text, view] : rows) {
        auto* label = new QLabel(text);
        label->setTextFormat(Qt::PlainText);
        // Label and view share a baseline, which keeps the text lines level when their heights
        // differ.
        grid->addWidget(label, row, 0, Qt::AlignRight | Qt::AlignBaseline);
        grid->addWidget(view, row, 1, Qt::AlignLeft | Qt::AlignBaseline);
        ++row;
    }
    return holder;
}

QWidget* SettingsPageController::indented(QWidget* widget, int by) {
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(by, 0, 0, 0);
    row->addWidget(widget);
    // The stretch takes the spare width; the widget stays next to its indent.
    row->addStretch(1);
    return holder;
}

}  // namespace qwed
