/*
 * Builds the menu bar from QActions that carry command names instead of slots of their own. One
 * function per menu makes a top-level Builder and adds items through it, and each item gets its
 * name, optional page command and key before it is attached to the router. From then on the router
 * does the work: opening a top menu validates every attached action, and a click or shortcut ends
 * in dispatch. Menus and actions belong to Qt's parent tree, so nothing here keeps or deletes
 * them.
 */
#include "menu/MainMenu.h"

#include "menu/Commands.h"
#include "menu/WindowMenu.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

namespace qwed::MainMenu {

namespace {

// Command becomes Ctrl, Option becomes Alt and Control becomes Meta. Keys that
// Linux desktops commonly take for themselves were moved (see the README).
constexpr auto Cmd = Qt::CTRL;
constexpr auto Opt = Qt::ALT;
// On a Linux keyboard Meta is the Super key, so Ctl | Cmd | Qt::Key_U below means Super+Ctrl+U.
constexpr auto Ctl = Qt::META;
constexpr auto Shift = Qt::SHIFT;

// Menus read "&" as the mark of a mnemonic letter ("Find & Replace…" would show
// an underlined space); "&&" shows the "&" itself.
QString shownAsWritten(QString title) { return title.replace(u'&', QStringLiteral("&&")); }

// A pair of borrowed pointers, cheap to copy and owning nothing. Both must stay alive while items
// are being added; the finished menu does not need the Builder any more, so it can be a local
// variable.
struct Builder {
    QMenu* menu;
    CommandRouter* router;

    QAction* item(const QString& title, const QString& command, QKeySequence key = {},
                  const QString& pageCommand = {}) {
        // The menu creates the action and becomes its parent, so the action dies with the menu and
        // the router then drops it from its list.
        auto* action = menu->addAction(shownAsWritten(title));
        action->setProperty("command", command);
        // Page commands all share one command name, so the page command is added to keep object
        // names distinct. "Fold All" becomes "editorCommand.foldAll", while "Save" is just
        // "saveDocument". CommandRouter::action looks items up by this name, so changing a command
        // string also changes the name to search for.
        action->setObjectName(pageCommand.isEmpty() ? command : command + "." + pageCommand);
        // The router passes this data to performCommand as the argument. Items without a page
        // command leave it unset, and their handler receives an invalid QVariant.
        if (!pageCommand.isEmpty()) action->setData(pageCommand);
        // A key may be used only once in the whole bar. When two enabled actions share a shortcut,
        // Qt treats it as ambiguous and triggers neither.
        if (!key.isEmpty()) action->setShortcut(key);
        router->attach(action);
        return action;
    }
    QAction* page(const QString& title, const QString& pageCommand, QKeySequence key = {}) {
        // A handler that accepts "editorCommand" receives every page command and has to tell them
        // apart by the data. A new page item therefore needs no new command name.
        return item(title, QStringLiteral("editorCommand"), key, pageCommand);
    }
    // A hint the menu shows but that does nothing.
    void hint(const QString& title) {
        // No "command" property is set, which is how the router knows a hint: validate finds an
        // empty name and keeps the action disabled, so attaching it does not bring it to life.
        auto* action = menu->addAction(shownAsWritten(title));
        action->setEnabled(false);
        router->attach(action);
    }
    Builder sub(const QString& title) {
        // The submenu is a child of the menu and shares its router. Its opening is not connected
        // to validation here; its items are brought up to date when the top menu opens, because
        // validateAll covers every attached action and not just those of one menu.
        QMenu* submenu = menu->addMenu(shownAsWritten(title));
        return Builder{submenu, router};
    }
    void separator() { menu->addSeparator(); }
};

// Linux users open menus from the keyboard with Alt and the title's first
// letter; the titles' first letters are all different.
Builder top(QMenuBar* bar, CommandRouter* router, const QString& title) {
    // The "&" is put in on purpose and so does not go through shownAsWritten: "&File" makes Alt+F
    // open the menu. A new top menu needs a first letter that no other title uses.
    QMenu* menu = bar->addMenu(u'&' + title);
    // The router is the context object, so the connection ends with the router and the lambda
    // cannot run on a destroyed one.
    QObject::connect(menu, &QMenu::aboutToShow, router, [router] { router->validateAll(); });
    return Builder{menu, router};
}

// Linux applications have no application menu: its items live where Linux
// users look for them (Quit ends File, Settings… ends Edit, About and updates
// are in Help; see the README).
void helpMenu(QMenuBar* bar, CommandRouter* router) {
    Builder m = top(bar, router, QStringLiteral("Help"));
    m.item(QStringLiteral("Check for Updates…"), QStringLiteral("checkForUpdates"));
    m.separator();
    // Menu roles take effect only on macOS, where Qt moves such items to the application menu.
    // Elsewhere the item stays where it was added.
    m.item(QStringLiteral("About Quillwen Text Editor"), QStringLiteral("orderFrontStandardAboutPanel"))
        ->setMenuRole(QAction::AboutRole);
}

void fileMenu(QMenuBar* bar, CommandRouter* router) {
    Builder m = top(bar, router, QStringLiteral("File"));
    m.item(QStringLiteral("New"), QStringLiteral("newDocument"), QKeySequence(Cmd | Qt::Key_N));
    m.item(QStringLiteral("Open…"), QStringLiteral("openDocument"), QKeySequence(Cmd | Qt::Key_O));
    Builder recent = m.sub(QStringLiteral("Open Recent"));
    // Submenus have no object name unless given one; with it, findChild can locate this menu so
    // that entries can be added to it.
    recent.menu->setObjectName(QStringLiteral("openRecentMenu"));
    // A menu made by sub() does not validate on opening, so this one gets its own connection. Its
    // items are checked once when File opens and again when the submenu itself does.
    QObject::connect(recent.menu, &QMenu::aboutToShow, router, [router] { router->validateAll(); });
    recent.item(QStringLiteral("Clear Menu"), QStringLiteral("clearRecentDocuments"));
    m.separator();
    m.item(QStringLiteral("Close"), QStringLiteral("closeDocument"), QKeySequence(Cmd | Qt::Key_W));
    // Closing a document and closing the window are two commands with two names, so each is
    // validated and handled on its own.
    m.item(QStringLiteral("Close Window"), QStringLiteral("performClose"), QKeySequence(Shift | Cmd | Qt::Key_W));
    m.item(QStringLiteral("Save"), QStringLiteral("saveDocument"), QKeySequence(Cmd | Qt::Key_S));
    m.item(QStringLiteral("Save As…"), QStringLiteral("saveDocumentAs"), QKeySequence(Shift | Cmd | Qt::Key_S));
    m.item(QStringLiteral("Save All"), QStringLiteral("saveAllDocuments"), QKeySequence(Opt | Cmd | Qt::Key_S));
    m.item(QStringLiteral("Revert to Saved"), QStringLiteral("revertDocumentToSaved"));
    // Filled for the current document whenever it opens (app/encodings).
    Builder reopen = m.sub(QStringLiteral("Reopen Using Encoding"));
    reopen.menu->setObjectName(QStringLiteral("reopenUsingEncodingMenu"));
    // The action that opens the submenu is treated as an item itself. Validation looks for a
    // handler of "reopenUsingEncodingMenu" and, when there is none or it answers false, the entire
    // submenu is greyed out.
    reopen.menu->menuAction()->setProperty("command", QStringLiteral("reopenUsingEncodingMenu"));
    reopen.menu->menuAction()->setObjectName(QStringLiteral("reopenUsingEncodingMenu"));
    router->attach(reopen.menu->menuAction());
    m.separator();
    // Handlers match the command string and not the title, so a title can be reworded freely,
    // whereas a changed command string leaves the item without its handler and therefore disabled.
    m.item(QStringLiteral("Show in File Manager"), QStringLiteral("revealInFinder"), QKeySequence(Opt | Cmd | Qt::Key_R));
    m.item(QStringLiteral("Get Info"), QStringLiteral("getInfo"), QKeySequence(Ctl | Cmd | Qt::Key_I));
    m.separator();
    m.item(QStringLiteral("Page Setup…"), QStringLiteral("runPageLayout"), QKeySequence(Shift | Cmd | Qt::Key_P));
    m.item(QStringLiteral("Print…"), QStringLiteral("printDocument"), QKeySequence(Cmd | Qt::Key_P));
    m.separator();
    m.item(QStringLiteral("Quit"), QStringLiteral("terminate"), QKeySequence(Cmd | Qt::Key_Q))
        ->setMenuRole(QAction::QuitRole);
}

void editMenu(QMenuBar* bar, CommandRouter* router) {
    Builder m = top(bar, router, QStringLiteral("Edit"));
    // The titles of these items are starting values. Validation runs before the menu is shown, and
    // a handler may put in another title then.
    m.item(QStringLiteral("Undo"), QStringLiteral("editorUndo"), QKeySequence(Cmd | Qt::Key_Z));
    m.item(QStringLiteral("Redo"), QStringLiteral("editorRedo"), QKeySequence(Shift | Cmd | Qt::Key_Z));
    m.separator();
    m.item(QStringLiteral("Cut"), QStringLiteral("cut"), QKeySequence(Cmd | Qt::Key_X));
    m.item(QStringLiteral("Copy"), QStringLiteral("copy"), QKeySequence(Cmd | Qt::Key_C));
    m.item(QStringLiteral("Paste"), QStringLiteral("paste"), QKeySequence(Cmd | Qt::Key_V));
    m.item(QStringLiteral("Delete"), QStringLiteral("delete"));
    m.item(QStringLiteral("Select All"), QStringLiteral("editorSelectAll"), QKeySequence(Cmd | Qt::Key_A));
    m.separator();
    // The cursor and block items are page commands, so their second string travels as data under
    // "editorCommand". The two pairs of arrow keys differ in modifiers: Shift+Ctrl adds cursors,
    // and Shift+Alt+Super extends the block.
    Builder column = m.sub(QStringLiteral("Column Selection"));
    // Ctrl+Alt+arrows switch workspaces on many desktops.
    column.page(QStringLiteral("Add Cursor Above"), QStringLiteral("addCursorAbove"), QKeySequence(Shift | Cmd | Qt::Key_Up));
    column.page(QStringLiteral("Add Cursor Below"), QStringLiteral("addCursorBelow"), QKeySequence(Shift | Cmd | Qt::Key_Down));
    column.separator();
    // Ctrl+Alt+Shift+arrows and Alt+Shift+arrows move windows to other
    // workspaces, Super+Shift+arrows to other screens.
    column.page(QStringLiteral("Extend Block Up"), QStringLiteral("blockUp"), QKeySequence(Shift | Opt | Ctl | Qt::Key_Up));
    column.page(QStringLiteral("Extend Block Down"), QStringLiteral("blockDown"), QKeySequence(Shift | Opt | Ctl | Qt::Key_Down));
    column.page(QStringLiteral("Extend Block Left"), QStringLiteral("blockLeft"), QKeySequence(Shift | Opt | Ctl | Qt::Key_Left));
    column.page(QStringLiteral("Extend Block Right"), QStringLiteral("blockRight"), QKeySequence(Shift | Opt | Ctl | Qt::Key_Right));
    column.separator();
    column.page(QStringLiteral("Back to One Cursor"), QStringLiteral("singleCursor"));
    column.separator();
    // Alt-drag moves windows on many desktops.
    column.hint(QStringLiteral("Shift-Alt-drag to select a block with the mouse"));
    // Hints go through shownAsWritten like real items, so an "&" in one would be displayed and not
    // underline a letter.
    column.hint(QStringLiteral("Ctrl-click to add a cursor"));
    column.hint(QStringLiteral("Press Escape to go back to one cursor"));
    m.separator();
    // Handled by app/spelling; without a dictionary the items say which package to install.
    Builder spelling = m.sub(QStringLiteral("Spelling and Grammar"));
    // QMenu leaves tooltips off by default, so text that a handler sets as an item's tooltip would
    // not appear without this.
    spelling.menu->setToolTipsVisible(true);
    // As with Open Recent, validation is repeated when this submenu opens, which keeps the check
    // mark below current.
    QObject::connect(spelling.menu, &QMenu::aboutToShow, router, [router] { router->validateAll(); });
    // Shift+; is ":" on most layouts, so the key is written with the colon itself.
    spelling.item(QStringLiteral("Show Spelling and Grammar"), QStringLiteral("showGuessPanel"), QKeySequence(Cmd | Qt::Key_Colon));
    spelling.item(QStringLiteral("Check Document Now"), QStringLiteral("checkSpelling"), QKeySequence(Cmd | Qt::Key_Semicolon));
    spelling.separator();
    // Clicking a checkable action flips its check mark before triggered is sent. The validation at
    // the start of dispatch then gives the handler a chance to set the mark from the real state,
    // so a handler should toggle its own state and not rely on the mark.
    spelling.item(QStringLiteral("Check Spelling While Typing"), QStringLiteral("toggleContinuousSpellChecking"))
        ->setCheckable(true);
    m.separator();
    m.item(QStringLiteral("Settings…"), QStringLiteral("showSettings"), QKeySequence(Cmd | Qt::Key_Comma))
        ->setMenuRole(QAction::PreferencesRole);
}

void textMenu(QMenuBar* bar, CommandRouter* router) {
    Builder m = top(bar, router, QStringLiteral("Text"));
    Builder change = m.sub(QStringLiteral("Change Case"));
    change.item(QStringLiteral("Make Uppercase"), QStringLiteral("makeUppercase"), QKeySequence(Ctl | Cmd | Qt::Key_U));
    change.item(QStringLiteral("Make Lowercase"), QStringLiteral("makeLowercase"), QKeySequence(Ctl | Cmd | Qt::Key_L));
    change.item(QStringLiteral("Capitalize Words (Title Case)"), QStringLiteral("capitalizeWords"), QKeySequence(Ctl | Cmd | Qt::Key_T));
    change.item(QStringLiteral("Capitalize Sentences"), QStringLiteral("capitalizeSentences"));
    m.separator();
    // The plain brackets are taken here with Ctrl alone. The Folding submenu uses the same two
    // keys with Alt added for one block and with Super+Alt for all blocks, so changes to one set
    // have to be checked against the others.
    m.item(QStringLiteral("Shift Left"), QStringLiteral("shiftLeft"), QKeySequence(Cmd | Qt::Key_BracketLeft));
    m.item(QStringLiteral("Shift Right"), QStringLiteral("shiftRight"), QKeySequence(Cmd | Qt::Key_BracketRight));
    m.separator();
    m.item(QStringLiteral("Hard Wrap…"), QStringLiteral("hardWrap"), QKeySequence(Opt | Cmd | Qt::Key_Backslash));
    m.item(QStringLiteral("Remove Line Breaks"), QStringLiteral("removeLineBreaks"));
    m.item(QStringLiteral("Straighten Quotes"), QStringLiteral("straightenQuotes"));
    m.item(QStringLiteral("Add/Remove Line Numbers…"), QStringLiteral("addRemoveLineNumbers"));
    m.separator();
    m.item(QStringLiteral("Remove Blank Lines"), QStringLiteral("removeBlankLines"));
    m.item(QStringLiteral("Strip Trailing White Space"), QStringLiteral("stripTrailingWhitespace"));
    m.item(QStringLiteral("Process Duplicate Lines…"), QStringLiteral("processDuplicateLines"));
    m.separator();
    m.item(QStringLiteral("Increase Quote Level"), QStringLiteral("increaseQuoteLevel"), QKeySequence(Cmd | Qt::Key_Apostrophe));
    m.item(QStringLiteral("Decrease Quote Level"), QStringLiteral("decreaseQuoteLevel"), QKeySequence(Shift | Cmd | Qt::Key_Apostrophe));
    m.item(QStringLiteral("Strip Quotes"), QStringLiteral("stripQuotes"));
    m.separator();
    m.item(QStringLiteral("Zap Gremlins…"), QStringLiteral("zapGremlins"));
}

void searchMenu(QMenuBar* bar, CommandRouter* router) {
    Builder m = top(bar, router, QStringLiteral("Search"));
    // The title is written with a single "&"; shownAsWritten doubles it to "Find && Replace…",
    // which the menu displays as "Find & Replace…". Doubling it here as well would show two.
    m.item(QStringLiteral("Find & Replace…"), QStringLiteral("editorFind"), QKeySequence(Cmd | Qt::Key_F));
    m.item(QStringLiteral("Find Next"), QStringLiteral("editorFindNext"), QKeySequence(Cmd | Qt::Key_G));
    m.item(QStringLiteral("Find Previous"), QStringLiteral("editorFindPrevious"), QKeySequence(Shift | Cmd | Qt::Key_G));
    m.item(QStringLiteral("Find All"), QStringLiteral("findAllInDocument"), QKeySequence(Opt | Cmd | Qt::Key_F));
    m.item(QStringLiteral("Use Selection for Find"), QStringLiteral("editorUseSelectionForFind"), QKeySequence(Cmd | Qt::Key_E));
    m.separator();
    m.item(QStringLiteral("Multi-File Search…"), QStringLiteral("showMultiFileSearch"), QKeySequence(Shift | Cmd | Qt::Key_F));
    m.separator();
    // Ctrl+Alt+D shows the desktop on several desktops.
    m.item(QStringLiteral("Find Differences…"), QStringLiteral("findDifferences"), QKeySequence(Shift | Opt | Cmd | Qt::Key_D));
    m.separator();
    m.item(QStringLiteral("Go to Line…"), QStringLiteral("editorGoToLine"), QKeySequence(Cmd | Qt::Key_J));
}

void markupMenu(QMenuBar* bar, CommandRouter* router) {
    Builder m = top(bar, router, QStringLiteral("Markup"));
    m.item(QStringLiteral("Check Syntax"), QStringLiteral("checkSyntax"), QKeySequence(Cmd | Qt::Key_K));
    m.item(QStringLiteral("Clear Syntax Marks"), QStringLiteral("clearIssues"), QKeySequence(Shift | Cmd | Qt::Key_K));
    m.separator();
    m.item(QStringLiteral("Translate Text to HTML…"), QStringLiteral("translateTextToHTML"));
    m.item(QStringLiteral("Translate HTML to Text"), QStringLiteral("translateHTMLToText"));
    m.item(QStringLiteral("Remove Markup"), QStringLiteral("removeMarkup"));
}

void viewMenu(QMenuBar* bar, CommandRouter* router) {
    Builder m = top(bar, router, QStringLiteral("View"));
    m.item(QStringLiteral("Hide Document List"), QStringLiteral("toggleDocumentList"), QKeySequence(Ctl | Cmd | Qt::Key_S));
    m.separator();
    // Each row is title, command and key. The literals decay to const char*, so rows of different
    // text lengths still have one tuple type, which the braced list needs. An empty QKeySequence
    // makes item() set no shortcut, as for "Soft Wrap Text".
    for (auto [title, command, key] : {
             std::tuple{"Line Numbers", "toggleLineNumbers", QKeySequence()},
             std::tuple{"Soft Wrap Text", "toggleSoftWrap", QKeySequence()},
             std::tuple{"Show Invisibles", "toggleInvisibles", QKeySequence(Opt | Cmd | Qt::Key_I)},
             std::tuple{"Show Tab Stops", "toggleTabStops", QKeySequence()},
         }) {
        m.item(QString::fromUtf8(title), QString::fromUtf8(command), key)->setCheckable(true);
    }
    m.separator();
    // The returned action is kept because it needs a second key. setShortcuts below replaces the
    // key given here instead of adding to it, so "+" is listed again, and first, since the first
    // shortcut is the one the menu displays.
    QAction* zoomIn = m.item(QStringLiteral("Zoom In"), QStringLiteral("zoomIn"), QKeySequence(Cmd | Qt::Key_Plus));
    // "=" is the unshifted "+" on most layouts.
    zoomIn->setShortcuts({QKeySequence(Cmd | Qt::Key_Plus), QKeySequence(Cmd | Qt::Key_Equal)});
    m.item(QStringLiteral("Zoom Out"), QStringLiteral("zoomOut"), QKeySequence(Cmd | Qt::Key_Minus));
    m.item(QStringLiteral("Actual Size"), QStringLiteral("actualSize"), QKeySequence(Cmd | Qt::Key_0));
    m.separator();
    m.item(QStringLiteral("Balance"), QStringLiteral("balance"), QKeySequence(Cmd | Qt::Key_B));
    m.item(QStringLiteral("Balance & Fold"), QStringLiteral("balanceAndFold"), QKeySequence(Shift | Cmd | Qt::Key_B));
    Builder folding = m.sub(QStringLiteral("Folding"));
    folding.page(QStringLiteral("Fold"), QStringLiteral("fold"), QKeySequence(Opt | Cmd | Qt::Key_BracketLeft))
        ->setToolTip(QStringLiteral("Folds the block the cursor is in, or the selected lines."));
    // Needed for the tooltip set on "Fold" just above to appear at all.
    folding.menu->setToolTipsVisible(true);
    folding.page(QStringLiteral("Unfold"), QStringLiteral("unfold"), QKeySequence(Opt | Cmd | Qt::Key_BracketRight));
    folding.separator();
    folding.page(QStringLiteral("Fold All"), QStringLiteral("foldAll"), QKeySequence(Ctl | Opt | Qt::Key_BracketLeft));
    folding.page(QStringLiteral("Unfold All"), QStringLiteral("unfoldAll"), QKeySequence(Ctl | Opt | Qt::Key_BracketRight));
    folding.separator();
    for (int level = 1; level <= 3; ++level) {
        const QString digit = QString::number(level);
        // Title, page command and key all come from the level. For level 2 they are "Fold to Level
        // 2", "foldLevel2" and Super+Alt+2, because the digit keys are numbered in sequence from
        // Qt::Key_0. This works for single digits only: past 9 the sum is no longer a digit key. A
        // further level also needs a receiver that knows its page command.
        folding.page(QStringLiteral("Fold to Level ") + digit, QStringLiteral("foldLevel") + digit,
                     QKeySequence(Ctl | Opt | Qt::Key(Qt::Key_0 + level)));
    }
    m.separator();
    // Ctrl+Alt+L locks the screen on many desktops.
    m.item(QStringLiteral("Lock Document"), QStringLiteral("toggleLock"), QKeySequence(Shift | Opt | Cmd | Qt::Key_L));
}

void windowMenu(QMenuBar* bar, CommandRouter* router) {
    Builder m = top(bar, router, QStringLiteral("Window"));
    m.item(QStringLiteral("Minimize"), QStringLiteral("performMiniaturize"), QKeySequence(Cmd | Qt::Key_M));
    m.item(QStringLiteral("Maximize"), QStringLiteral("performZoom"));
    m.separator();
    m.item(QStringLiteral("Bring All to Front"), QStringLiteral("arrangeInFront"));
    // Called after the fixed items, because the window list is appended to the end of the menu.
    // Its entries are not attached to the router, so validateAll leaves them alone and choosing
    // one brings its window forward directly.
    WindowMenu::attach(m.menu);
}

}  // namespace

void build(QMenuBar* bar, CommandRouter* router) {
    // The order of the calls is the order of the menus from left to right. Each call adds a new
    // menu, so running build twice on one bar would show every menu twice.
    fileMenu(bar, router);
    editMenu(bar, router);
    textMenu(bar, router);
    searchMenu(bar, router);
    markupMenu(bar, router);
    viewMenu(bar, router);
    windowMenu(bar, router);
    helpMenu(bar, router);
}

}  // namespace qwed::MainMenu
