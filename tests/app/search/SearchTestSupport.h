/*
 * Drives searches in a running main window and reads back what they did. A test opens a text, sets
 * the page's search for that document, runs findAll and then reads the summary or the results from
 * the coordinator's results window. Edits and selections go through calls to the page, so they act
 * on the text the page holds. findAll and reveal wait for their coroutine to end, so the next line
 * of a test sees the finished result.
 */
#pragma once
// A main window on the real page, with helpers for the search commands.
#include "QtPrinters.h"
#include "WindowTestSupport.h"
#include "search/SearchCoordinator.h"
#include "search/SearchResultsModel.h"
#include "search/SearchResultsWindowController.h"

#include <QJsonObject>
#include <QSettings>
#include <QTreeView>
#include <ostream>
#include <utility>
#include <vector>

namespace qwed::test {

using Selection = std::vector<std::pair<int, int>>;

class SearchTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // Settings stored by an earlier test would otherwise carry over into this one.
        QSettings().clear();
    }

    SearchCoordinator& search() { return controller->search(); }

    TextDocument* openText(const QString& name, const QString& text) {
        return openPath(writeFile(name, text.toUtf8()));
    }

    void setSearch(TextDocument* doc, const QString& pattern, bool caseSensitive = false, bool wholeWord = false,
                   bool grep = false) {
        page(QStringLiteral("setSearch"),
             {doc->id, QJsonObject{{"search", pattern},
                                   {"caseSensitive", caseSensitive},
                                   {"wholeWord", wholeWord},
                                   {"grep", grep}}});
    }

    // Replaces the whole text as one edit.
    void setText(TextDocument* doc, const QString& text) {
        // The end is the length of the page's present text in UTF-16 units, so nothing of the old
        // text remains.
        page(QStringLiteral("replaceRanges"),
             {doc->id, QJsonArray{QJsonObject{{"from", 0}, {"to", int(pageText(doc).size())}, {"text", text}}}, true});
    }

    void findAll() { QCoro::waitFor(search().findAllInDocument()); }

    bool resultsShown() { return search().hasResultsWindow() && search().resultsWindow().window()->isVisible(); }
    QString summary() { return search().resultsWindow().summaryText(); }
    const std::vector<FileMatches>& results() { return search().resultsWindow().model()->results(); }

    // The main selection of the document, as (from, to).
    std::pair<int, int> selection(TextDocument* doc) {
        const auto state = page(QStringLiteral("sessionState"), {doc->id});
        if (!state) return {-1, -1};
        const QJsonObject object = state->toObject();
        const QJsonArray range = object.value("ranges").toArray().at(object.value("main").toInt()).toArray();
        const int a = range.at(0).toInt(), b = range.at(1).toInt();
        // A selection made backwards has its moving end first: 9 and 4 come back as (4, 9).
        return {std::min(a, b), std::max(a, b)};
    }

    bool reveal(const FileMatches& group, const SearchMatch& match) {
        return QCoro::waitFor(search().revealNow(group.url, group.documentID, match));
    }
};

}  // namespace qwed::test
