#pragma once
// A main window on the real editor page, ready for a test.
#include "ScriptedPrompter.h"
#include "bridge/EditorBridge.h"
#include "documents/TextDocument.h"
#include "menu/Commands.h"
#include "session/Session.h"
#include "window/MainWindowController.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace qwed::test {

// A new untitled document in `window` holding `text`, typed into the page, once
// the window knows it is unsaved.
inline TextDocument* typedIntoNewDocument(MainWindowController* window, const QString& text) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->bridge()->isReady(); }, 20000));
    TextDocument* doc = window->newUntitled();
    window->bridge()->perform("replaceRanges",
                              {doc->id, QJsonArray{QJsonObject{{"from", 0}, {"to", 0}, {"text", text}}}, false});
    EXPECT_TRUE(QTest::qWaitFor([&] { return doc->textDirty; }, 5000));
    return doc;
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        router = std::make_unique<CommandRouter>();
        controller = std::make_unique<MainWindowController>(QStringLiteral(QWED_EDITOR_DIR), router.get());
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller->bridge()->isReady(); }, 20000))
            << "the editor page did not load";
    }
    void TearDown() override {
        controller.reset();
        router.reset();
    }

    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    TextDocument* openPath(const QString& path) {
        return QCoro::waitFor(controller->open(QUrl::fromLocalFile(path)));
    }

    std::optional<QJsonValue> page(const QString& name, const QJsonArray& args = {}) {
        return QCoro::waitFor(controller->bridge()->requestWith(name, args));
    }

    QString pageText(TextDocument* doc) {
        const auto value = page(QStringLiteral("text"), {doc->id});
        return value ? value->toString() : QStringLiteral("<none>");
    }

    // Edits the document in the page as typing would, and waits for the page's report.
    void typeInto(TextDocument* doc, int at, const QString& text) {
        page(QStringLiteral("replaceRanges"),
             {doc->id, QJsonArray{QJsonObject{{"from", at}, {"to", at}, {"text", text}}}, false});
    }

    bool validated(const QString& objectName) {
        QAction* action = router->action(objectName);
        EXPECT_NE(action, nullptr) << objectName.toStdString();
        if (!action) return false;
        router->validate(action);
        return action->isEnabled();
    }

    QTemporaryDir dir;
    ScriptedPrompter prompter;
    std::unique_ptr<CommandRouter> router;
    std::unique_ptr<MainWindowController> controller;
};

// A window whose session lives in the test's own folder, with documents
// reopened at the next launch.
class SessionWindowTest : public WindowTest {
protected:
    void SetUp() override {
        Session::setFolderForTesting(dir.filePath("Session"));
        Session::setReopenDocuments(true);
        WindowTest::SetUp();
    }
    void TearDown() override {
        WindowTest::TearDown();
        Session::setFolderForTesting(QString());
        QSettings().remove("ReopenDocuments");
    }
};

}  // namespace qwed::test
