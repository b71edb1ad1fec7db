#pragma once
// Edit ▸ Spelling and Grammar and the misspelled word's context menu: one
// command handler over the application's SpellChecker. The page finds the
// words (only comments and strings in code), the checker judges them, and
// the page underlines what it was told is misspelled (editor/src/spelling.js).
#include "menu/Commands.h"
#include "spelling/SpellChecker.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QPointer>

class QMenu;

namespace qwed {

class MainWindowController;
class TextDocument;

class SpellingCommands : public QObject, public CommandHandler {
    Q_OBJECT
public:
    // Registers with the window's router and the bridge; unregisters when destroyed.
    explicit SpellingCommands(MainWindowController& window);
    ~SpellingCommands() override;

    bool handlesCommand(const QString& name) const override;
    void performCommand(const QString& name, const QVariant& argument) override;
    bool validateCommand(QAction* action) override;

    // Whether a document of this language is checked while typing (settings,
    // one choice for prose and one for code).
    static bool checksWhileTyping(bool prose);
    static bool isProse(const TextDocument* document);

    SpellChecker& checker() { return checker_; }

    // Selects the next misspelled word after the caret, wrapping; false (and
    // a beep) when there is none.
    QCoro::Task<bool> checkDocumentNow();
    // The misspelled word under the point (in the page's CSS pixels), with
    // what the context menu offers added to `menu`; false when there is none.
    QCoro::Task<bool> addContextItems(QMenu* menu, QPointF point);
    // Replaces the page's [from, to) with `text` as one undoable edit, if it
    // still holds `word`.
    QCoro::Task<bool> replaceWord(int id, int from, int to, QString word, QString text);
    void ignoreWord(const QString& word);
    void learnWord(const QString& word);
    // Changes the dictionary; the page checks again.
    bool setLanguage(const QString& language);

Q_SIGNALS:
    // Check Document Now found nothing more.
    void nothingMisspelled();

private:
    void sendSetup();
    void judge(const QJsonObject& message);
    void forgetVerdicts();

    MainWindowController& window_;
    SpellChecker checker_;
};

}  // namespace qwed
