#pragma once
// The one results window: a summary line over a two-level list of groups and
// their matches (or syntax problems). It only shows and reports a choice:
// opening a row calls onOpen with the row's group and match, and the command
// that filled the window decides what opening means. Created on first use and
// kept; closing only hides it, and its frame is kept under "SearchResults".
#include "search/FileMatches.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <vector>

class QLabel;
class QTreeView;
class QWidget;
class QModelIndex;

namespace qwed {

class SearchResultsModel;

struct ResultNoun {
    QString singular;
    QString plural;
};

class SearchResultsWindowController : public QObject {
    Q_OBJECT
public:
    explicit SearchResultsWindowController(QObject* parent = nullptr);
    ~SearchResultsWindowController() override;

    // Set by the command that shows results, each time before it does.
    std::function<void(const FileMatches&, const SearchMatch&)> onOpen;

    // Replaces what the window shows and brings it forward: every group
    // expanded; with a single group that has matches its first match is
    // selected; the list has the keyboard focus.
    void show(std::vector<FileMatches> results, const QString& title, const QString& note, const ResultNoun& noun);
    // "3 matches in 1 file.", "No problems found.", then two spaces and the note.
    static QString summary(qint64 matches, qint64 groups, const ResultNoun& noun, const QString& note);

    // Opens the given row, or the selected one when it is not valid.
    void openSelected(const QModelIndex& clicked);
    // Hides the window as its close button would.
    void closeDocument();

    QWidget* window() const;
    QTreeView* outline() const { return outline_; }
    SearchResultsModel* model() const { return model_; }
    QString summaryText() const;

private:
    QPointer<QWidget> window_;
    QTreeView* outline_ = nullptr;
    QLabel* summary_ = nullptr;
    SearchResultsModel* model_ = nullptr;
    bool everShown_ = false;
};

}  // namespace qwed
