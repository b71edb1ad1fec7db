#include "window/EditorArea.h"

#include "window/StatusBarView.h"

#include <QVBoxLayout>

namespace qwed {

EditorArea::EditorArea(QWidget* webView, StatusBarView* statusBar, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(webView, 1);
    layout->addWidget(statusBar, 0);
}

}  // namespace qwed
