#pragma once
// The results window's two-level list as a model: one row per group (file or
// document) and under it one row per match or syntax problem (or, in a
// replacement's report, one row per file and what became of it). Rows are
// addressed by position alone, so a hundred thousand matches cost no objects
// of their own; the delegate draws them from the typed accessors below.
#include "search/FileMatches.h"

#include <QAbstractItemModel>
#include <QString>
#include <vector>

namespace qwed {

class SearchResultsModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum class Kind { group, match, issue, outcome };
    enum Role { KindRole = Qt::UserRole + 1 };

    // Where a row points: its group and, for a match or issue row, the index
    // of the match in that group (-1 for the group's own row).
    struct Location {
        int group = -1;
        int match = -1;
        bool valid() const { return group >= 0; }
    };

    using QAbstractItemModel::QAbstractItemModel;

    // Replaces everything shown. The results it replaces are freed, and the
    // memory they took is handed back to the system.
    void setResults(std::vector<FileMatches> results);
    const std::vector<FileMatches>& results() const { return results_; }
    // The total number of matches over all groups.
    qint64 matchCount() const { return matchCount_; }

    Location locate(const QModelIndex& index) const;
    Kind kind(const QModelIndex& index) const;
    QModelIndex groupIndex(int group) const { return index(group, 0); }

    // The row's text as shown, without its styles (the display role).
    QString rowText(const QModelIndex& index) const;
    // "   ~/folder" part of a group row: the folder holding the file, or
    // empty without a file.
    static QString folderText(const FileMatches& group);
    // "(12)", "(10000+)" when a limit cut the group's matches.
    static QString countText(const FileMatches& group);
    // An outcome row: the file's name, its folder, then what became of it.
    static QString outcomeText(const FileOutcomeRow& row);
    // "%5d: " / "%5d:%-3d "
    static QString lineLabel(const SearchMatch& match);
    static QString issueLabel(const CheckIssue& issue);
    // "⚠︎ " or "⛔︎ ".
    static QString severitySign(CheckIssue::Severity severity);
    // The match's line text with every TAB shown as a space.
    static QString shownLineText(const SearchMatch& match);
    // An issue row's trailing line text: trimmed of spaces and tabs, TABs as spaces.
    static QString trimmedLineText(const SearchMatch& match);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::vector<FileMatches> results_;
    qint64 matchCount_ = 0;
};

}  // namespace qwed
