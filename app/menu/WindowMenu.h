#pragma once
// The Window menu's list of the application's open windows: after the menu's
// own items, one item per window on screen (the main window first, the
// others by title), the front one checked; choosing one brings it forward.
// Also what "Bring All to Front" does.
#include <QList>

class QMenu;
class QWidget;

namespace qwed::WindowMenu {

// Keeps the list at the end of `menu`, rebuilt each time the menu opens.
void attach(QMenu* menu);

// The windows the list shows, in its order: every visible top-level window
// or dialog with a title (a minimised one too); `main`, when given, first.
QList<QWidget*> openWindows(QWidget* main = nullptr);

// Shows, raises and activates the window (a minimised one is restored).
void bringForward(QWidget* window);

// Raises every open window, the front one (or `front`, when none is) last,
// so it stays in front and keeps the keyboard.
void bringAllToFront(QWidget* front);

}  // namespace qwed::WindowMenu
