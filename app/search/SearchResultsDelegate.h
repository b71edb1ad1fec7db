#pragma once
// Draws the results window's rows: a group's name, count and folder; a
// match's line number and its line with the match highlighted; a syntax
// problem's place, sign, message and line. Every row has the same height, so
// the view lays out any number of rows without asking each one.
#include <QColor>
#include <QFont>
#include <QStyledItemDelegate>
#include <vector>

namespace qwed {

class SearchResultsDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit SearchResultsDelegate(QObject* parent = nullptr);

    // One stretch of a row drawn in one font and colour.
    struct Run {
        QString text;
        QFont font;
        QColor color;
        QColor background;  // invalid: none
    };
    // The row's runs, left to right, in the palette given.
    std::vector<Run> runs(const QModelIndex& index, const QPalette& palette, bool selected) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QFont name_, count_, folder_, mono_, monoStrong_, message_;
};

}  // namespace qwed
