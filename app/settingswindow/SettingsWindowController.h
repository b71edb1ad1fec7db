#pragma once
// The settings window: one window with a toolbar of pages (Editor, File
// Types, File Manager & Terminal, Updates). Created on the first
// Settings… and kept for the run; closing only hides it. Its position is
// kept under "Settings". The window takes the size of the page shown.
#include <QList>
#include <QPointer>
#include <QStyle>
#include <QWidget>

class QAction;
class QActionGroup;
class QToolBar;
class QVBoxLayout;

namespace qwed {

class MainWindowController;
class SettingsPageController;
class Updates;

class SettingsWindowController : public QWidget {
    Q_OBJECT
public:
    // `updates` may be null (no Updates page then).
    SettingsWindowController(MainWindowController* mainWindow, Updates* updates, QWidget* parent = nullptr);
    ~SettingsWindowController() override;

    // Refreshes the current page, shows the window (centred the first time,
    // where it was left afterwards) and brings it to the front.
    void showWindow();

    const QList<SettingsPageController*>& pages() const { return pages_; }
    SettingsPageController* currentPage() const { return current_; }
    SettingsPageController* page(const QString& title) const;
    void selectPage(SettingsPageController* page);

    static constexpr const char* autosaveName = "Settings";

protected:
    // Escape closes the window, as it does a dialog.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void addPage(SettingsPageController* page, const QString& iconName, QStyle::StandardPixmap fallback);

    QToolBar* toolbar_;
    QActionGroup* tabs_;
    QVBoxLayout* pagesLayout_;
    QList<SettingsPageController*> pages_;
    QList<QAction*> actions_;
    SettingsPageController* current_ = nullptr;
    bool placed_ = false;
};

}  // namespace qwed
