#include "sidebar/SidebarView.h"

#include "common/PlainText.h"
#include "documents/TextDocument.h"
#include "integration/FileManager.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHash>
#include <QIcon>
#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

namespace qwed {

namespace {

// Item data beyond the standard roles.
constexpr int DirtyRole = Qt::UserRole + 1;    // bool: the document has unsaved changes
constexpr int MenuOpenRole = Qt::UserRole + 2;  // bool: a context menu is open for this row

// Row geometry, in device-independent pixels.
constexpr int RowHeight = 24;
constexpr int HighlightInset = 6;  // the rounded selection stops short of both edges
constexpr int IconLeft = 12;
constexpr int IconSize = 16;
constexpr int IconGap = 6;
constexpr int TextRight = 10;

const QString dotText = QStringLiteral("\u25CF");
const QString dotGap = QStringLiteral("  ");

bool isDark(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

QColor unsavedColor(const QPalette& palette) {
    return isDark(palette) ? QColor(0xFF, 0x9F, 0x0A) : QColor(0xFF, 0x95, 0x00);
}

QFont dotFont(const QFont& base) {
    QFont font = base;
    if (base.pointSizeF() > 0)
        font.setPointSizeF(std::max(6.0, base.pointSizeF() * 0.62));
    else
        font.setPixelSize(std::max(8, base.pixelSize() * 62 / 100));
    return font;
}

QIcon themeIcon(const QMimeType& mime, const QIcon& fallback) {
    return QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(mime.genericIconName(), fallback));
}

// The desktop theme's icon for the file's type; the plain-text icon for a
// document without a file (or whose file is gone), and the style's generic
// file icon when the desktop has no icon theme at all.
QIcon iconFor(const TextDocument* document, const QStyle* style) {
    static QHash<QString, QIcon> cache;
    static const QMimeDatabase mimes;
    const QMimeType plain = mimes.mimeTypeForName(QStringLiteral("text/plain"));
    QMimeType mime = plain;
    if (document->hasFile()) {
        const QFileInfo info(document->filePath());
        if (info.isFile()) {
            // The name decides almost always; the content is read only when it
            // cannot, so redrawing a row stays cheap.
            mime = mimes.mimeTypeForFile(info, QMimeDatabase::MatchExtension);
            if (mime.isDefault()) mime = mimes.mimeTypeForFile(info, QMimeDatabase::MatchContent);
            if (!mime.isValid()) mime = plain;
        }
    }
    const auto found = cache.constFind(mime.name());
    if (found != cache.constEnd()) return *found;
    const QIcon plainIcon = themeIcon(plain, style->standardIcon(QStyle::SP_FileIcon));
    const QIcon icon = mime == plain ? plainIcon : themeIcon(mime, plainIcon);
    cache.insert(mime.name(), icon);
    return icon;
}

// Menu texts treat "&" as a mnemonic marker; a file name shows it as is.
QString menuEscaped(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

class RowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        // Narrow on purpose: rows take the list's width and the name is elided
        // to fit, instead of the list growing a horizontal scroll bar.
        return {IconLeft + IconSize + IconGap + TextRight, RowHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
                                           : (opt.state & QStyle::State_Active) ? QPalette::Active
                                                                                 : QPalette::Inactive;
        const bool selected = opt.state & QStyle::State_Selected;
        const QRect rect = opt.rect;

        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF highlight = QRectF(rect).adjusted(HighlightInset, 1, -HighlightInset, -1);
        if (selected) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(opt.palette.color(group, QPalette::Highlight));
            painter->drawRoundedRect(highlight, 5, 5);
        } else if (opt.state & QStyle::State_MouseOver) {
            QColor hover = opt.palette.color(group, QPalette::WindowText);
            hover.setAlpha(20);
            painter->setPen(Qt::NoPen);
            painter->setBrush(hover);
            painter->drawRoundedRect(highlight, 5, 5);
        }
        if (index.data(MenuOpenRole).toBool()) {
            // The row a context menu is about: marked without selecting it, so
            // right-clicking does not switch documents.
            QPen ring(opt.palette.color(group, QPalette::Highlight), 2);
            painter->setPen(ring);
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(highlight.adjusted(1, 1, -1, -1), 4, 4);
        }

        const QRect iconRect(rect.left() + IconLeft, rect.top() + (rect.height() - IconSize) / 2, IconSize, IconSize);
        opt.icon.paint(painter, iconRect, Qt::AlignCenter,
                       (opt.state & QStyle::State_Enabled) ? QIcon::Normal : QIcon::Disabled);

        const int textLeft = iconRect.right() + 1 + IconGap;
        const int available = rect.right() + 1 - TextRight - textLeft;
        const bool dirty = index.data(DirtyRole).toBool();
        const QFontMetrics metrics(opt.font);
        const QFont smallFont = dotFont(opt.font);
        const QFontMetrics smallMetrics(smallFont);
        // The dot stays visible however narrow the list: only the name gives way.
        const int dotWidth = dirty ? metrics.horizontalAdvance(dotGap) + smallMetrics.horizontalAdvance(dotText) : 0;
        const QString name =
            metrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle, std::max(0, available - dotWidth));
        const int baseline = rect.top() + (rect.height() - metrics.height()) / 2 + metrics.ascent();

        painter->setFont(opt.font);
        painter->setPen(opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(QPoint(textLeft, baseline), name);
        if (dirty) {
            painter->setFont(smallFont);
            painter->setPen(unsavedColor(opt.palette));
            const int dotLeft = textLeft + metrics.horizontalAdvance(name) + metrics.horizontalAdvance(dotGap);
            // Raised a little so it sits at the name's mid-height, not on its baseline.
            painter->drawText(QPoint(dotLeft, baseline - 2), dotText);
        }
        painter->restore();
    }
};

}  // namespace

// The list itself: right-clicks open the row's menu without selecting it,
// and local files can be dropped anywhere on it.
class SidebarList : public QListWidget {
public:
    explicit SidebarList(SidebarView* owner) : QListWidget(owner), owner_(owner) {}

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::RightButton) {
            event->accept();
            return;
        }
        QListWidget::mousePressEvent(event);
    }

    void contextMenuEvent(QContextMenuEvent* event) override {
        owner_->showContextMenu(event->pos());
        event->accept();
    }

    void dragEnterEvent(QDragEnterEvent* event) override {
        // A row dragged within the list moves its document.
        if (event->source() == this) {
            QListWidget::dragEnterEvent(event);
            return;
        }
        if (!SidebarView::acceptsDrop(event->mimeData())) {
            event->ignore();
            return;
        }
        event->setDropAction(Qt::CopyAction);
        event->accept();
        setDropHighlight(true);
    }

    void dragMoveEvent(QDragMoveEvent* event) override {
        if (event->source() == this) {
            // The list shows where the row would go.
            QListWidget::dragMoveEvent(event);
            event->setDropAction(Qt::MoveAction);
            event->accept();
            return;
        }
        // The whole list is one target: files are opened, never placed between rows.
        if (!SidebarView::acceptsDrop(event->mimeData())) {
            event->ignore();
            return;
        }
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }

    void dragLeaveEvent(QDragLeaveEvent* event) override {
        setDropHighlight(false);
        event->accept();
    }

    void dropEvent(QDropEvent* event) override {
        setDropHighlight(false);
        if (event->source() == this) {
            // The window reorders its documents and reloads the rows; the
            // list never moves rows of its own.
            const int from = currentRow();
            const int before = rowBefore(event->position().toPoint());
            event->setDropAction(Qt::CopyAction);
            event->accept();
            // Drawn no more once the drag is over.
            setState(QAbstractItemView::NoState);
            viewport()->update();
            owner_->moveRow(from, before);
            return;
        }
        if (owner_->dropData(event->mimeData())) {
            event->setDropAction(Qt::CopyAction);
            event->accept();
        } else {
            event->ignore();
        }
    }

    void paintEvent(QPaintEvent* event) override {
        QListWidget::paintEvent(event);
        if (!dropHighlight_) return;
        QPainter painter(viewport());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.drawRoundedRect(QRectF(viewport()->rect()).adjusted(3, 3, -3, -3), 6, 6);
    }

private:
    // The row a drop at `pos` goes before: the one under it, or the next when
    // below its middle; the end below the last.
    int rowBefore(const QPoint& pos) const {
        const QModelIndex index = indexAt(pos);
        if (!index.isValid()) return count();
        const QRect rect = visualRect(index);
        return pos.y() > rect.center().y() ? index.row() + 1 : index.row();
    }

    void setDropHighlight(bool on) {
        if (dropHighlight_ == on) return;
        dropHighlight_ = on;
        viewport()->update();
    }

    SidebarView* owner_;
    bool dropHighlight_ = false;
};

void SidebarView::fadeVersionLabel() {
    // Derived from the sidebar's own colours, so it follows light and dark.
    QPalette faint = palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        QColor color = faint.color(group, QPalette::WindowText);
        color.setAlpha(110);
        faint.setColor(group, QPalette::WindowText, color);
    }
    version_->setPalette(faint);
}

void SidebarView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) fadeVersionLabel();
}

SidebarView::SidebarView(QWidget* parent) : QWidget(parent), list_(new SidebarList(this)), version_(new QLabel(this)) {
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setUniformItemSizes(true);
    list_->setTextElideMode(Qt::ElideMiddle);
    list_->setIconSize(QSize(IconSize, IconSize));
    list_->setItemDelegate(new RowDelegate(list_));
    list_->setSpacing(0);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->viewport()->setAutoFillBackground(false);
    list_->viewport()->setAttribute(Qt::WA_Hover, true);
    // Rows are dragged to reorder the documents; files dropped from outside open.
    list_->setDragDropMode(QAbstractItemView::InternalMove);
    list_->setDefaultDropAction(Qt::MoveAction);
    list_->setDropIndicatorShown(true);
    list_->setAcceptDrops(true);
    list_->viewport()->setAcceptDrops(true);

    version_->setText(versionText());
    version_->setToolTip(QStringLiteral("Quillwen Text Editor ") + versionText());
    version_->setAlignment(Qt::AlignCenter);
    version_->setContentsMargins(8, 0, 8, 0);
    QFont small = version_->font();
    if (small.pointSizeF() > 0) small.setPointSizeF(small.pointSizeF() * 0.85);
    version_->setFont(small);
    fadeVersionLabel();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 5);
    layout->setSpacing(6);
    layout->addWidget(list_, 1);
    layout->addWidget(version_, 0);

    connect(list_, &QListWidget::itemSelectionChanged, this, &SidebarView::selectionChanged);
}

QListWidget* SidebarView::list() const { return list_; }

QList<TextDocument*> SidebarView::currentDocuments() const {
    return documents ? documents() : QList<TextDocument*>{};
}

TextDocument* SidebarView::documentAt(int row) const {
    const QList<TextDocument*> docs = currentDocuments();
    return row >= 0 && row < docs.size() ? docs.at(row) : nullptr;
}

QString SidebarView::versionText() {
    QString version = QCoreApplication::applicationVersion();
#ifdef QWED_VERSION
    if (version.isEmpty()) version = QStringLiteral(QWED_VERSION);
#endif
    if (version.isEmpty()) version = QStringLiteral("?");
    return QLatin1Char('v') + version;
}

void SidebarView::fillRow(int row, TextDocument* document) {
    QListWidgetItem* item = list_->item(row);
    const QString name = visibleText(document->displayName());
    item->setData(Qt::DisplayRole, name);
    item->setData(DirtyRole, document->isDirty());
    item->setData(Qt::DecorationRole, iconFor(document, style()));
    item->setData(Qt::ToolTipRole,
                  plainToolTip(document->hasFile() ? visibleText(tildePath(document->filePath()))
                                                   : QStringLiteral("Not yet saved")));
    item->setData(Qt::AccessibleTextRole, document->isDirty() ? name + QStringLiteral(", edited") : name);
}

void SidebarView::reload(TextDocument* selecting) {
    reloading_ = true;
    const QList<TextDocument*> docs = currentDocuments();
    // Rows are reused rather than rebuilt: reload() also runs from inside the
    // list's own selection signal (a click selects, the window reloads).
    while (list_->count() > docs.size()) delete list_->takeItem(list_->count() - 1);
    while (list_->count() < docs.size()) list_->addItem(new QListWidgetItem);
    for (int row = 0; row < docs.size(); ++row) fillRow(row, docs.at(row));
    const int selected = selecting ? static_cast<int>(docs.indexOf(selecting)) : -1;
    if (selected >= 0) {
        list_->setCurrentRow(selected, QItemSelectionModel::ClearAndSelect);
        list_->scrollToItem(list_->item(selected));
    } else {
        list_->clearSelection();
        list_->setCurrentRow(-1, QItemSelectionModel::NoUpdate);
    }
    reloading_ = false;
}

void SidebarView::refreshRow(TextDocument* document) {
    const int row = static_cast<int>(currentDocuments().indexOf(document));
    if (row >= 0 && row < list_->count()) fillRow(row, document);
}

void SidebarView::selectionChanged() {
    if (reloading_) return;
    const QList<QListWidgetItem*> selected = list_->selectedItems();
    if (selected.isEmpty()) return;  // deselection is not a choice of document
    TextDocument* document = documentAt(list_->row(selected.first()));
    if (document && onSelect) onSelect(document);
}

QMenu* SidebarView::contextMenuForRow(int row) {
    auto* menu = new QMenu(list_);
    const TextDocument* document = documentAt(row);
    if (!document) return menu;
    // Every action looks its document up again when chosen: the list may have
    // changed while the menu was open.
    QAction* close = menu->addAction(menuEscaped(QStringLiteral("Close \u201C") + visibleText(document->displayName()) +
                                                 QStringLiteral("\u201D")));
    connect(close, &QAction::triggered, this, [this, row] {
        TextDocument* current = documentAt(row);
        if (current && onClose) onClose(current);
    });
    if (document->hasFile()) {
        menu->addSeparator();
        QAction* show = menu->addAction(QStringLiteral("Show in File Manager"));
        connect(show, &QAction::triggered, this, [this, row] {
            const TextDocument* current = documentAt(row);
            if (current && current->hasFile()) showInFileManager(current->filePath());
        });
        QAction* copy = menu->addAction(QStringLiteral("Copy Path"));
        connect(copy, &QAction::triggered, this, [this, row] {
            const TextDocument* current = documentAt(row);
            if (current && current->hasFile()) QApplication::clipboard()->setText(current->filePath());
        });
    }
    return menu;
}

void SidebarView::showContextMenu(const QPoint& viewportPos) {
    const QModelIndex index = list_->indexAt(viewportPos);
    QMenu* menu = contextMenuForRow(index.isValid() ? index.row() : -1);
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    QListWidgetItem* item = list_->item(index.row());
    item->setData(MenuOpenRole, true);
    // An item may be gone by the time the menu closes (the list was reloaded
    // from behind); the mark is cleared by position, if that row still exists.
    const int row = index.row();
    connect(menu, &QMenu::aboutToHide, this, [this, menu, row] {
        if (QListWidgetItem* marked = list_->item(row)) marked->setData(MenuOpenRole, false);
        menu->deleteLater();
    });
    menu->popup(list_->viewport()->mapToGlobal(viewportPos));
}

void SidebarView::moveRow(int from, int before) {
    TextDocument* document = documentAt(from);
    if (!document) return;
    const int count = static_cast<int>(currentDocuments().size());
    const int to = std::clamp(before > from ? before - 1 : before, 0, count - 1);
    if (to != from && onMove) onMove(document, to);
}

bool SidebarView::acceptsDrop(const QMimeData* data) {
    if (!data || !data->hasUrls()) return false;
    const QList<QUrl> urls = data->urls();
    return std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
}

bool SidebarView::dropData(const QMimeData* data) {
    if (!data || !data->hasUrls()) return false;
    QList<QUrl> files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) files.append(url);
    if (files.isEmpty()) return false;
    if (onOpenFiles) onOpenFiles(files);
    return true;
}

}  // namespace qwed
