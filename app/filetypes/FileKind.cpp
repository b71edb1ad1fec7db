/*
 * Finds, sets and gives back the default application for groups of MIME types through GIO.
 * Candidates pass through the shared MIME database, which drops unknown types and whole kinds left
 * empty, so a kind taken from all() has at least one type to work with. Taking over notes the
 * present application's id in QSettings under a key per type before it switches the association,
 * and giving back reads that note. Comparing desktop-file ids is how the code tells this editor
 * from other applications, so desktopId() has to stay the same between the two directions.
 */
#include "filetypes/FileKind.h"

#include <QGuiApplication>
#include <QMimeDatabase>
#include <QSettings>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

namespace qwed {

namespace {

// Holds the id set by a test, where empty means none. It hands out a reference so that the setter
// can write through it.
QString& desktopIdOverride() {
    static QString id;
    return id;
}

// Owns one GObject reference.
template <typename T>
struct GRef {
    T* p = nullptr;
    explicit GRef(T* object = nullptr) : p(object) {}
    // Copying is off because two owners of the same pointer would each unref it, one time too
    // many.
    GRef(const GRef&) = delete;
    GRef& operator=(const GRef&) = delete;
    ~GRef() {
        if (p) g_object_unref(p);
    }
    explicit operator bool() const { return p != nullptr; }
    void reset() {
        if (p) g_object_unref(p);
        p = nullptr;
    }
};

QString fromUtf8(const char* text) {
    return text ? QString::fromUtf8(text) : QString();
}

QString appId(GAppInfo* app) {
    return app ? fromUtf8(g_app_info_get_id(app)) : QString();
}

// Takes ownership of the error and frees it, so the caller must not use it afterwards. The
// fallback stands in for a missing error and for one without text.
QString takeError(GError* error, const QString& fallback) {
    if (!error) return fallback;
    QString message = fromUtf8(error->message);
    g_error_free(error);
    return message.isEmpty() ? fallback : message;
}

QString previousKey(const QString& mimeType) {
    return QLatin1String(FileKind::previousKeyPrefix) + mimeType;
}

// Answers a new reference that the caller must release, hence the GRef around each call; null when
// the id is empty or no such desktop file is found.
GDesktopAppInfo* installedApp(const QString& id) {
    if (id.isEmpty()) return nullptr;
    return g_desktop_app_info_new(id.toUtf8().constData());
}

}  // namespace

QList<FileKind> FileKind::candidates() {
    return {
        {QStringLiteral("Plain text"), QStringLiteral(".txt"), {QStringLiteral("text/plain")}},
        {QStringLiteral("Python"), QStringLiteral(".py"), {QStringLiteral("text/x-python3"), QStringLiteral("text/x-python")}},
        {QStringLiteral("Java"), QStringLiteral(".java"), {QStringLiteral("text/x-java")}},
        {QStringLiteral("JavaScript"), QStringLiteral(".js"), {QStringLiteral("text/javascript"), QStringLiteral("application/javascript")}},
        {QStringLiteral("PHP"), QStringLiteral(".php"), {QStringLiteral("application/x-php")}},
        {QStringLiteral("HTML"), QStringLiteral(".html"), {QStringLiteral("text/html")}},
        {QStringLiteral("CSS"), QStringLiteral(".css"), {QStringLiteral("text/css")}},
        {QStringLiteral("JSON"), QStringLiteral(".json"), {QStringLiteral("application/json")}},
        {QStringLiteral("XML"), QStringLiteral(".xml"), {QStringLiteral("application/xml"), QStringLiteral("text/xml")}},
        {QStringLiteral("Markdown"), QStringLiteral(".md"), {QStringLiteral("text/markdown")}},
        {QStringLiteral("Shell script"), QStringLiteral(".sh"), {QStringLiteral("application/x-shellscript")}},
    };
}

QList<FileKind> FileKind::known(const QList<FileKind>& candidates) {
    QMimeDatabase database;
    QList<FileKind> kinds;
    // Each kind is a copy, so its type list can be replaced below without changing the candidates.
    for (FileKind kind : candidates) {
        QStringList types;
        for (const QString& name : kind.mimeTypes) {
            const QMimeType type = database.mimeTypeForName(name);
            // The canonical name is stored, not the one asked for. When the database treats
            // text/javascript and application/javascript as one type, both lead to the same name
            // and it is kept once.
            if (type.isValid() && !types.contains(type.name())) types << type.name();
        }
        if (types.isEmpty()) continue;
        kind.mimeTypes = types;
        kinds << kind;
    }
    return kinds;
}

const QList<FileKind>& FileKind::all() {
    static const QList<FileKind> kinds = known(candidates());
    return kinds;
}

QString FileKind::desktopId() {
    if (!desktopIdOverride().isEmpty()) return desktopIdOverride();
    QString name = QGuiApplication::desktopFileName();
    // GIO ids carry the suffix, while the application's own name may lack it: "org.example.Editor"
    // becomes "org.example.Editor.desktop", and a name that already ends so is left alone.
    if (name.isEmpty()) name = QStringLiteral("quillwen-text-editor");
    return name.endsWith(QLatin1String(".desktop")) ? name : name + QLatin1String(".desktop");
}

void FileKind::setDesktopIdForTesting(const QString& id) {
    desktopIdOverride() = id;
}

std::optional<FileKind::App> FileKind::currentApp() const {
    // Only the main type is asked about, even if the others belong to another application. first()
    // needs a non-empty list, which known() ensures.
    GRef<GAppInfo> app(g_app_info_get_default_for_type(mimeTypes.first().toUtf8().constData(), FALSE));
    if (!app) return std::nullopt;
    return App{appId(app.p), fromUtf8(g_app_info_get_display_name(app.p))};
}

bool FileKind::opensHere() const {
    const auto app = currentApp();
    return app && app->id == desktopId();
}

std::optional<QString> FileKind::makeDefault() const {
    GRef<GDesktopAppInfo> self(installedApp(desktopId()));
    if (!self)
        return QStringLiteral("Quillwen Text Editor is not installed as a desktop application (%1 was not found), "
                              "so it cannot be made the default.")
            .arg(desktopId());
    QSettings settings;
    for (const QString& type : mimeTypes) {
        const QByteArray typeBytes = type.toUtf8();
        GRef<GAppInfo> now(g_app_info_get_default_for_type(typeBytes.constData(), FALSE));
        // The note is written before the switch, while the old default can still be read. When the
        // editor is already the default nothing is noted, so taking a kind over twice keeps the id
        // of the application before it.
        if (now && appId(now.p) != desktopId()) settings.setValue(previousKey(type), appId(now.p));
        GError* error = nullptr;
        // The first failure ends the loop. Types handled before it stay switched, and their notes
        // remain for restorePrevious().
        if (!g_app_info_set_as_default_for_type(G_APP_INFO(self.p), typeBytes.constData(), &error))
            return takeError(error, QStringLiteral("The default application could not be changed."));
    }
    return std::nullopt;
}

std::optional<QString> FileKind::restorePrevious() const {
    QSettings settings;
    const QString self = desktopId();
    for (const QString& type : mimeTypes) {
        const QByteArray typeBytes = type.toUtf8();
        // The stored application, if it is still installed; else the first
        // other one the system recommends for the type.
        GRef<GAppInfo> target(G_APP_INFO(installedApp(settings.value(previousKey(type)).toString())));
        // A note naming this editor would give the type back to itself, so it is dropped and the
        // search below picks another application.
        if (target && appId(target.p) == self) target.reset();
        if (!target) {
            GList* recommended = g_app_info_get_recommended_for_type(typeBytes.constData());
            for (GList* item = recommended; item; item = item->next) {
                auto* app = static_cast<GAppInfo*>(item->data);
                if (appId(app) != self) {
                    // Freeing the list unrefs every item in it, so the chosen one needs its own
                    // reference to outlive it; the GRef releases that one later.
                    target.p = G_APP_INFO(g_object_ref(app));
                    break;
                }
            }
            g_list_free_full(recommended, g_object_unref);
        }
        if (target) {
            GError* error = nullptr;
            if (!g_app_info_set_as_default_for_type(target.p, typeBytes.constData(), &error))
                return takeError(error, QStringLiteral("The default application could not be changed."));
        } else {
            // Nothing else handles the type: only this editor's own choice
            // goes. No other application is recommended, so no one else's
            // association is lost with it.
            g_app_info_reset_type_associations(typeBytes.constData());
        }
    }
    return std::nullopt;
}

}  // namespace qwed
