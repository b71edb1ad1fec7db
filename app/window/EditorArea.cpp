/*
 * Stacks the web view on the status bar without gaps, gives it the spare height, and can later put
 * a message in its slot.
 */
#include "window/EditorArea.h"

#include "window/StatusBarView.h"

#include <QLabel>
#include <QVBoxLayout>

namespace qwed {

EditorArea::EditorArea(QWidget* webView, StatusBarView* statusBar, QWidget* parent)
    : QWidget(parent), webView_(webView) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(webView, 1);
    layout->addWidget(statusBar, 0);
}

void EditorArea::showPageGone(const QString& message, const QString& details) {
    // Later calls leave the first message up.
    if (gone_) return;
    gone_ = new QWidget(this);
    gone_->setObjectName(QStringLiteral("pageGone"));
    auto* column = new QVBoxLayout(gone_);
    column->setContentsMargins(32, 32, 32, 32);
    column->addStretch(1);
    for (const QString& text : {message, details}) {
        auto* label = new QLabel(text, gone_);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignCenter);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        if (text == message) {
            QFont font = label->font();
            font.setBold(true);
            font.setPointSizeF(font.pointSizeF() * 1.2);
            label->setFont(font);
        }
        column->addWidget(label);
    }
    // Stretches of 1 above and 2 below: of 300 spare pixels, 100 go above the text.
    column->addStretch(2);
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    // Inserted at the web view's own index, so the status bar stays at the bottom.
    layout->insertWidget(layout->indexOf(webView_), gone_, 1);
    webView_->hide();
}

}  // namespace qwed
