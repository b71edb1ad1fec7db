#pragma once
// A one-line label that shortens its text instead of widening the window; the
// whole text stays in text(). A text with an elidable part (a folder's path)
// loses the middle of that part first, so the numbers around it stay whole;
// only when that is not enough is the tail cut.
#include <QLabel>
#include <QPainter>

namespace qwed {

class ElidingLabel : public QLabel {
public:
    // Paths and file names: plain text only, even while measuring.
    explicit ElidingLabel(QWidget* parent = nullptr) : QLabel(parent) { setTextFormat(Qt::PlainText); }
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }
    QSize sizeHint() const override { return {0, QLabel::sizeHint().height()}; }

    // The text, of which the first occurrence of `part` may be shortened in
    // its middle. An empty part, or one the text lacks, elides the tail.
    void setText(const QString& text, const QString& part = {}) {
        part_ = part;
        QLabel::setText(text);
    }
    QString elidablePart() const { return part_; }

    // What fits in `width`, as drawn.
    static QString shown(const QFontMetrics& metrics, const QString& text, const QString& part, int width) {
        if (metrics.horizontalAdvance(text) <= width) return text;
        const qsizetype at = part.isEmpty() ? -1 : text.indexOf(part);
        if (at >= 0) {
            const QString before = text.left(at), after = text.mid(at + part.size());
            const int room = width - metrics.horizontalAdvance(before + after);
            const QString middle = metrics.elidedText(part, Qt::ElideMiddle, room);
            if (!middle.isEmpty() && metrics.horizontalAdvance(before + middle + after) <= width)
                return before + middle + after;
            // No room for the part at all: keep the numbers, lose the part.
            const QString without = before + QStringLiteral("…") + after;
            if (metrics.horizontalAdvance(without) <= width) return without;
        }
        return metrics.elidedText(text, Qt::ElideRight, width);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
        const QRect area = contentsRect();
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, shown(fontMetrics(), text(), part_, area.width()));
    }

private:
    QString part_;
};

// Smaller and fainter than the text around it: summaries and status lines.
inline void showAsSecondary(QLabel* label) {
    QFont small = label->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    label->setFont(small);
    QPalette palette = label->palette();
    QColor secondary = palette.color(QPalette::WindowText);
    secondary.setAlphaF(0.6f);
    palette.setColor(QPalette::WindowText, secondary);
    label->setPalette(palette);
}

}  // namespace qwed
