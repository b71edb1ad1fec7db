#include "common/PlainText.h"

#include <QLabel>

namespace qwed {

QString plainToolTip(const QString& text) {
    if (text.isEmpty()) return {};
    // Qt treats a tooltip as rich text when it looks like it; made rich on
    // purpose, with every character escaped, it shows exactly the text, its
    // spacing and line breaks kept.
    return QStringLiteral("<p style=\"white-space: pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

namespace {
bool reorders(char16_t unit) {
    return (unit >= 0x202A && unit <= 0x202E) ||  // embeddings and overrides
           (unit >= 0x2066 && unit <= 0x2069) ||  // isolates
           unit == 0x200E || unit == 0x200F || unit == 0x061C;  // marks
}
}  // namespace

QString visibleText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit < 0x20)
            out += QChar(char16_t(0x2400 + unit));  // the control pictures: ␊ ␉ …
        else if (unit == 0x7F)
            out += QChar(char16_t(0x2421));
        else if ((unit >= 0x80 && unit < 0xA0) || unit == 0x2028 || unit == 0x2029 || reorders(unit))
            out += QStringLiteral("<U+%1>").arg(unsigned(unit), 4, 16, QLatin1Char('0')).toUpper();
        else
            out += c;
    }
    return out;
}

QLabel* plainLabel(QLabel* label) {
    label->setTextFormat(Qt::PlainText);
    return label;
}

void makeLabelsPlain(QWidget* widget) {
    if (auto* label = qobject_cast<QLabel*>(widget)) label->setTextFormat(Qt::PlainText);
    for (QLabel* label : widget->findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
}

}  // namespace qwed
