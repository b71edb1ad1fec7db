/*
 * Shows one settings page at a time under a toolbar that has one checkable action per page. The
 * constructor adds the pages, selects the first and restores a saved position; selectPage() then
 * loads a page when it is first chosen and swaps it with the current one. pages_ and actions_ run
 * in parallel, so a page's index also finds its action. The layout has a fixed size constraint, so
 * the window's size comes from whichever page is visible.
 */
#include "settingswindow/SettingsWindowController.h"

#include "common/SavedFrame.h"
#include "settingswindow/EditorSettingsPage.h"
#include "settingswindow/FileTypesSettingsPage.h"
#include "settingswindow/IntegrationSettingsPage.h"
#include "settingswindow/UpdatesSettingsPage.h"

#include <QAction>
#include <QActionGroup>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMoveEvent>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

namespace qwed {

SettingsWindowController::SettingsWindowController(MainWindowController* mainWindow, Updates* updates,
                                                   QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName(QLatin1String(autosaveName));
    // Closing must only hide the window: AppDelegate owns it through a unique_ptr and shows the
    // same object again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Neither resizable nor larger than the page shown: the window follows the page.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    toolbar_ = new QToolBar;
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolbar_->setMovable(false);
    toolbar_->setIconSize(QSize(24, 24));
    layout->addWidget(toolbar_);
    tabs_ = new QActionGroup(this);
    tabs_->setExclusive(true);

    pagesLayout_ = new QVBoxLayout;
    pagesLayout_->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(pagesLayout_);

    addPage(new EditorSettingsPage(mainWindow), QStringLiteral("preferences-desktop-font"),
            QStyle::SP_FileDialogDetailedView);
    addPage(new FileTypesSettingsPage, QStringLiteral("text-x-generic"), QStyle::SP_FileIcon);
    addPage(new IntegrationSettingsPage, QStringLiteral("utilities-terminal"), QStyle::SP_ComputerIcon);
    if (updates)
        addPage(new UpdatesSettingsPage(updates), QStringLiteral("system-software-update"),
                QStyle::SP_BrowserReload);
    // Needs the addPage() calls above, since first() requires a list that is not empty.
    selectPage(pages_.first());

    // Remembers whether a position was restored; showWindow() centres the window only if none was.
    placed_ = (new SavedFrame(this, QLatin1String(autosaveName)))->restore();
}

SettingsWindowController::~SettingsWindowController() = default;

void SettingsWindowController::addPage(SettingsPageController* page, const QString& iconName,
                                       QStyle::StandardPixmap fallback) {
    page->setParent(this);
    // An explicitly hidden page stays hidden when the window is shown, and a hidden widget takes
    // no room in the layout, so pages not selected do not affect the window's size.
    page->hide();
    pagesLayout_->addWidget(page);
    // "&" would mark a mnemonic in an action's text.
    QString text = page->title();
    text.replace(u'&', QLatin1String("&&"));
    // The style's standard icon is used when the icon theme has none of this name.
    QAction* action = toolbar_->addAction(QIcon::fromTheme(iconName, style()->standardIcon(fallback)), text);
    action->setCheckable(true);
    action->setToolTip(page->title());
    action->setObjectName(page->title());
    tabs_->addAction(action);
    connect(action, &QAction::triggered, this, [this, page] { selectPage(page); });
    // Both lists must grow together, because selectPage() uses an index from pages_ in actions_.
    pages_ << page;
    actions_ << action;
}

SettingsPageController* SettingsWindowController::page(const QString& title) const {
    for (SettingsPageController* page : pages_)
        if (page->title() == title) return page;
    return nullptr;
}

void SettingsWindowController::selectPage(SettingsPageController* page) {
    const qsizetype index = pages_.indexOf(page);
    // A page this window does not hold is ignored, null included, so the result of page() can be
    // passed on even when no title matched.
    if (index < 0) return;
    page->load();
    // Hidden before the new page is shown, so the layout does not make room for both.
    if (current_ && current_ != page) current_->hide();
    current_ = page;
    // Keeps the toolbar right when the page is chosen from code. setChecked() does not emit
    // triggered, so this does not call selectPage() again.
    actions_[index]->setChecked(true);
    setWindowTitle(page->title());
    // The shown page refreshes itself; the layout then fits the window to it.
    page->show();
    // While the window is hidden, show() on a child delivers no show event, so the page would not
    // refresh itself here.
    if (!isVisible()) page->refresh();
    adjustSize();
}

void SettingsWindowController::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SettingsWindowController::showWindow() {
    // If the window is already open, show() below sends no show event, and this call is what
    // brings the page up to date.
    if (current_) current_->refresh();
    // Read before show(), after which it would be true in either case.
    const bool wasVisible = isVisible();
    show();
    adjustSize();
    if (!wasVisible && !placed_) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect available = screen->availableGeometry();
            // Uses the size adjustSize() has just set. With a 1920 x 1040 area at 0,0 and a 540 x
            // 400 window, the centres are (959, 519) and (269, 199), so the window moves to (690,
            // 320).
            move(available.center() - rect().center());
        }
        placed_ = true;
    }
    raise();
    activateWindow();
}

}  // namespace qwed
