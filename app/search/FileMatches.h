#pragma once
// One group of the results window: the matches (or syntax problems) found in
// one file or open document.
#include "search/TextSearch.h"
#include "syntax/SyntaxCheck.h"

#include <QString>
#include <QUrl>
#include <optional>
#include <vector>

namespace qwed {

// One row of a replacement's report: a file and what became of it.
struct FileOutcomeRow {
    QUrl url;      // empty for an untitled document
    QString name;
    QString text;  // why it couldn't be changed, or what was changed
};

struct FileMatches {
    // The file the matches belong to; empty for an untitled document.
    QUrl url;
    // The open document the matches were taken from; none when read from disk.
    std::optional<int> documentID;
    // What the group's row shows.
    QString name;
    // In text order.
    std::vector<SearchMatch> matches;
    // Only for syntax checks: one issue per match, at the same index; each
    // row then shows the issue rather than the plain match.
    std::optional<std::vector<CheckIssue>> issues;
    // A limit cut the matches: the file holds more than those listed.
    bool more = false;
    // Only for a replacement's report ("Couldn't change", "Changed"): one
    // row per file instead of matches, which the group then has none of.
    std::optional<std::vector<FileOutcomeRow>> outcomes{};

    // The rows under the group's own.
    size_t rows() const { return outcomes ? outcomes->size() : matches.size(); }
};

}  // namespace qwed
