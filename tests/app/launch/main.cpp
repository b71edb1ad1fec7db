// The kill test runs the editor in child processes of this executable: a
// writer that edits and waits for the session save, then is killed with
// SIGKILL, and a reader that starts again and reports what came back.
#include "bridge/EditorBridge.h"
#include "documents/TextDocument.h"
#include "session/Session.h"
#include "shell/AppDelegate.h"
#include "window/MainWindowController.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Calls `step` every 50 ms until it answers true.
void poll(QObject* context, std::function<bool()> step) {
    auto* timer = new QTimer(context);
    QObject::connect(timer, &QTimer::timeout, context, [timer, step] {
        if (step()) timer->deleteLater();
    });
    timer->start(50);
}

void typeInto(qwed::MainWindowController* window, qwed::TextDocument* doc, const QString& text) {
    window->bridge()->perform(QStringLiteral("replaceRanges"),
                              {doc->id, QJsonArray{QJsonObject{{"from", 0}, {"to", 0}, {"text", text}}}, false});
}

// "on"/"off": the session is saved by going to the background, then the
// parent kills the writer. "term": nothing is saved before the parent sends
// SIGTERM, which must save the session on the way out.
int runWriter(const QString& editorDir, const QString& file, const QString& mode) {
    qwed::AppDelegate delegate(editorDir);
    delegate.handleQuitSignals();
    delegate.mainWindow();
    delegate.openUrls({QUrl::fromLocalFile(file)});
    delegate.finishLaunching();
    qwed::MainWindowController* window = delegate.mainWindow();
    enum { launching, edited, saving } phase = launching;
    qwed::TextDocument* untitled = nullptr;
    poll(&delegate, [&]() -> bool {
        if (phase == launching) {
            if (!window->bridge()->isReady() || window->documents().size() != 1) return false;
            qwed::TextDocument* doc = window->documents().first();
            typeInto(window, doc, QStringLiteral("typed into the file "));
            window->bridge()->perform(QStringLiteral("select"), {doc->id, 2, 7});
            untitled = window->newUntitled();
            typeInto(window, untitled, QStringLiteral("typed into untitled"));
            phase = edited;
            return false;
        }
        if (phase == edited) {
            if (!window->documents().first()->textDirty || !untitled->textDirty) return false;
            if (mode == "term") {
                // Wait until the page has the selection too, then ask for the signal.
                std::printf("TYPED\n");
                std::fflush(stdout);
                return true;
            }
            // Going to the background saves the session.
            delegate.applicationDidResignActive();
            phase = saving;
            return false;
        }
        const auto contents = qwed::Session::read();
        if (!contents || contents->documents.size() != 2) return false;
        for (const auto& entry : contents->documents)
            if (!entry.unsaved) return false;
        std::printf("SAVED\n");
        std::fflush(stdout);
        return true;
    });
    return QApplication::exec();
}

int runReader(const QString& editorDir) {
    qwed::AppDelegate delegate(editorDir);
    delegate.mainWindow();
    delegate.finishLaunching();
    qwed::MainWindowController* window = delegate.mainWindow();
    poll(&delegate, [&]() -> bool {
        if (!window->bridge()->isReady() || window->documents().isEmpty()) return false;
        for (qwed::TextDocument* doc : window->documents())
            if (!doc->textDirty) return false;
        auto collect = [](QPointer<qwed::AppDelegate> delegate) -> QCoro::Task<void> {
            QJsonArray report;
            for (qwed::TextDocument* doc : delegate->mainWindow()->documents()) {
                const auto text = co_await delegate->mainWindow()->bridge()->request(QStringLiteral("text"), doc->id);
                const auto state =
                    co_await delegate->mainWindow()->bridge()->request(QStringLiteral("sessionState"), doc->id);
                report.append(QJsonObject{{"name", doc->displayName()},
                                          {"text", text ? text->toString() : QString()},
                                          {"dirty", doc->textDirty},
                                          {"ranges", state ? state->toObject().value("ranges") : QJsonValue()}});
            }
            std::printf("%s\n", QJsonDocument(report).toJson(QJsonDocument::Compact).constData());
            std::fflush(stdout);
            QApplication::exit(0);
        };
        collect(&delegate);
        return true;
    });
    return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    const QStringList args = [&] {
        QStringList list;
        for (int i = 0; i < argc; ++i) list << QString::fromLocal8Bit(argv[i]);
        return list;
    }();
    if (args.size() >= 3 && (args[1] == "--writer" || args[1] == "--reader")) {
        // As the editor itself names its settings.
        QApplication::setOrganizationName(QStringLiteral("Quillwen"));
        QApplication::setApplicationName(QStringLiteral("Quillwen Text Editor"));
        qwed::EditorBridge::registerUrlScheme();
        QApplication app(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        if (args[1] == "--writer") {
            qwed::Session::setReopenDocuments(args.value(4) != "off");
            return runWriter(args[2], args[3], args.value(4));
        }
        return runReader(args[2]);
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
