#pragma once
// The menu bar: every command the user can give from the keyboard or the
// menus, with its title, key and command name. Built once per window.
class QMenuBar;

namespace qwed {

class CommandRouter;

namespace MainMenu {

// Fills the bar with the File, Edit, Text, Search, Markup, View, Window and
// Help menus (no application menu on Linux: Quit ends File, Settings… ends
// Edit, About and Check for Updates… are in Help). Every action is attached to the router; the menus
// validate their items whenever they open.
void build(QMenuBar* bar, CommandRouter* router);

}  // namespace MainMenu
}  // namespace qwed
