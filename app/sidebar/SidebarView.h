#pragma once
// The document list beside the editor: one row per open document, in the
// window's order, with the file's icon, its name and a dot for unsaved
// changes. It keeps no document state of its own: every time it needs the
// list it asks `documents`, and it reports what the user did through the
// `on...` callbacks, which the window controller sets.
#include <QList>
#include <QUrl>
#include <QWidget>
#include <functional>

class QLabel;
class QListWidget;
class QMenu;
class QMimeData;

namespace qwed {

class TextDocument;
class SidebarList;

class SidebarView : public QWidget {
    Q_OBJECT
public:
    explicit SidebarView(QWidget* parent = nullptr);

    // The open documents in display order; unset means none.
    std::function<QList<TextDocument*>()> documents;
    // The user picked a row (never called for changes made by reload()).
    std::function<void(TextDocument*)> onSelect;
    // The user chose Close in a row's context menu.
    std::function<void(TextDocument*)> onClose;
    // Local files were dropped on the list, in the order the drag carried them.
    std::function<void(QList<QUrl>)> onOpenFiles;
    // The user dragged a row: the document is to stand at `index` of the list.
    std::function<void(TextDocument*, int index)> onMove;

    // Rebuilds the rows and selects the given document (none, or one not in
    // the list: no selection) without reporting it through onSelect.
    void reload(TextDocument* selecting);
    // Redraws the document's row (name, dot, icon, tooltip) if it is listed.
    void refreshRow(TextDocument* document);
    QListWidget* list() const;
    QLabel* versionLabel() const { return version_; }

    // The context menu for a row, built afresh, parented to the list; empty
    // when the row is not a valid index. The caller owns it.
    QMenu* contextMenuForRow(int row);
    // Whether a drag carrying this data may be dropped on the list.
    static bool acceptsDrop(const QMimeData* data);
    // Handles a drop; false (refused) when it carries no local file.
    bool dropData(const QMimeData* data);
    // A row dragged to just before row `before` (the row count: the end);
    // reports the move unless it leaves the row where it is.
    void moveRow(int from, int before);

    // "v" + the application's version, as shown under the list.
    static QString versionText();

protected:
    void changeEvent(QEvent* event) override;

private:
    void fadeVersionLabel();
    friend class SidebarList;
    QList<TextDocument*> currentDocuments() const;
    TextDocument* documentAt(int row) const;
    void fillRow(int row, TextDocument* document);
    void selectionChanged();
    void showContextMenu(const QPoint& viewportPos);

    SidebarList* list_;
    QLabel* version_;
    bool reloading_ = false;
};

}  // namespace qwed
