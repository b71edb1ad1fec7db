#pragma once
// The Multi-File Search window: what to look for, what to put in its place,
// and where (a folder, or the open documents). It remembers the last settings
// under the "MFS." keys, turns the controls into a request and hands it on
// through onFind / onReplaceAll; running requests is the coordinator's. Made
// on first use and kept; closing only hides it. While a request runs, both
// buttons are disabled and Stop (or Escape) calls onStop.
#include "search/TextSearch.h"

#include <QCoroTask>
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QString>
#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace qwed {

class ElidingLabel;

struct MultiFileSearchRequest {
    struct Scope {
        enum class Kind { folder, openDocuments };
        Kind kind = Kind::folder;
        QString folder;  // for the folder scope
        bool operator==(const Scope&) const = default;
    };
    SearchOptions options;
    QString replacement;  // for Replace All
    Scope scope;
    QString filter;  // file-name patterns; folder scope only
    bool recursive = true;
    bool skipHidden = true;
    bool operator==(const MultiFileSearchRequest&) const = default;
};

class MultiFileSearchWindowController : public QObject {
    Q_OBJECT
public:
    // Builds the window and restores the remembered settings.
    explicit MultiFileSearchWindowController(QObject* parent = nullptr);
    ~MultiFileSearchWindowController() override;

    std::function<void(const MultiFileSearchRequest&)> onFind;
    std::function<void(const MultiFileSearchRequest&)> onReplaceAll;
    std::function<void()> onStop;

    // Shows the window with the pattern (when given and not empty) and, when
    // no folder was chosen yet, the given folder; the find field gets the focus.
    void present(const QString& search, const QString& folder);
    void closeDocument();

    // The request the controls describe, after saving them; none (with a
    // beep, a status or the folder chooser) when they are not usable.
    std::optional<MultiFileSearchRequest> request();
    void findClicked();
    void replaceClicked();
    // The folder chooser; a chosen folder selects the folder scope.
    QCoro::Task<void> choose();

    // While running: spinner turning, Find All and Replace All disabled, Stop shown.
    void setRunning(bool running);
    bool isRunning() const { return running_; }
    // The status line; `place`, a part of the text (the folder searched), is
    // shortened in its middle first when the line is too narrow, so the
    // numbers around it always show.
    void setStatus(const QString& text, const QString& place = {});
    QString status() const;

    QString folder() const { return folder_; }
    void setFolder(const QString& folder);
    // " ~/src" for the folder scope, "open documents" for the other.
    static QString place(const MultiFileSearchRequest& request);

    QDialog* window() const { return window_; }
    QLineEdit* findField() const { return find_; }
    QLineEdit* replaceField() const { return replace_; }
    QLineEdit* filterField() const { return filter_; }
    QCheckBox* caseSensitiveBox() const { return caseSensitive_; }
    QCheckBox* wholeWordBox() const { return wholeWord_; }
    QCheckBox* grepBox() const { return grep_; }
    QCheckBox* recursiveBox() const { return recursive_; }
    QCheckBox* skipHiddenBox() const { return skipHidden_; }
    QRadioButton* inFolderButton() const { return inFolder_; }
    QRadioButton* inOpenButton() const { return inOpen_; }
    QPushButton* chooseFolderButton() const { return chooseFolder_; }
    QPushButton* findButton() const { return findButton_; }
    QPushButton* replaceButton() const { return replaceButton_; }
    QPushButton* stopButton() const { return stopButton_; }

private:
    void build();
    void save();
    void restore();
    void updateScope();

    QPointer<QDialog> window_;
    QLineEdit* find_ = nullptr;
    QLineEdit* replace_ = nullptr;
    QCheckBox* caseSensitive_ = nullptr;
    QCheckBox* wholeWord_ = nullptr;
    QCheckBox* grep_ = nullptr;
    QRadioButton* inFolder_ = nullptr;
    QRadioButton* inOpen_ = nullptr;
    ElidingLabel* folderLabel_ = nullptr;
    QPushButton* chooseFolder_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QCheckBox* recursive_ = nullptr;
    QCheckBox* skipHidden_ = nullptr;
    ElidingLabel* status_ = nullptr;
    QProgressBar* spinner_ = nullptr;
    QPushButton* stopButton_ = nullptr;
    QPushButton* replaceButton_ = nullptr;
    QPushButton* findButton_ = nullptr;
    // Kept for the window's life: what save() sets is written out from the
    // event loop right after, not while a click waits for its search to start.
    QSettings settings_;
    QString folder_;
    bool running_ = false;
    bool choosing_ = false;
};

}  // namespace qwed
