#pragma once
// The document list beside the editor: one row per open document, in the
// window's order, with a dot for unsaved changes.
#include <QList>
#include <QWidget>
#include <functional>

class QListWidget;

namespace qwed {

class TextDocument;

class SidebarView : public QWidget {
    Q_OBJECT
public:
    explicit SidebarView(QWidget* parent = nullptr);

    std::function<QList<TextDocument*>()> documents;
    std::function<void(TextDocument*)> onSelect;

    // Rebuilds the rows and selects the given document (none: no selection).
    void reload(TextDocument* selecting);
    void refreshRow(TextDocument* document);
    QListWidget* list() const { return list_; }

private:
    void fillRow(int row, TextDocument* document);
    QListWidget* list_;
    bool reloading_ = false;
};

}  // namespace qwed
