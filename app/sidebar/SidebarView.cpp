#include "sidebar/SidebarView.h"

#include "documents/TextDocument.h"

#include <QListWidget>
#include <QVBoxLayout>

namespace qwed {

SidebarView::SidebarView(QWidget* parent) : QWidget(parent), list_(new QListWidget(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list_);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (reloading_ || !documents || !onSelect) return;
        const QList<TextDocument*> docs = documents();
        if (row >= 0 && row < docs.size()) onSelect(docs.at(row));
    });
}

void SidebarView::fillRow(int row, TextDocument* document) {
    QListWidgetItem* item = list_->item(row);
    item->setText(document->isDirty() ? QStringLiteral("\u25CF ") + document->displayName() : document->displayName());
    item->setToolTip(document->hasFile() ? document->filePath() : document->displayName());
}

void SidebarView::reload(TextDocument* selecting) {
    reloading_ = true;
    list_->clear();
    const QList<TextDocument*> docs = documents ? documents() : QList<TextDocument*>{};
    for (int row = 0; row < docs.size(); ++row) {
        list_->addItem(QString());
        fillRow(row, docs.at(row));
    }
    list_->setCurrentRow(static_cast<int>(docs.indexOf(selecting)));
    reloading_ = false;
}

void SidebarView::refreshRow(TextDocument* document) {
    const QList<TextDocument*> docs = documents ? documents() : QList<TextDocument*>{};
    const int row = static_cast<int>(docs.indexOf(document));
    if (row >= 0 && row < list_->count()) fillRow(row, document);
}

}  // namespace qwed
