#pragma once
// Every question the application asks the user (alerts, option sheets, file
// panels) goes through the current Prompter. The application installs the
// dialog-based one; tests install a scripted one and answer without a person.
#include <QCoroTask>
#include <QHash>
#include <QIcon>
#include <QKeySequence>
#include <QList>
#include <QPair>
#include <QPageLayout>
#include <QString>
#include <QStringList>
#include <optional>

class QDialog;
class QPrinter;
class QWidget;

namespace qwed {

class OptionsSheet;

struct AlertRequest {
    enum class Style { warning, informational, critical };
    QString message;
    QString informativeText;
    // In order; the first is the default. Empty means a single "OK".
    QStringList buttons;
    Style style = Style::warning;
    // Rows of a label and a value shown below the texts, labels right-aligned
    // (Get Info).
    QList<QPair<QString, QString>> details;
    // Longer rich text in a scrolling view below the texts (an update's
    // release notes): HTML the caller made safe. The view loads nothing and
    // opens only https links, in the web browser.
    QString notes;
    // Shown instead of the style's icon when set (Get Info: the file's kind).
    QIcon icon;
    // Keys that press a button besides clicking it, by the button's title
    // (the close question's "Don't Save" answers Ctrl+D).
    QHash<QString, QKeySequence> keys;

    // The answer when the alert is dismissed without a button (Escape, the
    // window's close button): its "Cancel" button, else the first one. Every
    // question puts its safe answer first or offers "Cancel", so dismissing
    // never takes a destructive choice.
    int dismissIndex() const {
        const qsizetype cancel = buttons.indexOf(QStringLiteral("Cancel"));
        return cancel >= 0 ? int(cancel) : 0;
    }
};

// The format choices a file panel offers besides the file: the encoding to
// read the files in (Open) or to write (Save As, with the line ending).
// Titles in order, an empty title standing for a separator; an empty list
// offers no choice. The indexes are the ones shown first.
struct FormatChoices {
    QStringList encodings;
    int encoding = 0;
    QStringList lineEndings;
    int lineEnding = 0;
};

struct OpenFilesRequest {
    QString startFolder;  // empty: the platform's default
    FormatChoices format;
};

struct OpenFilesAnswer {
    QStringList files;  // in the order given; empty when cancelled
    int encoding = 0;   // the index chosen in format.encodings
};

struct ChooseFolderRequest {
    QString startFolder;  // empty: the platform's default
    QString prompt;       // the confirm button's title; empty: the platform's
    QString title;        // the window's title; empty: the prompt
};

struct SaveFileRequest {
    QString startFolder;
    QString proposedName;
    FormatChoices format;
};

struct SaveFileAnswer {
    QString path;
    int encoding = 0;    // the indexes chosen in format's lists
    int lineEnding = 0;
};

class Prompter {
public:
    virtual ~Prompter() = default;

    // The index of the chosen button (0 for the first). Dismissing the alert
    // without a button answers request.dismissIndex().
    virtual QCoro::Task<int> alert(QWidget* window, AlertRequest request) = 0;
    // A notice that asks nothing and does not wait: the caller goes on at once.
    virtual void notice(QWidget* window, AlertRequest request) = 0;
    // The chosen files and format; no files when cancelled.
    virtual QCoro::Task<OpenFilesAnswer> openFiles(QWidget* window, OpenFilesRequest request) = 0;
    // The chosen file and format; none when cancelled.
    virtual QCoro::Task<std::optional<SaveFileAnswer>> saveFile(QWidget* window, SaveFileRequest request) = 0;
    // A folder (folders only, no files); none when cancelled.
    virtual QCoro::Task<std::optional<QString>> chooseFolder(QWidget* window, ChooseFolderRequest request) = 0;
    // True when the sheet's confirm button was chosen.
    virtual QCoro::Task<bool> options(QWidget* window, OptionsSheet* sheet) = 0;
    // The print panel for a job's printer; true when the person chose to print.
    virtual QCoro::Task<bool> printPanel(QWidget* window, QPrinter* job) = 0;
    // The page layout form; the chosen layout, or none when cancelled.
    virtual QCoro::Task<std::optional<QPageLayout>> pageSetup(QWidget* window, QPageLayout layout) = 0;

    static Prompter& current();
    // Installs a prompter (not owned); nullptr goes back to the dialogs.
    static void install(Prompter* prompter);
};

// The dialog DialogPrompter shows for `request`, built but not shown (tests
// look into what it would show).
QDialog* alertDialog(QWidget* parent, AlertRequest request);

// Shows real window-modal dialogs (application-modal without a visible window).
class DialogPrompter : public Prompter {
public:
    QCoro::Task<int> alert(QWidget* window, AlertRequest request) override;
    void notice(QWidget* window, AlertRequest request) override;
    QCoro::Task<OpenFilesAnswer> openFiles(QWidget* window, OpenFilesRequest request) override;
    QCoro::Task<std::optional<SaveFileAnswer>> saveFile(QWidget* window, SaveFileRequest request) override;
    QCoro::Task<std::optional<QString>> chooseFolder(QWidget* window, ChooseFolderRequest request) override;
    QCoro::Task<bool> options(QWidget* window, OptionsSheet* sheet) override;
    QCoro::Task<bool> printPanel(QWidget* window, QPrinter* job) override;
    QCoro::Task<std::optional<QPageLayout>> pageSetup(QWidget* window, QPageLayout layout) override;
};

}  // namespace qwed
