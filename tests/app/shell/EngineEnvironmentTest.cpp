/*
 * Feeds a table of made-up user environments to EngineEnvironment::additions and compares the
 * variables it returns with the expected ones. Each row fills a new, empty QProcessEnvironment, so
 * neither the variables of the test process nor an earlier row can influence the result. The rows
 * show how one value already set by the user changes which of the three drawing variables are
 * added.
 */
#include "shell/EngineEnvironment.h"

#include <QMap>
#include <gtest/gtest.h>

namespace qwed {
namespace {

TEST(EngineEnvironment, SoftwareDrawingUnlessTheUserDecided) {
    struct Case {
        const char* name;
        QMap<QString, QString> given;
        QMap<QByteArray, QByteArray> expected;  // what gets set; nothing else may be
    };
    const std::vector<Case> cases = {
        {"nothing set: all three",
         {},
         {{"QT_QUICK_BACKEND", "software"}, {"QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu"}, {"QT_XCB_GL_INTEGRATION", "none"}}},
        {"the user's own flags are kept",
         {{"QTWEBENGINE_CHROMIUM_FLAGS", "--lang=de --js-flags=--expose-gc"}},
         {{"QT_QUICK_BACKEND", "software"},
          {"QTWEBENGINE_CHROMIUM_FLAGS", "--lang=de --js-flags=--expose-gc --disable-gpu"},
          {"QT_XCB_GL_INTEGRATION", "none"}}},
        {"flags about the GPU: GL stays possible",
         {{"QTWEBENGINE_CHROMIUM_FLAGS", "--ignore-gpu-blocklist"}},
         {{"QT_QUICK_BACKEND", "software"}}},
        {"another view backend: GL stays possible",
         {{"QT_QUICK_BACKEND", "opengl"}},
         {{"QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu"}}},
        {"software view set by the user",
         {{"QT_QUICK_BACKEND", "software"}},
         {{"QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu"}, {"QT_XCB_GL_INTEGRATION", "none"}}},
        {"the user's GL integration wins",
         {{"QT_XCB_GL_INTEGRATION", "xcb_egl"}},
         {{"QT_QUICK_BACKEND", "software"}, {"QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu"}}},
        {"an empty value set by the user still counts as set",
         {{"QT_QUICK_BACKEND", ""}},
         {{"QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu"}}},
    };
    for (const Case& c : cases) {
        QProcessEnvironment environment;
        for (auto it = c.given.begin(); it != c.given.end(); ++it) environment.insert(it.key(), it.value());
        // Collecting into a map makes the comparison independent of the order in which the pairs
        // are returned.
        QMap<QByteArray, QByteArray> got;
        for (const auto& [name, value] : EngineEnvironment::additions(environment)) got.insert(name, value);
        // Comparing whole maps also catches extra variables. With --ignore-gpu-blocklist given, an
        // added QT_XCB_GL_INTEGRATION would fail the row just as a lacking QT_QUICK_BACKEND would.
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

}  // namespace
}  // namespace qwed
