/*
 * Keeps a live list of open windows at the end of a menu. Each time the menu opens, the old
 * entries, known by a marker property, are deleted and new ones made from openWindows. The same
 * listing serves bringAllToFront, and both ways of raising windows end in bringForward.
 */
#include "menu/WindowMenu.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QWidget>
#include <algorithm>

namespace qwed::WindowMenu {

namespace {

const char* const listed = "qwedWindowListItem";

// The title as the window shows it: without Qt's "[*]" placeholder, and with
// "&" shown as itself rather than as a mnemonic mark.
QString shownTitle(const QWidget* window) {
    QString title = window->windowTitle();
    // "notes.txt[*]" becomes "notes.txt*" while the window has unsaved changes and "notes.txt"
    // otherwise.
    title.replace(QStringLiteral("[*]"), window->isWindowModified() ? QStringLiteral("*") : QString());
    return title.replace(u'&', QStringLiteral("&&"));
}

QWidget* mainWindowOf(const QMenu* menu) {
    // A QMenu is a window in Qt's terms, so menus on the way up are passed over until a real
    // window is reached.
    for (QWidget* parent = menu->parentWidget(); parent; parent = parent->parentWidget())
        if (parent->isWindow() && !qobject_cast<const QMenu*>(parent)) return parent;
    return nullptr;
}

void rebuild(QMenu* menu) {
    // actions() returns a list of its own, so removing from the menu does not disturb the loop.
    // The separator carries the marker too and goes with the entries.
    for (QAction* action : menu->actions())
        if (action->property(listed).toBool()) {
            menu->removeAction(action);
            delete action;
        }
    const QList<QWidget*> windows = openWindows(mainWindowOf(menu));
    if (windows.isEmpty()) return;
    QWidget* front = QApplication::activeWindow();
    auto* separator = menu->addSeparator();
    separator->setProperty(listed, true);
    // Checkable items, not an exclusive group, which styles draw as radio
    // buttons: the front window gets a check mark.
    for (QWidget* window : windows) {
        auto* action = menu->addAction(shownTitle(window));
        action->setProperty(listed, true);
        action->setCheckable(true);
        action->setChecked(window == front);
        // The window may be destroyed while its entry still exists; the QPointer is then null and
        // the click does nothing.
        QPointer<QWidget> target = window;
        QObject::connect(action, &QAction::triggered, action, [target] {
            if (target) bringForward(target);
        });
    }
}

}  // namespace

void attach(QMenu* menu) {
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] { rebuild(menu); });
}

QList<QWidget*> openWindows(QWidget* main) {
    QList<QWidget*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isWindow() || !widget->isVisible() || widget == main) continue;
        const Qt::WindowType type = widget->windowType();
        if (type != Qt::Window && type != Qt::Dialog) continue;
        if (widget->windowTitle().isEmpty()) continue;
        windows << widget;
    }
    // topLevelWidgets() comes in no stable order.
    std::stable_sort(windows.begin(), windows.end(), [](const QWidget* a, const QWidget* b) {
        return QString::localeAwareCompare(a->windowTitle(), b->windowTitle()) < 0;
    });
    // Added after the sort so that it stays first, and without the title check, so an untitled
    // main window is listed too.
    if (main && main->isVisible()) windows.prepend(main);
    return windows;
}

void bringForward(QWidget* window) {
    if (window->isMinimized()) window->showNormal();
    else window->show();
    window->raise();
    window->activateWindow();
}

void bringAllToFront(QWidget* front) {
    QWidget* active = QApplication::activeWindow();
    QWidget* last = active ? active : front;
    for (QWidget* window : openWindows(nullptr)) {
        // With A, B and C open and B active, A and C are raised in turn and B comes last, on top
        // and with the keyboard.
        if (window == last) continue;
        if (window->isMinimized()) window->showNormal();
        window->raise();
    }
    if (last) bringForward(last);
}

}  // namespace qwed::WindowMenu
