// The main window's menu commands: those that forward to the page or change a
// view setting, and their validation.
#include "bridge/EditorBridge.h"
#include "documents/TextDocument.h"
#include "integration/FileManager.h"
#include "menu/WindowMenu.h"
#include "printing/Printer.h"
#include "window/MainWindowController.h"
#include "window/StatusBarView.h"

#include <QAction>
#include <QApplication>
#include <QHash>
#include <QLineEdit>
#include <QMainWindow>
#include <QSplitter>
#include <QWebEngineView>

namespace qwed {

namespace {

// Menu commands that only send a command to the page.
const QHash<QString, QString>& pageCommands() {
    // Built once, on the first call. The keys are menu command names and the values are what the
    // page is sent; some pairs differ, as editorGoToLine, which goes out as gotoLine.
    // performCommand looks here first, so a name in this table never reaches its chain of
    // branches.
    static const QHash<QString, QString> table{
        {QStringLiteral("editorUndo"), QStringLiteral("undo")},
        {QStringLiteral("editorRedo"), QStringLiteral("redo")},
        {QStringLiteral("editorSelectAll"), QStringLiteral("selectAll")},
        {QStringLiteral("editorFind"), QStringLiteral("find")},
        {QStringLiteral("editorFindNext"), QStringLiteral("findNext")},
        {QStringLiteral("editorFindPrevious"), QStringLiteral("findPrevious")},
        {QStringLiteral("editorUseSelectionForFind"), QStringLiteral("useSelectionForFind")},
        {QStringLiteral("editorGoToLine"), QStringLiteral("gotoLine")},
        {QStringLiteral("shiftLeft"), QStringLiteral("shiftLeft")},
        {QStringLiteral("shiftRight"), QStringLiteral("shiftRight")},
        {QStringLiteral("balance"), QStringLiteral("balance")},
        {QStringLiteral("balanceAndFold"), QStringLiteral("balanceFold")},
    };
    return table;
}

// The names performCommand handles in its own branches. The two must be kept in step: a name
// listed here without a branch would be claimed by handlesCommand and then do nothing, and a
// branch whose name is missing here would be denied by it.
const QStringList& otherCommands() {
    static const QStringList list{
        QStringLiteral("editorCommand"),      QStringLiteral("toggleLineNumbers"),
        QStringLiteral("toggleSoftWrap"),     QStringLiteral("toggleInvisibles"),
        QStringLiteral("toggleTabStops"),     QStringLiteral("toggleDocumentList"),
        QStringLiteral("zoomIn"),             QStringLiteral("zoomOut"),
        QStringLiteral("actualSize"),         QStringLiteral("toggleLock"),
        QStringLiteral("revealInFinder"),     QStringLiteral("cut"),
        QStringLiteral("copy"),               QStringLiteral("paste"),
        QStringLiteral("delete"),             QStringLiteral("performMiniaturize"),
        QStringLiteral("performZoom"),        QStringLiteral("arrangeInFront"),
        QStringLiteral("saveDocument"),       QStringLiteral("saveDocumentAs"),
        QStringLiteral("saveAllDocuments"),   QStringLiteral("closeDocument"),
        QStringLiteral("revertDocumentToSaved"), QStringLiteral("performClose"),
        QStringLiteral("printDocument"),      QStringLiteral("runPageLayout"),
    };
    return list;
}

}  // namespace

bool MainWindowController::handlesCommand(const QString& name) const {
    return pageCommands().contains(name) || otherCommands().contains(name);
}

// Runs one command by name. Page commands are looked up and sent first, the rest go through the
// branches, and an unknown name falls out at the end with no effect. The argument counts for
// editorCommand alone.
void MainWindowController::performCommand(const QString& name, const QVariant& argument) {
    if (const auto it = pageCommands().find(name); it != pageCommands().end()) {
        sendPageCommand(it.value());
        return;
    }
    if (name == u"editorCommand") {
        // The argument is itself the page command to send, so anything but a string is dropped
        // silently.
        if (argument.typeId() == QMetaType::QString) sendPageCommand(argument.toString());
    } else if (name == u"toggleLineNumbers") {
        changeSettings([](EditorSettings& s) { s.lineNumbers = !s.lineNumbers; });
    } else if (name == u"toggleSoftWrap") {
        changeSettings([](EditorSettings& s) { s.softWrap = !s.softWrap; });
    } else if (name == u"toggleInvisibles") {
        changeSettings([](EditorSettings& s) { s.invisibles = !s.invisibles; });
    } else if (name == u"toggleTabStops") {
        changeSettings([](EditorSettings& s) { s.tabStops = !s.tabStops; });
    } else if (name == u"toggleDocumentList") {
        toggleDocumentList();
    } else if (name == u"zoomIn") {
        zoomIn();
    } else if (name == u"zoomOut") {
        zoomOut();
    } else if (name == u"actualSize") {
        actualSize();
    } else if (name == u"toggleLock") {
        toggleLock();
    } else if (name == u"revealInFinder") {
        revealInFileManager();
    } else if (name == u"cut" || name == u"copy" || name == u"paste" || name == u"delete") {
        // Clipboard commands go to whatever has the keyboard focus.
        QWidget* focus = QApplication::focusWidget();
        QWebEngineView* view = bridge_->webView();
        // The focus may sit on a child widget inside the web view, so descendants count as the
        // page too. With no focus widget at all, both this test and the cast below fail and the
        // command does nothing.
        if (focus && view && (focus == view || view->isAncestorOf(focus))) {
            static const QHash<QString, QWebEnginePage::WebAction> actions{
                {QStringLiteral("cut"), QWebEnginePage::Cut},
                {QStringLiteral("copy"), QWebEnginePage::Copy},
                {QStringLiteral("paste"), QWebEnginePage::Paste},
                {QStringLiteral("delete"), QWebEnginePage::Cut}};
            // The script removes the selection in the page and leaves the clipboard as it was,
            // which a cut would overwrite.
            if (name == u"delete")
                view->page()->runJavaScript(QStringLiteral("document.execCommand('delete')"));
            else
                view->page()->triggerAction(actions.value(name));
        } else if (auto* edit = qobject_cast<QLineEdit*>(focus)) {
            // The outer condition admits four names only, so the last else is delete.
            if (name == u"cut") edit->cut();
            else if (name == u"copy") edit->copy();
            else if (name == u"paste") edit->paste();
            else edit->del();
        }
    } else if (name == u"saveDocument") {
        // A command can arrive with no document open; this and the save-as and close branches then
        // do nothing.
        if (current_) save(current_);
    } else if (name == u"saveDocumentAs") {
        if (current_) saveAs(current_);
    } else if (name == u"saveAllDocuments") {
        saveAll();
    } else if (name == u"closeDocument") {
        if (current_) closeDocument(current_);
    } else if (name == u"revertDocumentToSaved") {
        revertToSaved();
    } else if (name == u"performClose") {
        closeWindow();
    } else if (name == u"printDocument") {
        printCurrent();
    } else if (name == u"runPageLayout") {
        Printer::pageSetup(window_);
    } else if (name == u"performMiniaturize") {
        window_->showMinimized();
    } else if (name == u"performZoom") {
        window_->isMaximized() ? window_->showNormal() : window_->showMaximized();
    } else if (name == u"arrangeInFront") {
        WindowMenu::bringAllToFront(window_);
    }
}

// Returns whether the menu item is enabled, and on the way brings its check mark or title up to
// date. Branches that set only those fall through to the last return, so with no document open the
// line number item still gets its check mark but is disabled.
bool MainWindowController::validateCommand(QAction* action) {
    const QString name = commandName(action);
    const bool has = current_ != nullptr;
    if (name == u"toggleLineNumbers") {
        action->setChecked(settings_.lineNumbers);
    } else if (name == u"toggleSoftWrap") {
        action->setChecked(settings_.softWrap);
    } else if (name == u"toggleInvisibles") {
        action->setChecked(settings_.invisibles);
    } else if (name == u"toggleTabStops") {
        action->setChecked(settings_.tabStops);
    } else if (name == u"toggleDocumentList") {
        action->setText(isSidebarShown() ? QStringLiteral("Hide Document List") : QStringLiteral("Show Document List"));
    } else if (name == u"toggleLock") {
        // Testing has first keeps a null current_ from being read; with no document the title is
        // "Lock Document".
        action->setText(has && current_->isLocked ? QStringLiteral("Unlock Document") : QStringLiteral("Lock Document"));
    } else if (name == u"zoomIn") {
        // Zoom commands are offered between 50 and 400: at 400 zooming in is disabled and zooming
        // out is not, at 50 the other way round. Neither depends on an open document.
        return settings_.zoom < 400;
    } else if (name == u"zoomOut") {
        return settings_.zoom > 50;
    } else if (name == u"revertDocumentToSaved") {
        // Reverting needs a file to read back and unsaved changes to drop.
        return has && current_->hasFile() && current_->isDirty();
    } else if (name == u"revealInFinder") {
        return has && current_->hasFile();
    } else if (name == u"saveAllDocuments") {
        // Looks at all the window's documents, not just the current one; an empty list gives
        // false.
        return std::any_of(documents_.begin(), documents_.end(), [](TextDocument* d) { return d->isDirty(); });
    } else if (name == u"runPageLayout") {
        return true;
    } else if (name == u"performClose" || name == u"performMiniaturize" || name == u"performZoom" ||
               name == u"arrangeInFront") {
        return window_ && window_->isVisible();
    }
    return has;
}

void MainWindowController::zoomIn() {
    changeSettings([](EditorSettings& s) { s.zoom = zoomedIn(s.zoom); });
}

void MainWindowController::zoomOut() {
    changeSettings([](EditorSettings& s) { s.zoom = zoomedOut(s.zoom); });
}

void MainWindowController::actualSize() {
    changeSettings([](EditorSettings& s) { s.zoom = 100; });
}

void MainWindowController::toggleLock() {
    if (!current_) return;
    // Flipped before the page is told, so the message and the refreshed chrome both carry the new
    // state.
    current_->isLocked = !current_->isLocked;
    sessionNeedsSaving = true;
    bridge_->perform(QStringLiteral("setReadOnly"), {current_->id, current_->isLocked});
    updateChrome();
}

void MainWindowController::toggleDocumentList() {
    // Decided once, before the sizes change, so the setting stored at the end agrees with the
    // sizes set here.
    const bool show = !isSidebarShown();
    if (show) {
        // The list gets 200 or its minimum width if that is larger, and the editor the rest: in a
        // splitter 1000 wide, a minimum of 160 gives 200 and 800, a minimum of 240 gives 240 and
        // 760. The editor's share is kept from going negative in a very narrow window.
        const int width = std::max(split_->widget(0)->minimumWidth(), 200);
        split_->setSizes({width, std::max(0, split_->width() - width)});
    } else {
        split_->setSizes({0, split_->width()});
    }
    changeSettings([show](EditorSettings& s) { s.showSidebar = show; });
}

QCoro::Task<void> MainWindowController::printCurrent() {
    if (!current_) co_return;
    // The controller or the document may be destroyed while the page is asked for its text, so
    // both are held weakly and checked before any member is touched again. Holding doc also means
    // that switching documents meanwhile doesn't change which one is printed.
    QPointer<MainWindowController> self = this;
    QPointer<TextDocument> doc = current_;
    const auto text = co_await bridge_->requestText(QStringLiteral("text"), doc->id);
    if (!self || !doc) co_return;
    Printer::print(text.value_or(QString()), doc->displayName(), window_,
                   int(settings_.tabWidth));
}

void MainWindowController::revealInFileManager() {
    // Repeats the test validateCommand makes, for calls that don't come through a validated menu
    // item.
    if (current_ && current_->hasFile()) showInFileManager(current_->filePath());
}

}  // namespace qwed
