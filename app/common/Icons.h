#pragma once
// The icons the editor shows for itself and for kinds of files: the desktop
// theme's when it has them, else the ones built into the editor or the style.
#include <QIcon>
#include <QString>

namespace qwed {

// The editor's own icon: the installed theme icon, else the copy built in.
QIcon applicationIcon();
// The icon of a file's kind (its MIME type, by name and contents), the
// theme's generic one for that family, else the style's file icon. A file
// that is gone gets the icon its name suggests.
QIcon fileKindIcon(const QString& path);
// Once at start: the window icon, and an icon theme to fall back on when the
// desktop names none that has the usual file icons.
void setUpIcons();
// Loads the MIME database on a worker thread (the sidebar's first row needs
// it, and loading it on the window's thread held up the first screen).
void loadFileKindsInBackground();

}  // namespace qwed
