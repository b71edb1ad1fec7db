// Test entry for app suites: one QApplication for the whole run, settings kept
// in a throw-away folder so tests never touch the user's own.
#include "bridge/EditorBridge.h"
#include "shell/EngineEnvironment.h"

#include <QApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The engine's sandbox refuses to start as root.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Suites on an X server draw the pages as the application does there.
    if (qgetenv("QT_QPA_PLATFORM") == "xcb") qwed::EngineEnvironment::apply();
    QStandardPaths::setTestModeEnabled(true);
    // Test mode sends QSettings to one folder shared by every test process
    // (~/.qttest); tests running side by side would see each other's settings.
    for (auto format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, home.path() + "/config");
    QApplication::setOrganizationName(QStringLiteral("QuillwenTests"));
    QApplication::setApplicationName(QStringLiteral("Quillwen Text Editor"));
    // Large texts reach the page through our own URL scheme, registered before the application.
    qwed::EditorBridge::registerUrlScheme();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
