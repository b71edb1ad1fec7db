#pragma once
// The menu bar: every command the user can give from the keyboard or the
// menus, with its title, key and command name. Built once per window.
class QMenuBar;

namespace qwed {

class CommandRouter;

namespace MainMenu {

// Fills the bar with the application, File, Edit, Text, Search, Markup, View
// and Window menus. Every action is attached to the router; the menus
// validate their items whenever they open.
void build(QMenuBar* bar, CommandRouter* router);

}  // namespace MainMenu
}  // namespace qwed
