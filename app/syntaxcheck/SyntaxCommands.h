#pragma once
// Markup > Check Syntax and Clear Syntax Marks. Owned by the main window
// controller; registers with its router.
//
// Check Syntax takes the current document's text from the page, checks it with
// the checker that suits its language (the built-in HTML, JSON and XML checks,
// python3, php or node through ExternalChecker, else the page's own parser,
// which is also the fallback when a tool is missing or gives nothing), marks
// the problems in the page and lists them in the results window, or says that
// none were found.
//
// What it guarantees:
// - The GUI thread never waits: tools run as processes driven by the event
//   loop, the built-in checks on the thread pool.
// - Marks only ever go to the document that was checked. A document closed
//   while its check runs gets nothing and nothing is shown; one that is no
//   longer current still gets its marks.
// - The newest word on a document's marks wins: a check that ends after a
//   later Check Syntax or Clear Syntax Marks of the same document started is
//   dropped, so an older, slower run never brings back marks of older text.
#include "menu/Commands.h"
#include "syntax/SyntaxCheck.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace qwed {

class MainWindowController;
class TextDocument;

class SyntaxCommands : public QObject, public CommandHandler {
    Q_OBJECT
public:
    // Registers with the window's router; unregisters when destroyed.
    explicit SyntaxCommands(MainWindowController& window);
    ~SyntaxCommands() override;

    bool handlesCommand(const QString& name) const override;
    void performCommand(const QString& name, const QVariant& argument) override;
    bool validateCommand(QAction* action) override;

    // The command's whole run, up to the dismissal of its sheet; the menu
    // action starts it without waiting.
    QCoro::Task<void> checkSyntax();
    void clearIssues();

    struct Findings {
        std::vector<CheckIssue> issues;
        // What checked the text, as the reports name it; none when the
        // language has nothing to check.
        std::optional<QString> description;
    };
    // The issues of `text`, the current text of `document`.
    QCoro::Task<Findings> findIssues(QString text, TextDocument* document);

    // Issues as the page takes them, and the page parser's answer as issues
    // (anything but a list of dictionaries gives none).
    static QJsonArray pageIssues(const std::vector<CheckIssue>& issues);
    static std::vector<CheckIssue> fromPageParser(const std::optional<QJsonValue>& answer);
    // Drops every issue whose line and message equal an earlier one's.
    static std::vector<CheckIssue> withoutDuplicates(std::vector<CheckIssue> issues);

private:
    QCoro::Task<Findings> pageParser(int id, const QString& title);

    MainWindowController& window_;
    // Per document id: the number of the newest Check Syntax or Clear.
    std::map<int, quint64> latest_;
    quint64 runs_ = 0;
    // Tasks still waiting when this goes away check it before touching us.
    std::shared_ptr<int> life_ = std::make_shared<int>();
};

}  // namespace qwed
