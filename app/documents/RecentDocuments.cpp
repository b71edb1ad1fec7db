/*
 * Keeps no copy of the list in memory: each change is written to the settings, and the attached
 * menu is then rebuilt from what they hold.
 */
#include "documents/RecentDocuments.h"

#include "common/PlainText.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>

namespace qwed {

RecentDocuments::RecentDocuments(QObject* parent) : QObject(parent) {}

QStringList RecentDocuments::paths() const {
    return QSettings().value(QLatin1String(settingsKey)).toStringList();
}

void RecentDocuments::note(const QString& path) {
    QStringList list = paths();
    // Removing the path first moves a known file to the front instead of listing it twice: noting
    // C in A, B, C gives C, A, B.
    list.removeAll(path);
    list.prepend(path);
    while (list.size() > limit) list.removeLast();
    QSettings().setValue(QLatin1String(settingsKey), list);
    refreshMenu();
}

void RecentDocuments::clear() {
    QSettings().remove(QLatin1String(settingsKey));
    refreshMenu();
}

void RecentDocuments::attachMenu(QMenu* menu) {
    menu_ = menu;
    refreshMenu();
}

void RecentDocuments::refreshMenu() {
    if (!menu_) return;
    // Our entries stand above the separator and "Clear Menu".
    for (QAction* action : menu_->actions())
        if (action->property("recentPath").isValid()) menu_->removeAction(action), action->deleteLater();
    // With our entries gone, this is the first fixed item. Inserting each path before this same
    // action keeps the list's order; null appends.
    QAction* first = menu_->actions().isEmpty() ? nullptr : menu_->actions().first();
    for (const QString& path : paths()) {
        auto* action = new QAction(visibleText(QFileInfo(path).fileName()).replace(QLatin1Char('&'), QStringLiteral("&&")), menu_);
        action->setProperty("recentPath", path);
        action->setToolTip(plainToolTip(visibleText(path)));
        connect(action, &QAction::triggered, this, [this, path] { if (onOpen) onOpen(path); });
        menu_->insertAction(first, action);
    }
    if (!paths().isEmpty()) {
        QAction* separator = menu_->insertSeparator(first);
        // The property marks the separator as ours, so the next refresh removes it along with the
        // entries.
        separator->setProperty("recentPath", QString());
    }
}

}  // namespace qwed
