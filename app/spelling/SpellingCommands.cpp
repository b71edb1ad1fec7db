/*
 * Connects the editor page to a SpellChecker. The page sends words through the bridge's onSpelling
 * callback, judge() sorts them into wrong and right, and the verdicts go back to the page; when
 * the ignored words, learnt words or dictionary change, forgetVerdicts() makes the page drop what
 * it was told. Menu commands arrive through the window's router and either flip a stored setting
 * or start a search for the next misspelled word. The search, the context menu and the replacement
 * are coroutines that wait for the page, so after a wait they check that what they still need
 * exists.
 */
#include "spelling/SpellingCommands.h"

#include "bridge/EditorBridge.h"
#include "common/PlainText.h"
#include "documents/TextDocument.h"
#include "textfile/Language.h"
#include "window/MainWindowController.h"

#include <QAction>
#include <QApplication>
#include <QJsonArray>
#include <QMenu>
#include <QSettings>

namespace qwed {

namespace {

const QString proseKey = QStringLiteral("Spelling.checkWhileTypingText");
const QString codeKey = QStringLiteral("Spelling.checkWhileTypingCode");

constexpr int menuSuggestions = 5;
// Words asked of the page per step of Check Document Now: a 1 MB document
// is walked in a few hundred short page calls instead of one huge one.
constexpr int wordsPerStep = 2000;

bool isSpellingCommand(const QString& name) {
    return name == u"showGuessPanel" || name == u"checkSpelling" || name == u"toggleContinuousSpellChecking";
}

}  // namespace

// The dictionary is loaded before sendSetup(), which reports both kinds of checking as off while
// none is available. A restarted page is sent the setup again through pageRestarted.
SpellingCommands::SpellingCommands(MainWindowController& window) : window_(window) {
    window_.router()->addHandler(this);
    checker_.load();
    EditorBridge* bridge = window_.bridge();
    bridge->onSpelling = [this](const QJsonObject& message) { judge(message); };
    bridge->contextMenuItems = [this](QMenu* menu, QPointF point) { return addContextItems(menu, point); };
    connect(bridge, &EditorBridge::pageRestarted, this, &SpellingCommands::sendSetup);
    sendSetup();
}

SpellingCommands::~SpellingCommands() {
    window_.router()->removeHandler(this);
    // The two callbacks hold a plain `this`, so they have to be cleared here; the pageRestarted
    // connection ends by itself with the QObject.
    if (EditorBridge* bridge = window_.bridge()) {
        bridge->onSpelling = nullptr;
        bridge->contextMenuItems = nullptr;
    }
}

bool SpellingCommands::checksWhileTyping(bool prose) {
    // The default is `prose` itself: until the user chooses, prose is checked while typing and
    // code is not.
    return QSettings().value(prose ? proseKey : codeKey, prose).toBool();
}

// No document counts as prose, so the menu's check mark then shows the prose setting.
bool SpellingCommands::isProse(const TextDocument* document) {
    return !document || document->language == Language::text || document->language == Language::markdown;
}

bool SpellingCommands::handlesCommand(const QString& name) const {
    return isSpellingCommand(name);
}

// Any name other than the toggle starts a search, so this relies on handlesCommand() having let
// through just the three spelling commands.
void SpellingCommands::performCommand(const QString& name, const QVariant&) {
    if (!checker_.available()) return;
    if (name == u"toggleContinuousSpellChecking") {
        const bool prose = isProse(window_.current());
        // Flips the setting for the current document's kind and leaves the other alone: toggling
        // in a Markdown file does not affect code.
        QSettings().setValue(prose ? proseKey : codeKey, !checksWhileTyping(prose));
        sendSetup();
    } else {
        // Show Spelling and Grammar starts at the same place: the next misspelled word.
        checkDocumentNow();
    }
}

bool SpellingCommands::validateCommand(QAction* action) {
    const QString name = commandName(action);
    if (!checker_.available()) {
        action->setToolTip(plainToolTip(
            QStringLiteral("No spelling dictionary is installed. Install the %1 package (or another hunspell "
                           "dictionary) to check spelling.")
                .arg(QLatin1StringView(SpellChecker::suggestedPackage))));
        if (name == u"toggleContinuousSpellChecking") action->setChecked(false);
        return false;
    }
    action->setToolTip({});
    if (name == u"toggleContinuousSpellChecking") {
        action->setCheckable(true);
        action->setChecked(checksWhileTyping(isProse(window_.current())));
    }
    return window_.current() != nullptr;
}

void SpellingCommands::sendSetup() {
    const bool on = checker_.available();
    window_.bridge()->perform(QStringLiteral("spellingSetup"),
                              {QJsonObject{{"prose", on && checksWhileTyping(true)},
                                           {"code", on && checksWhileTyping(false)}}});
}

void SpellingCommands::forgetVerdicts() {
    window_.bridge()->perform(QStringLiteral("spellingForget"));
}

// The page asks about the words it shows that it has no verdict for.
void SpellingCommands::judge(const QJsonObject& message) {
    // Empty or non-string values are skipped and get no verdict. Correct words are sent back too,
    // so the page need not ask about them again.
    const QJsonArray words = message.value(QStringLiteral("words")).toArray();
    QJsonArray wrong;
    QJsonArray right;
    for (const QJsonValue& value : words) {
        const QString word = value.toString();
        if (word.isEmpty()) continue;
        (checker_.isCorrect(word) ? right : wrong).append(word);
    }
    window_.bridge()->perform(QStringLiteral("spellingVerdicts"), {wrong, right});
}

// Walks the document in steps of up to wordsPerStep words and stops at the first one the checker
// rejects. Only the id is used after the first wait, since the document may be closed meanwhile;
// documentWithId() tests for that at each step.
QCoro::Task<bool> SpellingCommands::checkDocumentNow() {
    QPointer<SpellingCommands> self(this);
    TextDocument* document = window_.current();
    if (!document || !checker_.available()) co_return false;
    const int id = document->id;
    EditorBridge* bridge = window_.bridge();
    const auto caret = co_await bridge->request(QStringLiteral("spellingCaret"), id);
    if (!self || !caret || !caret->isObject()) co_return false;
    const int start = caret->toObject().value(QStringLiteral("to")).toInt();
    // From the caret to the end, then from the start up to the caret.
    int at = start;
    bool wrapped = false;
    while (true) {
        // -1 sets no end for the first pass. With the caret at 500, the first pass runs from 500
        // to the end of the document and the second from 0 up to 500.
        const int until = wrapped ? start : -1;
        const auto step = co_await bridge->request(QStringLiteral("spellingWords"), id, at, wordsPerStep, until);
        if (!self || !step || !step->isObject() || window_.documentWithId(id) == nullptr) co_return false;
        const QJsonObject found = step->toObject();
        for (const QJsonValue& item : found.value(QStringLiteral("words")).toArray()) {
            const QJsonObject word = item.toObject();
            const QString text = word.value(QStringLiteral("word")).toString();
            if (checker_.isCorrect(text)) continue;
            const int from = word.value(QStringLiteral("from")).toInt();
            // The end comes from QString's length, so the page's offsets must count UTF-16 units,
            // as JavaScript strings do.
            co_await bridge->request(QStringLiteral("select"), id, from, from + int(text.size()));
            co_return true;
        }
        // A missing or negative `next` ends the pass; otherwise the next step resumes there.
        const int next = found.value(QStringLiteral("next")).toInt(-1);
        if (next >= 0) {
            at = next;
            continue;
        }
        // A search that began at 0 has already covered the whole document, so it needs no second
        // pass.
        if (wrapped || start == 0) break;
        wrapped = true;
        at = 0;
    }
    QApplication::beep();
    Q_EMIT nothingMisspelled();
    co_return false;
}

// Runs while the menu may already be open: the page's answer can come after the menu or this
// object is gone, hence the two guards. Every return of false comes before the first item is
// added, so the menu is then left untouched.
QCoro::Task<bool> SpellingCommands::addContextItems(QMenu* menu, QPointF point) {
    QPointer<SpellingCommands> self(this);
    QPointer<QMenu> guard(menu);
    TextDocument* document = window_.current();
    if (!document || !checker_.available()) co_return false;
    const int id = document->id;
    const auto found = co_await window_.bridge()->request(QStringLiteral("spellingWordAt"), id, point.x(), point.y());
    if (!self || !guard || !found || !found->isObject()) co_return false;
    const QJsonObject at = found->toObject();
    const QString word = at.value(QStringLiteral("word")).toString();
    if (word.isEmpty() || checker_.isCorrect(word)) co_return false;
    const int from = at.value(QStringLiteral("from")).toInt();
    const int to = at.value(QStringLiteral("to")).toInt();
    const QStringList suggestions = checker_.suggestions(word, menuSuggestions);
    if (suggestions.isEmpty()) menu->addAction(QStringLiteral("No Guesses Found"))->setEnabled(false);
    for (const QString& suggestion : suggestions) {
        // Qt reads a single & in an action's text as a shortcut marker, so "R&D" is shown by way
        // of "R&&D". The lambda keeps the undoubled suggestion for the replacement.
        QAction* action = menu->addAction(QString(suggestion).replace(u'&', QStringLiteral("&&")));
        action->setObjectName(QStringLiteral("spellingSuggestion"));
        connect(action, &QAction::triggered, this,
                [this, id, from, to, word, suggestion] { replaceWord(id, from, to, word, suggestion); });
    }
    menu->addSeparator();
    QAction* ignore = menu->addAction(QStringLiteral("Ignore Spelling"));
    ignore->setObjectName(QStringLiteral("ignoreSpelling"));
    connect(ignore, &QAction::triggered, this, [this, word] { ignoreWord(word); });
    QAction* learn = menu->addAction(QStringLiteral("Learn Spelling"));
    learn->setObjectName(QStringLiteral("learnSpelling"));
    connect(learn, &QAction::triggered, this, [this, word] { learnWord(word); });
    menu->addSeparator();
    co_return true;
}

// The strings are taken by value because the coroutine outlives the call: references into the menu
// action's lambda could dangle once the menu is deleted during a wait.
QCoro::Task<bool> SpellingCommands::replaceWord(int id, int from, int to, QString word, QString text) {
    QPointer<SpellingCommands> self(this);
    EditorBridge* bridge = window_.bridge();
    // The menu was open a while: only the very word it was opened on is replaced.
    const auto there = co_await bridge->request(QStringLiteral("spellingSlice"), id, from, to);
    // If the text was edited and the range now holds something else, nothing is replaced.
    if (!self || !there || there->toString() != word) co_return false;
    QJsonObject range;
    range.insert(QStringLiteral("from"), from);
    range.insert(QStringLiteral("to"), to);
    range.insert(QStringLiteral("text"), text);
    QJsonArray ranges;
    ranges.append(range);
    const auto done = co_await bridge->request(QStringLiteral("replaceRanges"), id, ranges, false);
    co_return done.has_value();
}

void SpellingCommands::ignoreWord(const QString& word) {
    checker_.ignore(word);
    forgetVerdicts();
}

void SpellingCommands::learnWord(const QString& word) {
    if (!checker_.learn(word))
        window_.showError(QStringLiteral("The word could not be added to your word list."),
                          QStringLiteral("It is accepted until the editor quits. The list is %1.")
                              .arg(SpellChecker::personalListPath()));
    // Runs even when saving failed, since the checker accepts the word from now on and its
    // underline has to go.
    forgetVerdicts();
}

bool SpellingCommands::setLanguage(const QString& language) {
    // A failed load keeps the old dictionary, so the page's verdicts still hold and are not
    // dropped.
    if (!checker_.load(language)) return false;
    forgetVerdicts();
    return true;
}

}  // namespace qwed
