/*
 * Drives text commands against a page whose documents and selections the test chooses. A test
 * opens text through a real file, sends ranges to the page, runs a command by name and blocks
 * until it finishes, then reads the ranges back from the page's session state. Ranges are
 * addressed by document id, while undo names no document.
 */
#pragma once
// A main window on the real page, with helpers to run text commands on
// documents whose text and selection a test sets.
#include "WindowTestSupport.h"
#include "textcommands/TextCommands.h"

#include <QJsonObject>
#include <QPointer>
#include <QSettings>
#include <algorithm>
#include <ostream>
#include <utility>
#include <vector>

// Readable failures.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace qwed::test {

using Selection = std::vector<std::pair<int, int>>;

class TextCommandsTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // Cleared after the base set-up, so a setting stored by an earlier test can't change this
        // one.
        QSettings().clear();
    }

    // A saved file holding the text, open and current: clean until changed.
    TextDocument* openText(const QString& text) {
        // The counter keeps names apart within a test: the first call writes doc1.txt, the second
        // doc2.txt, so no text overwrites another.
        const QString name = QStringLiteral("doc%1.txt").arg(++files_);
        return openPath(writeFile(name, text.toUtf8()));
    }

    void select(TextDocument* doc, const Selection& ranges) {
        QJsonArray list;
        for (const auto& [from, to] : ranges) list.append(QJsonArray{from, to});
        // The first range given becomes the main one.
        page(QStringLiteral("restoreState"), {doc->id, QJsonObject{{"ranges", list}, {"main", 0}}});
    }

    // The non-empty selected ranges, in text order.
    Selection selectedRanges(TextDocument* doc) {
        // Stays empty when the page has no state, so that case looks the same as no selection.
        Selection result;
        const auto state = page(QStringLiteral("sessionState"), {doc->id});
        if (!state) return result;
        for (const QJsonValue& range : state->toObject().value("ranges").toArray()) {
            const int a = range.toArray().at(0).toInt(), b = range.toArray().at(1).toInt();
            // A range held as 5, 2 comes back as (2, 5); a bare cursor, with both ends equal, is
            // left out.
            if (a != b) result.emplace_back(std::min(a, b), std::max(a, b));
        }
        std::sort(result.begin(), result.end());
        return result;
    }

    void runCommand(const QString& name) { QCoro::waitFor(controller->textCommands().run(name)); }
    void undo() { page(QStringLiteral("command"), {QStringLiteral("undo")}); }

    static QStringList simpleCommandNames() {
        return {"makeUppercase",      "makeLowercase",      "capitalizeWords",    "capitalizeSentences",
                "straightenQuotes",   "removeLineBreaks",   "removeBlankLines",   "stripTrailingWhitespace",
                "increaseQuoteLevel", "decreaseQuoteLevel", "stripQuotes",        "translateHTMLToText",
                "removeMarkup"};
    }
    static QStringList allCommandNames() {
        return simpleCommandNames() + QStringList{"hardWrap", "addRemoveLineNumbers", "processDuplicateLines",
                                                  "zapGremlins", "translateTextToHTML", "getInfo"};
    }

private:
    int files_ = 0;
};

}  // namespace qwed::test
