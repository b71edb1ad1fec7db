/*
 * Routes command names from the window's router to text functions or to coroutines. A name found
 * in the simple table goes through the shared round trip with its function; the other names each
 * have a member coroutine, picked by comparison in run. The two tables decide what handlesCommand
 * claims, so a name added to sheetCommands also needs its branch in run, or the command would be
 * accepted and do nothing.
 */
#include "textcommands/TextCommands.h"

#include "html/HTMLTools.h"
#include "transforms/TextTransforms.h"
#include "window/MainWindowController.h"

#include <QAction>
#include <QPointer>
#include <array>

namespace qwed {

namespace {

using Function = std::u16string (*)(std::u16string_view);

// The commands that need nothing but a function and whether their pieces
// widen to whole lines.
struct SimpleCommand {
    const char* name;
    bool lines;
    Function function;
};

// changeCase needs a second argument, which a plain Function pointer cannot carry. As a template
// parameter the case is fixed at compile time, and each instantiation has the one-argument
// signature the table stores.
template <TextTransforms::Case to>
std::u16string changeCaseTo(std::u16string_view text) {
    return TextTransforms::changeCase(text, to);
}

constexpr std::array simpleCommands{
    SimpleCommand{"makeUppercase", false, &changeCaseTo<TextTransforms::Case::upper>},
    SimpleCommand{"makeLowercase", false, &changeCaseTo<TextTransforms::Case::lower>},
    SimpleCommand{"capitalizeWords", false, &changeCaseTo<TextTransforms::Case::words>},
    SimpleCommand{"capitalizeSentences", false, &changeCaseTo<TextTransforms::Case::sentences>},
    SimpleCommand{"straightenQuotes", false, &TextTransforms::straightenQuotes},
    SimpleCommand{"removeLineBreaks", true, &TextTransforms::removeLineBreaks},
    SimpleCommand{"removeBlankLines", true, &TextTransforms::removeBlankLines},
    SimpleCommand{"stripTrailingWhitespace", true, &TextTransforms::stripTrailingWhitespace},
    SimpleCommand{"increaseQuoteLevel", true, &TextTransforms::increaseQuoteLevel},
    SimpleCommand{"decreaseQuoteLevel", true, &TextTransforms::decreaseQuoteLevel},
    SimpleCommand{"stripQuotes", true, &TextTransforms::stripQuotes},
    SimpleCommand{"translateHTMLToText", false, &HTMLTools::htmlToText},
    SimpleCommand{"removeMarkup", false, &HTMLTools::removeMarkup},
};

// The result points into the constant table, so it stays valid while a coroutine is suspended.
// Null means the name is not a simple command; callers use that as a test.
const SimpleCommand* simpleCommand(const QString& name) {
    for (const SimpleCommand& command : simpleCommands)
        if (name == QLatin1StringView(command.name)) return &command;
    return nullptr;
}

constexpr std::array sheetCommands{
    "hardWrap", "addRemoveLineNumbers", "processDuplicateLines", "zapGremlins", "translateTextToHTML", "getInfo",
};

bool isSheetCommand(const QString& name) {
    for (const char* command : sheetCommands)
        if (name == QLatin1StringView(command)) return true;
    return false;
}

}  // namespace

TextCommands::TextCommands(MainWindowController& window) : window_(window), roundTrip_(window) {
    window_.router()->addHandler(this);
}

// The router is reached through window_ here too, so the window must outlive this object.
TextCommands::~TextCommands() {
    window_.router()->removeHandler(this);
}

bool TextCommands::handlesCommand(const QString& name) const {
    return simpleCommand(name) || isSheetCommand(name);
}

// Dropping the returned task does not cancel it: a QCoro task starts at once, runs to its first
// suspension and later resumes by itself.
void TextCommands::performCommand(const QString& name, const QVariant&) {
    run(name);
}

bool TextCommands::validateCommand(QAction*) {
    return window_.current() != nullptr;
}

// The name is taken by value because the caller's string may be gone once the coroutine has been
// suspended. Each branch awaits one task and then ends, so no member is touched after resuming.
QCoro::Task<void> TextCommands::run(QString name) {
    if (const SimpleCommand* command = simpleCommand(name)) {
        const TextFunction function = command->function;
        co_await roundTrip_.transform(command->lines, function);
    } else if (name == u"hardWrap") {
        co_await hardWrap();
    } else if (name == u"addRemoveLineNumbers") {
        co_await addRemoveLineNumbers();
    } else if (name == u"processDuplicateLines") {
        co_await processDuplicateLines();
    } else if (name == u"zapGremlins") {
        co_await zapGremlins();
    } else if (name == u"translateTextToHTML") {
        co_await translateTextToHTML();
    } else if (name == u"getInfo") {
        co_await getInfo();
    }
}

}  // namespace qwed
