#pragma once
// The small form every option-taking command shows: a message, a two-column
// grid of labelled controls, the confirm button and "Cancel".
#include <QCoroTask>
#include <QDialog>
#include <QList>
#include <QString>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace qwed {

class OptionsSheet : public QDialog {
    Q_OBJECT
public:
    struct Row {
        QString label;  // empty: the control stands alone in the second column
        QWidget* control;
    };

    OptionsSheet(const QString& title, const QString& button, const std::vector<Row>& rows,
                 QWidget* parent = nullptr);

    // Radios of one sheet form a single group whatever rows they sit in.
    const QList<QRadioButton*>& radios() const { return radios_; }
    QPushButton* confirmButton() const { return confirm_; }
    QPushButton* cancelButton() const { return cancel_; }
    QString message() const;

    static QRadioButton* radio(const QString& title, bool on);
    static QCheckBox* checkbox(const QString& title, bool on);
    // An integer field without fractions, 72 pixels wide.
    static QLineEdit* number(qint64 value);
    static qint64 numberValue(const QLineEdit* field, qint64 fallback);

    // Shows the sheet through the current Prompter; true when confirmed.
    QCoro::Task<bool> run(QWidget* window);

    // A message with a single OK button, on the window when it is visible.
    static QCoro::Task<void> inform(const QString& message, QWidget* window);

private:
    QList<QRadioButton*> radios_;
    QPushButton* confirm_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QLabel* messageLabel_ = nullptr;
};

}  // namespace qwed
