/*
 * Builds the main menu on a bare menu bar, with no window, and checks what a Linux user would see
 * in it. Each test makes its own bar and router, then reads the resulting actions: their titles,
 * shortcuts and the "command" property that names what an item runs. One test looks at the order
 * of the menus and the places of a few items, the other goes through the items at every depth for
 * stray ampersands.
 */
#include "menu/Commands.h"
#include "menu/MainMenu.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <functional>
#include <gtest/gtest.h>

namespace qwed {
namespace {

struct Menus {
    Menus() { MainMenu::build(&bar, &router); }
    QMenu* menu(const QString& title) {
        // Titles are given without the ampersand, so "File" finds "&File". A menu whose mnemonic
        // is not its first letter is not found.
        for (QAction* action : bar.actions())
            if (action->menu() && action->text() == u'&' + title) return action->menu();
        return nullptr;
    }
    // The last item that is not a separator.
    static QAction* last(QMenu* menu) {
        const QList<QAction*> actions = menu->actions();
        for (auto it = actions.rbegin(); it != actions.rend(); ++it)
            if (!(*it)->isSeparator()) return *it;
        return nullptr;
    }
    // Declared before the bar so that it is destroyed after it, as the menu was built with a
    // pointer to it.
    CommandRouter router;
    QMenuBar bar;
};

TEST(LinuxMenu, NoApplicationMenuAndItsItemsWhereLinuxUsersLook) {
    Menus m;
    QStringList titles;
    QList<QKeySequence> mnemonics;
    for (QAction* action : m.bar.actions()) {
        titles << action->text();
        mnemonics << QKeySequence::mnemonic(action->text());
    }
    EXPECT_EQ(titles, (QStringList{"&File", "&Edit", "&Text", "&Search", "&Markup", "&View", "&Window", "&Help"}));
    // Alt and the first letter opens each menu, and no two menus share a letter.
    EXPECT_EQ(mnemonics.first(), QKeySequence(Qt::ALT | Qt::Key_F));
    // A set drops duplicates, so the sizes differ as soon as two menus share a letter.
    EXPECT_EQ(QSet<QKeySequence>(mnemonics.begin(), mnemonics.end()).size(), mnemonics.size());

    QAction* quit = Menus::last(m.menu("File"));
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->property("command").toString(), "terminate");
    EXPECT_EQ(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));

    QAction* settings = Menus::last(m.menu("Edit"));
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->text(), "Settings…");
    EXPECT_EQ(settings->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));

    QStringList help;
    for (QAction* action : m.menu("Help")->actions())
        if (!action->isSeparator()) help << action->property("command").toString();
    EXPECT_EQ(help, (QStringList{"checkForUpdates", "orderFrontStandardAboutPanel"}));
}

TEST(LinuxMenu, AnAmpersandInATitleIsShownNotTakenAsAMnemonic) {
    Menus m;
    QStringList shown;
    // A std::function rather than auto, because the lambda calls itself for submenus.
    std::function<void(QMenu*)> walk = [&](QMenu* menu) {
        for (QAction* action : menu->actions()) {
            if (action->isSeparator()) continue;
            // What a menu draws: "&&" is one "&", a lone "&" marks the next letter.
            const QString text = action->text();
            for (qsizetype i = 0; i < text.size(); ++i) {
                if (text[i] != u'&') continue;
                // In "Find && Replace…" the sign at index 5 is followed by another at 6, and the
                // extra step below skips that one.
                EXPECT_TRUE(i + 1 < text.size() && text[i + 1] == u'&') << text.toStdString();
                ++i;
            }
            shown << QString(text).replace(QStringLiteral("&&"), QStringLiteral("&"));
            if (action->menu()) walk(action->menu());
        }
    };
    // The walk starts inside the menus, as the titles on the bar do carry a mnemonic.
    for (QAction* action : m.bar.actions()) walk(action->menu());
    EXPECT_TRUE(shown.contains("Find & Replace…"));
    EXPECT_TRUE(shown.contains("Balance & Fold"));
}

}  // namespace
}  // namespace qwed
