#pragma once
// The right-hand side of the main window: the editor page above the status bar.
#include <QWidget>

namespace qwed {

class StatusBarView;

class EditorArea : public QWidget {
    Q_OBJECT
public:
    EditorArea(QWidget* webView, StatusBarView* statusBar, QWidget* parent = nullptr);
};

}  // namespace qwed
