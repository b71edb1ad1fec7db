#pragma once
// The Text menu, the Markup menu's translations and Get Info: one command
// handler for the whole family. Each command runs as its own task on the
// main thread; a menu action only starts it.
//
// Every command that changes text goes through TextRoundTrip, so it changes
// its pieces as one undoable edit, leaves a locked document alone, sends
// nothing when the result equals the input, and never writes into a document
// other than the one it started on. Option sheets go through the Prompter and
// remember their choices in QSettings only when confirmed.
#include "menu/Commands.h"
#include "textcommands/TextRoundTrip.h"

#include <QCoroTask>
#include <QObject>

namespace qwed {

class MainWindowController;

class TextCommands : public QObject, public CommandHandler {
    Q_OBJECT
public:
    // Registers with the window's router; unregisters when destroyed.
    explicit TextCommands(MainWindowController& window);
    ~TextCommands() override;

    bool handlesCommand(const QString& name) const override;
    void performCommand(const QString& name, const QVariant& argument) override;
    bool validateCommand(QAction* action) override;

    // The command's whole run, sheets and page included; performCommand
    // starts it without waiting.
    QCoro::Task<void> run(QString name);

    TextRoundTrip& roundTrip() { return roundTrip_; }

private:
    QCoro::Task<void> hardWrap();
    QCoro::Task<void> addRemoveLineNumbers();
    QCoro::Task<void> processDuplicateLines();
    QCoro::Task<void> zapGremlins();
    QCoro::Task<void> translateTextToHTML();
    QCoro::Task<void> getInfo();

    MainWindowController& window_;
    TextRoundTrip roundTrip_;
};

}  // namespace qwed
