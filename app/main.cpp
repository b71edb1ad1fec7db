#include "bridge/EditorBridge.h"
#include "common/Icons.h"
#include "common/Log.h"
#include "integration/AppService.h"
#include "integration/WaitingRequest.h"
#include "shell/AppDelegate.h"
#include "shell/EngineEnvironment.h"
#include "shell/LaunchArguments.h"
#include "shell/LaunchTiming.h"
#include "shell/SingleInstance.h"
#include "updates/Relaunch.h"
#include "window/FileReads.h"
#include "writing/InterruptedWrites.h"
#include "writing/WriteQueue.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QStyleFactory>
#include <QUrl>
#include <cstdio>

int main(int argc, char* argv[]) {
    qwed::LaunchTiming::mark("main");
    qwed::EngineEnvironment::apply();
    QApplication::setOrganizationName(QStringLiteral("Quillwen"));
    QApplication::setApplicationName(QStringLiteral("Quillwen Text Editor"));
    QApplication::setApplicationVersion(QStringLiteral(QWED_VERSION));
    QApplication::setDesktopFileName(QStringView(qwed::applicationId).toString());
    // Large texts reach the page through our own URL scheme, registered before the application.
    qwed::EditorBridge::registerUrlScheme();
    QApplication app(argc, argv);
    qwed::LaunchTiming::mark("application");
    // Closing the window hides it; the editor keeps running until Quit.
    QApplication::setQuitOnLastWindowClosed(false);
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);

    // Started by an editor that installed an update: that one is still
    // ending and holds the session and the single-instance name until then.
    if (const auto previous = qwed::Relaunch::waitedFor(QApplication::arguments().mid(1)))
        if (!qwed::Relaunch::waitForEnd(*previous, std::chrono::seconds(30)))
            qwed::logMessage(QStringLiteral("The previous editor is still running; starting anyway."));

    const QList<QUrl> urls = qwed::requestedUrls(QApplication::arguments().mid(1));
    qwed::SingleInstance instance;
    // One editor per user, always: a second one beside it would share the
    // session and delete the other's unsaved texts.
    switch (instance.start(urls)) {
        case qwed::SingleInstance::Start::handedOver: return 0;
        case qwed::SingleInstance::Start::failed:
            std::fprintf(stderr, "quillwen: %s\n", qPrintable(instance.failure()));
            qwed::logMessage(QStringLiteral("Not started: ") + instance.failure());
            return 1;
        case qwed::SingleInstance::Start::first: break;
    }
    qwed::loadFileKindsInBackground();
    qwed::setUpIcons();

    // What a killed run's saves left half done is put right before any file is read.
    qwed::InterruptedWrites::repairAndRecord();
    // The files the first screen needs are read while the web engine starts.
    qwed::FileReads::startLaunchReads(urls);
    qwed::AppDelegate delegate;
    instance.onRequest = [&delegate](const QList<QUrl>& requested) {
        delegate.openUrls(requested);
        delegate.reopen();
    };
    instance.onWait = [&delegate](const QList<QUrl>& requested, std::function<void()> release) {
        qwed::WaitingRequest::start(&delegate, requested, std::move(release));
    };
    instance.serve();
    delegate.handleQuitSignals();

    qwed::LaunchTiming::watch(delegate.mainWindow());  // the menu exists before launching finishes
    qwed::LaunchTiming::mark("window built");
    delegate.openUrls(urls);
    delegate.finishLaunching();
    const int status = QApplication::exec();
    // A file write that has begun always ends before the editor does.
    qwed::WriteQueue::shared().waitForDone();
    return status;
}
