#pragma once
// The application's own part: it creates the main window controller on first
// use and keeps it, runs the launch sequence, and handles the commands that
// need no window (New, Open, Quit, About, the recent list).
#include "menu/Commands.h"

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <memory>

namespace qwed {

class MainWindowController;

class AppDelegate : public QObject, public CommandHandler {
    Q_OBJECT
public:
    // `editorResources`: the folder of the editor page (empty: next to the executable).
    explicit AppDelegate(QString editorResources = {}, QObject* parent = nullptr);
    ~AppDelegate() override;

    MainWindowController* mainWindow();
    CommandRouter* router() { return &router_; }

    // Opens the files given at launch, makes an untitled document when
    // nothing is open, and shows the window.
    void launch(const QList<QUrl>& files);
    // Files handed to the running application.
    void openFiles(const QList<QUrl>& files);

    bool handlesCommand(const QString& name) const override;
    void performCommand(const QString& name, const QVariant& argument) override;
    bool validateCommand(QAction* action) override;

    void showAbout();

private:
    QString editorResources_;
    CommandRouter router_;
    std::unique_ptr<MainWindowController> mainWindow_;
};

}  // namespace qwed
