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
};

}  // namespace qwed
