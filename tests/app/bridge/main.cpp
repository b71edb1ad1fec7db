// One QApplication for the whole run; the web engine needs it before any
// view exists and must outlive every page.
#include <QApplication>
#include <gtest/gtest.h>

#include <unistd.h>

#include "BridgeTestSupport.h"
#include "bridge/EditorBridge.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    // Run headless when started by hand too.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qwed::EditorBridge::registerUrlScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    bridgetest::releaseSharedBridge();
    return result;
}
