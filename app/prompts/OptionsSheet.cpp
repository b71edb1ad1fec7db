/*
 * Builds a small form from controls the caller supplies and reports whether it was confirmed. The
 * static makers create the controls without a parent, the constructor places them in a grid and
 * gathers the tagged radios, and run() hands the sheet to the current Prompter and waits for its
 * answer. The sheet reads no control itself: numberValue() turns a number field's text back into
 * an integer on request.
 */
#include "prompts/OptionsSheet.h"
#include "common/PlainText.h"

#include "prompts/Prompter.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace qwed {

namespace {
// Marks the radios made by radio(): only those join the sheet's group.
constexpr const char* radioTag = "qwedOptionsRadio";
}

OptionsSheet::OptionsSheet(const QString& title, const QString& button, const std::vector<Row>& rows,
                           QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    messageLabel_ = plainLabel(new QLabel(title, this));
    QFont bold = messageLabel_->font();
    bold.setBold(true);
    messageLabel_->setFont(bold);
    messageLabel_->setWordWrap(true);
    layout->addWidget(messageLabel_);

    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(6);
    grid->setHorizontalSpacing(8);
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    int row = 0;
    for (const Row& r : rows) {
        if (!r.label.isEmpty()) {
            auto* label = plainLabel(new QLabel(r.label, this));
            grid->addWidget(label, row, 0, Qt::AlignRight | Qt::AlignVCenter);
        }
        grid->addWidget(r.control, row, 1, Qt::AlignLeft | Qt::AlignVCenter);
        // A radio without the tag still gets its grid row but stays out of radios_ and the group.
        // radios_ follows the order of the rows, so an index into it counts tagged radios, not
        // rows.
        if (auto* radio = qobject_cast<QRadioButton*>(r.control); radio && radio->property(radioTag).toBool()) {
            radios_ << radio;
            group->addButton(radio);
        }
        ++row;
    }
    // Joining the dialog's layout gives the controls the sheet as parent. Those from the static
    // makers have no owner until then.
    layout->addLayout(grid);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    confirm_ = new QPushButton(button, this);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    confirm_->setDefault(true);
    confirm_->setAutoDefault(true);
    buttons->addWidget(confirm_);
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);
    connect(confirm_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

QString OptionsSheet::message() const {
    return messageLabel_->text();
}

namespace {
// Buttons read "&" as the mark of a shortcut letter; "&&" shows one "&".
QString shownAsWritten(QString title) { return title.replace(u'&', QStringLiteral("&&")); }
}  // namespace

QRadioButton* OptionsSheet::radio(const QString& title, bool on) {
    auto* button = new QRadioButton(shownAsWritten(title));
    button->setProperty(radioTag, true);
    button->setChecked(on);
    return button;
}

QCheckBox* OptionsSheet::checkbox(const QString& title, bool on) {
    auto* box = new QCheckBox(shownAsWritten(title));
    box->setChecked(on);
    return box;
}

QLineEdit* OptionsSheet::number(qint64 value) {
    auto* field = new QLineEdit(QString::number(value));
    // At most 18 digits can be typed, which always fits a qint64 (its largest value has 19). The
    // pattern also lets through an empty field and a lone "-".
    field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]{0,18}")), field));
    field->setFixedWidth(72);
    return field;
}

// Text that is no whole number, such as "" or "-", gives the fallback, while "-12" gives -12.
qint64 OptionsSheet::numberValue(const QLineEdit* field, qint64 fallback) {
    bool ok = false;
    const qint64 value = field->text().toLongLong(&ok);
    return ok ? value : fallback;
}

// The result tells only how the sheet was closed; the sheet is not deleted here.
QCoro::Task<bool> OptionsSheet::run(QWidget* window) {
    co_return co_await Prompter::current().options(window, this);
}

QCoro::Task<void> OptionsSheet::inform(const QString& message, QWidget* window) {
    AlertRequest request;
    request.message = message;
    request.style = AlertRequest::Style::informational;
    co_await Prompter::current().alert(window, request);
}

}  // namespace qwed
