/*
 * Switches the desktop services by writing and deleting generated files, with no other record of
 * their state than the files themselves. A service lists its paths, contents() builds the text
 * that belongs to a path, and set() writes or removes it. The marker line in each text is what
 * later lets isOurs() tell these files from the user's own, so every new kind of file must carry
 * it. After a change, refresh() has the desktop tool reread the applications folder.
 */
#include "integration/AppService.h"

#include "integration/DesktopEntry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

namespace qwed {

namespace {

// Empty outside tests; both executable paths then come from the running program's folder.
QString executableFolderOverride;

const QString marker = QStringLiteral("X-Quillwen-Service=");

// The part after the prefix tells a reader which service a file belongs to. isOurs() looks for the
// prefix alone, so either value is accepted.
QString markerFor(AppService service) {
    return marker + (service.service() == AppService::openFiles ? QStringLiteral("openFiles")
                                                                : QStringLiteral("newFromSelection"));
}

QString id() { return QStringView(applicationId).toString(); }

// The Nautilus script's name is its menu title.
QString nautilusScript() {
    // Because the title is also the file name, changing the title changes the path that isOn() and
    // set() look at, and a script under the earlier name is no longer found.
    return dataHome() + QStringLiteral("/nautilus/scripts/") + AppService(AppService::openFiles).title();
}
QString dolphinServiceMenu() { return dataHome() + QStringLiteral("/kio/servicemenus/") + id() + QStringLiteral(".open.desktop"); }
QString nemoAction() { return dataHome() + QStringLiteral("/nemo/actions/") + id() + QStringLiteral(".open.nemo_action"); }
QString selectionLauncher() {
    return dataHome() + QStringLiteral("/applications/") + id() + QStringLiteral(".NewFromSelection.desktop");
}

// What each file holds; empty when the executable's path cannot be written
// into it safely (a line break or another control character in it).
QString contents(const QString& path) {
    // The texts hold full paths to the programs, fixed at the time of writing. Calling set(true)
    // again rewrites our files and so brings the paths up to date.
    const QString editor = AppService::editorExecutable();
    const QString command = AppService::commandExecutable();
    const QString title = AppService(AppService::openFiles).title();
    if (path == nautilusScript()) {
        // The "--" after the program ends its options, so a selected file named "-x" is taken as a
        // file, and "$@" in quotes keeps names with spaces whole.
        const QString quoted = shellQuoted(editor);
        if (quoted.isEmpty()) return {};
        return QStringLiteral("#!/bin/sh\n# ") + markerFor(AppService::openFiles) +
               QStringLiteral("\n# Written by Quillwen Text Editor; switch it off in its Settings.\n"
                              "# Nautilus starts it with the selected files, named from the folder it shows.\n"
                              "exec ") +
               quoted + QStringLiteral(" -- \"$@\"\n");
    }
    if (path == dolphinServiceMenu()) {
        const QString exec = desktopExecArgument(editor);
        if (exec.isEmpty()) return {};
        return QStringLiteral("[Desktop Entry]\nType=Service\nMimeType=all/allfiles;\n"
                              "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\nActions=openInQuillwen;\n") +
               markerFor(AppService::openFiles) +
               QStringLiteral("\n\n[Desktop Action openInQuillwen]\nName=") + title +
               QStringLiteral("\nIcon=") + id() + QStringLiteral("\nExec=") + exec + QStringLiteral(" -- %F\n");
    }
    if (path == nemoAction()) {
        const QString quoted = shellQuoted(editor);
        if (quoted.isEmpty()) return {};
        // The path is quoted for the shell first and then escaped for the desktop file, since the
        // reader undoes these layers in the opposite order. A folder "100%" ends up as "100%%".
        return QStringLiteral("[Nemo Action]\nName=") + title +
               QStringLiteral("\nComment=Open the selected files in Quillwen Text Editor\nIcon-Name=") + id() +
               // "%" starts a field code in Exec: one in the path is written twice.
               QStringLiteral("\nExec=") + desktopEscaped(quoted).replace(u'%', QStringLiteral("%%")) +
               QStringLiteral(" -- %F\nSelection=notnone\nExtensions=nodirs;\n") + markerFor(AppService::openFiles) +
               QStringLiteral("\n");
    }
    if (path == selectionLauncher()) {
        const QString exec = desktopExecArgument(command);
        if (exec.isEmpty()) return {};
        return QStringLiteral("[Desktop Entry]\nType=Application\nName=") +
               AppService(AppService::newFromSelection).title() +
               QStringLiteral("\nComment=Make a new document from the selected text\nIcon=") + id() +
               QStringLiteral("\nExec=") + exec +
               QStringLiteral(" --selection\nTerminal=false\nNoDisplay=false\nCategories=Utility;TextEditor;\n") +
               markerFor(AppService::newFromSelection) + QStringLiteral("\n");
    }
    // A path that belongs to no service has no text, which set() takes as nothing to write. A path
    // added to files() therefore needs a branch here too.
    return {};
}

// A file that cannot be opened counts as not ours, so set() leaves it alone. The marker must stand
// within the first 65536 bytes to be seen.
bool isOurs(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    // Our files are small; anything larger is someone else's.
    const QByteArray head = file.read(64 * 1024);
    return head.contains(marker.toUtf8());
}

}  // namespace

QString AppService::title() const {
    return service_ == openFiles ? QStringLiteral("Open in Quillwen Text Editor")
                                 : QStringLiteral("New Quillwen Document with Selection");
}

QStringList AppService::files() const {
    if (service_ == openFiles) return {nautilusScript(), dolphinServiceMenu(), nemoAction()};
    return {selectionLauncher()};
}

bool AppService::isOn() const {
    for (const QString& path : files()) {
        const QFileInfo info(path);
        // isFile() follows links, so links are ruled out separately: set() never manages one. A
        // single file of ours is enough for the service to be on.
        if (info.isFile() && !info.isSymLink() && isOurs(path)) return true;
    }
    return false;
}

void AppService::set(bool on) const {
    for (const QString& path : files()) {
        const QFileInfo info(path);
        // A file of the same name that we did not write is the user's.
        if ((info.exists() || info.isSymLink()) && (info.isSymLink() || !isOurs(path))) continue;
        if (!on) {
            QFile::remove(path);
            continue;
        }
        const QString text = contents(path);
        if (text.isEmpty()) continue;
        QDir().mkpath(info.absolutePath());
        // The text goes to a temporary file that takes the real name only in commit(). If writing
        // fails, the file that was there before stays whole.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly)) continue;
        file.write(text.toUtf8());
        // The script and the service menu are run or trusted only when executable.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                            QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                            QFileDevice::ExeOther);
        file.commit();
    }
    // Runs once for the whole set, after the last file is in place or gone.
    refresh();
}

void AppService::refresh() {
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));
    if (tool.isEmpty()) return;
    // Started detached, so the caller neither waits for the tool nor learns its result.
    QProcess::startDetached(tool, {QStringLiteral("-q"), dataHome() + QStringLiteral("/applications")});
}

void AppService::turnOnFirstTime() {
    QSettings settings;
    if (settings.value(QStringLiteral("ServicesTurnedOn")).toBool()) return;
    // The flag is stored before the files are written, so there is one attempt per user, even if a
    // file could not be made.
    settings.setValue(QStringLiteral("ServicesTurnedOn"), true);
    AppService(openFiles).set(true);
    AppService(newFromSelection).set(true);
}

QString AppService::editorExecutable() {
    const QString folder =
        executableFolderOverride.isEmpty() ? QCoreApplication::applicationDirPath() : executableFolderOverride;
    return QDir(folder).filePath(QStringLiteral("quillwen"));
}

QString AppService::commandExecutable() {
    const QString folder =
        executableFolderOverride.isEmpty() ? QCoreApplication::applicationDirPath() : executableFolderOverride;
    return QDir(folder).filePath(QStringLiteral("qwed"));
}

void AppService::setExecutableFolderForTesting(const QString& folder) { executableFolderOverride = folder; }

}  // namespace qwed
