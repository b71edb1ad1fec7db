#pragma once
// The right-hand side of the main window: the editor page above the status bar.
#include <QString>
#include <QWidget>

namespace qwed {

class StatusBarView;

class EditorArea : public QWidget {
    Q_OBJECT
public:
    EditorArea(QWidget* webView, StatusBarView* statusBar, QWidget* parent = nullptr);

    // The page is gone for good: the message takes its place, so the area
    // never just goes blank.
    void showPageGone(const QString& message, const QString& details);

private:
    QWidget* webView_;
    QWidget* gone_ = nullptr;
};

}  // namespace qwed
