#pragma once
// Reading a document's file again in an encoding the user chooses: the File
// menu's "Reopen Using Encoding" and the status bar's "Reinterpret as…".
// Owned by the main window controller; registers with its router.
//
// What it guarantees:
// - The file is read strictly in the chosen encoding; bytes without meaning
//   in it leave the document as it was and say so.
// - The new text replaces the old as one step the user can undo; the caret,
//   the selections and the scroll position stay on the same lines and columns;
//   the document's line-ending rule is kept.
// - Unsaved edits are never dropped without asking first.
#include "menu/Commands.h"
#include "textfile/TextEncoding.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

class QMenu;

namespace qwed {

class MainWindowController;
class TextDocument;

class Reinterpreting : public QObject, public CommandHandler {
    Q_OBJECT
public:
    explicit Reinterpreting(MainWindowController& window);
    ~Reinterpreting() override;

    bool handlesCommand(const QString& name) const override;
    void performCommand(const QString& name, const QVariant& argument) override;
    bool validateCommand(QAction* action) override;

    // Rebuilds the "Reopen Using Encoding" submenu for the current document:
    // the detector's guesses for its file first, then a submenu per region.
    void fillMenu(QMenu* menu);
    // The status bar's "Reinterpret as…": a sheet to pick the encoding, then
    // reopen().
    QCoro::Task<void> chooseAndReopen();
    // Reads the document's file again in `encoding`, asking first when the
    // document has unsaved changes. True when the text was replaced.
    QCoro::Task<bool> reopen(TextDocument* document, TextEncoding encoding);

    // How many guesses lead the lists.
    static constexpr size_t guessCount = 4;

private:
    MainWindowController& window_;
    QPointer<QMenu> menu_;
};

}  // namespace qwed
