#pragma once
// The kinds of files the editor offers to open by default, and the switching
// of their default application through the desktop's MIME associations (GIO:
// the user's mimeapps.list is written by GIO, never by hand).
//
// A kind is a name, an example extension and its MIME types, the main one
// first. Only types the shared MIME database knows are kept, aliases turned
// into their canonical names; a kind left with none is not offered.
//
// Taking a kind over remembers, per MIME type, the desktop-file id of the
// application that opened it ("PreviousDefaultApp." + type). Giving it back
// makes that application the default again when it is still installed;
// otherwise the first other application the system recommends for the type;
// when there is none, only this editor's own default for the type is removed.
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace qwed {

struct FileKind {
    QString name;
    QString example;
    QStringList mimeTypes;  // known, canonical, the main type first

    // The kinds offered, in order, built once (the MIME database does not
    // change during a run).
    static const QList<FileKind>& all();
    // Keeps the candidates whose types the MIME database knows.
    static QList<FileKind> known(const QList<FileKind>& candidates);
    static QList<FileKind> candidates();

    // This editor's desktop-file id ("<desktop file name>.desktop"); tests set their own.
    static QString desktopId();
    static void setDesktopIdForTesting(const QString& id);

    static constexpr const char* previousKeyPrefix = "PreviousDefaultApp.";

    // The editor is the default application of the main type.
    bool opensHere() const;
    // The desktop-file id and the display name of the application that
    // opens the main type now, if any.
    struct App {
        QString id;
        QString displayName;
    };
    std::optional<App> currentApp() const;

    // Both answer an error message in plain words, or nothing on success.
    std::optional<QString> makeDefault() const;
    std::optional<QString> restorePrevious() const;
};

}  // namespace qwed
