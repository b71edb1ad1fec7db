#pragma once
// The one results window: a summary line over a two-level list of groups and
// their matches (or syntax problems). It only shows and reports a choice:
// opening a row calls onOpen with the row's group and match, and the command
// that filled the window decides what opening means. Created on first use and
// kept; closing (its close button, Ctrl+W, or Escape while it has the focus)
// hides it and lets go of what it showed, and its frame is kept under
// "SearchResults".
#include "search/FileMatches.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QLabel;
class QTreeView;
class QWidget;
class QModelIndex;

namespace qwed {

class ElidingLabel;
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
    // Notices, one a line, say what a limit left out; the window shows them
    // under the summary, and no notice line without them. `place`, a part of
    // the note, is what the summary shortens first when it is too long.
    void show(std::vector<FileMatches> results, const QString& title, const QString& note, const ResultNoun& noun,
              const QStringList& notices = {}, const QString& place = {});
    // The same for what is not a count of matches, such as a replacement's
    // report: the summary line as given; nothing selected.
    void showReport(std::vector<FileMatches> groups, const QString& title, const QString& summary);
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
    // The notices shown, one a line; empty when there are none.
    QString noticeText() const;
    QLabel* noticeLabel() const { return notice_; }

private:
    void present(const QString& title, const QString& summary, const QStringList& notices, const QString& place);
    void release();

    QPointer<QWidget> window_;
    QTreeView* outline_ = nullptr;
    ElidingLabel* summary_ = nullptr;
    QLabel* notice_ = nullptr;
    SearchResultsModel* model_ = nullptr;
    bool everShown_ = false;
};

}  // namespace qwed
