/*
 * Runs a document's text through the checker its language calls for and turns the findings into
 * marks in the page and rows in the results window. checkSyntax is the whole path: it asks the
 * page for the text, hands it to findIssues, sends the issues back with setIssues and then shows
 * either a message or the list. While a co_await is pending other commands can run, and the
 * document or this object may go away. Each run therefore takes a number from runs_, stores it in
 * latest_ and compares the two again before it touches the marks.
 */
#include "syntaxcheck/SyntaxCommands.h"

#include "bridge/EditorBridge.h"
#include "documents/TextDocument.h"
#include "prompts/OptionsSheet.h"
#include "search/Background.h"
#include "search/SearchCoordinator.h"
#include "syntaxcheck/ExternalChecker.h"
#include "textfile/Language.h"
#include "window/MainWindowController.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QPointer>
#include <set>
#include <utility>

namespace qwed {

namespace {

const ResultNoun problemNoun{QStringLiteral("problem"), QStringLiteral("problems")};

// Borrows the string's own UTF-16 buffer without copying it, so the view is good only while `text`
// lives unchanged. The background work below keeps its own QString in the lambda for that reason.
std::u16string_view view(const QString& text) {
    return {reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())};
}

// One outside tool as Check Syntax runs it.
struct Tool {
    QString name;
    QStringList arguments;
    QString ext;
    // Turns the tool's whole printed output, not the document's text, into issues.
    std::vector<CheckIssue> (*reader)(std::u16string_view);
    bool dropDuplicates;
    QString description;
};

std::optional<Tool> toolFor(Language language) {
    switch (language) {
    case Language::python:
        // The script is passed with -c, and ExternalChecker::run adds the file's path after it, so
        // the script finds the path as its first argument. -I keeps the user's Python environment
        // variables and the working folder out of the module search.
        return Tool{QStringLiteral("python3"),
                    {QStringLiteral("-I"), QStringLiteral("-c"), fromU16(SyntaxCheck::pythonScript)},
                    QStringLiteral("py"), &SyntaxCheck::parsePython, false, QStringLiteral("python3")};
    case Language::php:
        // -l only parses the file and does not run it. php can print one error to both output
        // streams, which run merges, so duplicates are dropped here.
        return Tool{QStringLiteral("php"), {QStringLiteral("-l")}, QStringLiteral("php"), &SyntaxCheck::parsePHP, true,
                    QStringLiteral("php -l")};
    case Language::javascript:
        return Tool{QStringLiteral("node"), {QStringLiteral("--check")}, QStringLiteral("js"), &SyntaxCheck::parseNode,
                    false, QStringLiteral("node --check")};
    default:
        return std::nullopt;
    }
}

using BuiltIn = std::vector<CheckIssue> (*)(std::u16string_view);

std::optional<std::pair<BuiltIn, QString>> builtInFor(Language language) {
    switch (language) {
    case Language::html:
        return std::pair{BuiltIn(&SyntaxCheck::checkHTML), QStringLiteral("the built-in HTML checker")};
    case Language::json:
        return std::pair{BuiltIn(&SyntaxCheck::checkJSON), QStringLiteral("the JSON parser")};
    case Language::xml:
        return std::pair{BuiltIn(&SyntaxCheck::checkXML), QStringLiteral("the XML parser")};
    default:
        return std::nullopt;
    }
}

}  // namespace

SyntaxCommands::SyntaxCommands(MainWindowController& window) : window_(window) {
    window_.router()->addHandler(this);
}

// Leaves the router first; life_ then goes with the members, which makes every weak_ptr a waiting
// task took from it expire.
SyntaxCommands::~SyntaxCommands() {
    window_.router()->removeHandler(this);
}

bool SyntaxCommands::handlesCommand(const QString& name) const {
    return name == u"checkSyntax" || name == u"clearIssues";
}

void SyntaxCommands::performCommand(const QString& name, const QVariant&) {
    // The returned task is dropped on purpose: a QCoro task starts at once and goes on by itself
    // from the event loop.
    if (name == u"checkSyntax") checkSyntax();
    else if (name == u"clearIssues") clearIssues();
}

bool SyntaxCommands::validateCommand(QAction*) {
    return window_.current() != nullptr;
}

QJsonArray SyntaxCommands::pageIssues(const std::vector<CheckIssue>& issues) {
    QJsonArray list;
    for (const CheckIssue& issue : issues)
        list.append(QJsonObject{{"line", qint64(issue.line)},
                                {"column", qint64(issue.column)},
                                {"severity", toQString(rawValue(issue.severity))},
                                {"message", fromU16(issue.message)}});
    return list;
}

// Tells no failure apart from a clean parse: no answer, or an answer of another shape, gives an
// empty list.
std::vector<CheckIssue> SyntaxCommands::fromPageParser(const std::optional<QJsonValue>& answer) {
    std::vector<CheckIssue> issues;
    if (!answer || !answer->isArray()) return issues;
    const QJsonArray list = answer->toArray();
    // One item that is not an object discards the whole answer, so a half-understood list is never
    // shown.
    for (const QJsonValue& item : list)
        if (!item.isObject()) return {};
    // A missing or unusable position falls back to 1: 12.0 gives 12, while 2.5, a string or an
    // absent key gives 1.
    auto integer = [](const QJsonValue& value) -> std::int64_t {
        // JSON numbers arrive as doubles; only whole ones count.
        if (!value.isDouble()) return 1;
        const double number = value.toDouble();
        return number == double(qint64(number)) ? qint64(number) : 1;
    };
    for (const QJsonValue& item : list) {
        const QJsonObject object = item.toObject();
        const QJsonValue message = object.value(QLatin1String("message"));
        issues.emplace_back(integer(object.value(QLatin1String("line"))), integer(object.value(QLatin1String("column"))),
                            CheckIssue::Severity::error,
                            message.isString() ? message.toString().toStdU16String() : std::u16string(u"Syntax error"));
    }
    return issues;
}

std::vector<CheckIssue> SyntaxCommands::withoutDuplicates(std::vector<CheckIssue> issues) {
    std::set<std::pair<std::int64_t, std::u16string>> seen;
    std::vector<CheckIssue> kept;
    // The set gets its own copy of line and message before the issue is moved out, and emplace
    // reports false for a pair it already holds. The first of equal issues stays and the order is
    // kept; the column plays no part.
    for (CheckIssue& issue : issues)
        if (seen.emplace(issue.line, issue.message).second) kept.push_back(std::move(issue));
    return kept;
}

// `title` is a reference that is read after the wait; it stays valid because findIssues, which
// owns the string, is itself suspended on this task.
QCoro::Task<SyntaxCommands::Findings> SyntaxCommands::pageParser(int id, const QString& title) {
    const EditorBridge::Result answer = co_await window_.bridge()->request(QStringLiteral("syntaxErrors"), id, 200);
    co_return Findings{fromPageParser(answer), QStringLiteral("the editor's ") + title + QStringLiteral(" parser")};
}

QCoro::Task<SyntaxCommands::Findings> SyntaxCommands::findIssues(QString text, TextDocument* document) {
    // All that is needed of the document is copied before the first wait, since the raw pointer
    // may dangle afterwards.
    const Language language = document->language;
    const int id = document->id;
    const QString title = toQString(language.title());
    const QString name = document->hasFile() ? QFileInfo(document->filePath()).fileName() : document->displayName();
    const std::weak_ptr<int> alive = life_;

    // No description, as opposed to an empty issue list with one, is what makes checkSyntax say
    // that the language has no syntax to check.
    if (language == Language::text || language == Language::markdown) co_return Findings{{}, std::nullopt};
    if (const auto builtIn = builtInFor(language)) {
        auto work = [check = builtIn->first, text = std::move(text)] { return check(view(text)); };
        std::vector<CheckIssue> issues = co_await offThread(std::move(work));
        co_return Findings{std::move(issues), builtIn->second};
    }
    if (const std::optional<Tool> tool = toolFor(language)) {
        const std::optional<QString> output = co_await ExternalChecker::run(tool->name, tool->arguments, text, tool->ext, name);
        // The fallback at the end calls a member, so this object must still exist. The empty
        // result is harmless, as checkSyntax tests the same token next.
        if (alive.expired()) co_return Findings{};
        if (output) {
            // The reader and its output are copied into the lambda, so the work on the other
            // thread needs neither this object nor the tool record.
            auto read = [reader = tool->reader, dedupe = tool->dropDuplicates, output = *output] {
                std::vector<CheckIssue> issues = reader(view(output));
                return dedupe ? withoutDuplicates(std::move(issues)) : issues;
            };
            std::vector<CheckIssue> issues = co_await offThread(std::move(read));
            co_return Findings{std::move(issues), tool->description};
        }
    }
    co_return co_await pageParser(id, title);
}

QCoro::Task<void> SyntaxCommands::checkSyntax() {
    QPointer<TextDocument> document = window_.current();
    if (!document) co_return;
    window_.search().connectResultsWindow();
    const int id = document->id;
    // Numbers start at 1, so the 0 that latest_ gives for an id without an entry never equals a
    // run.
    const quint64 run = ++runs_;
    latest_[id] = run;
    const std::weak_ptr<int> alive = life_;
    // Whether this run still has the last word on the document's marks.
    auto stillWanted = [this, alive, document, id, run] {
        return !alive.expired() && document && window_.documentWithId(id) == document && latest_[id] == run;
    };

    const std::optional<QString> reply = co_await window_.bridge()->requestText(QStringLiteral("text"), id);
    if (!stillWanted() || !reply) co_return;
    const QString text = *reply;

    Findings found = co_await findIssues(text, document);
    if (!stillWanted()) co_return;
    // The entry has done its work, and erasing it keeps the map from growing. stillWanted is false
    // from here on, so the later test after the rows are made looks at the lifetime and the
    // document directly.
    latest_.erase(id);

    window_.bridge()->perform(QStringLiteral("setIssues"), {id, pageIssues(found.issues)});
    const QString name = document->displayName();
    const QString title = toQString(document->language.title());
    if (found.issues.empty()) {
        if (window_.search().hasResultsWindow()) window_.search().resultsWindow().closeDocument();
        const QString message =
            found.description
                ? QStringLiteral("No problems found in \u201C") + name + QStringLiteral("\u201D.\n\nChecked as ") + title +
                      QStringLiteral(" using ") + *found.description + u'.'
                : title + QStringLiteral(" has no syntax to check. Choose a language in the status bar to check \u201C") +
                      name + QStringLiteral("\u201D as code.");
        co_await OptionsSheet::inform(message, window_.window());
        co_return;
    }

    // Works on copies, because found.issues is moved into the group below. The rows are cut from
    // the same text that was checked, so lines still fit if the user has typed since.
    auto rows = [issues = found.issues, text] { return SyntaxCheck::matches(issues, view(text)); };
    std::vector<SearchMatch> matches = co_await offThread(std::move(rows));
    if (alive.expired() || !document || window_.documentWithId(id) != document) co_return;
    FileMatches group{document->hasFile() ? document->url : QUrl(), id, name, std::move(matches), std::move(found.issues)};
    std::vector<FileMatches> groups;
    groups.push_back(std::move(group));
    // findIssues gives a description whenever it gives issues, so the fallback word is only there
    // for the optional.
    window_.search().resultsWindow().show(std::move(groups), QStringLiteral("Check Syntax: ") + name,
                                          QStringLiteral("Checked as ") + title + QStringLiteral(" using ") +
                                              found.description.value_or(QStringLiteral("nothing")) + u'.',
                                          problemNoun);
}

// Taking a new number is enough to cancel a waiting check: if run 4 is pending, this stores 5, and
// run 4 finds 5 instead of its own number and drops its result.
void SyntaxCommands::clearIssues() {
    TextDocument* document = window_.current();
    if (!document) return;
    // A check still running on the document no longer has the last word.
    latest_[document->id] = ++runs_;
    window_.bridge()->perform(QStringLiteral("setIssues"), {document->id, QJsonArray()});
}

}  // namespace qwed
