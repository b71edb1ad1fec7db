#pragma once
// Search ▸ Find Differences…: picks two of the window's open documents in a
// sheet, takes their texts from the editor page once, and opens a comparison
// window on them (DiffWindowController). The window controller keeps the open
// comparisons in its diffWindows list; this handler adds each one there and
// takes it out again when its window closes.
//
// Fewer than two documents, or the same document chosen twice, end in a
// message and no window. A text the page cannot give is compared as empty.
#include "menu/Commands.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QStringList>

namespace qwed {

class MainWindowController;
class TextDocument;

class FindDifferences : public QObject, public CommandHandler {
    Q_OBJECT
public:
    // Registers with the window's router; unregisters when destroyed.
    FindDifferences(MainWindowController& window, QString resources);
    ~FindDifferences() override;

    bool handlesCommand(const QString& name) const override;
    void performCommand(const QString& name, const QVariant& argument) override;
    bool validateCommand(QAction* action) override;

    // The whole command, sheet and page included; performCommand starts it.
    QCoro::Task<void> run();

    // Each document's display name; a document with a file whose name another
    // open document shares gets " — " and its folder's name appended.
    static QStringList titles(const QList<TextDocument*>& documents);
    // The positions the Old and New menus start on, for the current document's
    // position in the list (-1: none is current).
    static std::pair<int, int> preselection(int currentIndex);

private:
    MainWindowController& window_;
    QString resources_;
};

}  // namespace qwed
