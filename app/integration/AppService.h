#pragma once
// The two desktop services the editor offers, switched on and off by the
// presence of small files in the user's own data folder ($XDG_DATA_HOME, else
// ~/.local/share). Nothing here touches system folders.
//
//   openFiles         "Open in Quillwen Text Editor" in the file managers'
//                     menus for files: a Nautilus script, a Dolphin service
//                     menu and a Nemo action (a file manager that is not
//                     installed never reads its file, so all three are written).
//   newFromSelection  "New Quillwen Document with Selection": a launcher entry
//                     in the user's applications folder running `qwed
//                     --selection` (a new document from the primary selection,
//                     else the clipboard), which desktops let users bind to a key.
//
// isOn() is true when any of a service's files is there. set(true) writes all
// of them (replacing what is there), set(false) removes them; files that are
// not ours are never written over or removed: a file only counts as ours when
// it carries our marker line. turnOnFirstTime() switches both on once per user
// ("ServicesTurnedOn" in the settings); a service switched off later stays off.
// set() reports nothing: a file that cannot be written leaves the service off,
// which isOn() then shows.
#include <QList>
#include <QString>
#include <QStringList>

namespace qwed {

class AppService {
public:
    enum Service { openFiles, newFromSelection };
    AppService(Service service) : service_(service) {}  // NOLINT: used like the enum itself

    static QList<AppService> all() { return {openFiles, newFromSelection}; }
    Service service() const { return service_; }
    // The name the desktop shows ("Open in Quillwen Text Editor").
    QString title() const;

    bool isOn() const;
    void set(bool on) const;
    // The files that make the service, on or not (absolute paths).
    QStringList files() const;

    // Tells the desktop the user's application entries changed; failures are ignored.
    static void refresh();
    static void turnOnFirstTime();

    // The program the file-manager actions start and the `qwed` the launcher
    // runs. Default: "quillwen" and "qwed" next to the running executable.
    static QString editorExecutable();
    static QString commandExecutable();
    // Test hook: another folder holding both (empty: the default again).
    static void setExecutableFolderForTesting(const QString& folder);

    friend bool operator==(AppService a, AppService b) { return a.service_ == b.service_; }

private:
    Service service_;
};

// The reverse-DNS application id: desktop entry, metadata and icon names.
inline constexpr char16_t applicationId[] = u"org.quillwen.TextEditor";

}  // namespace qwed
