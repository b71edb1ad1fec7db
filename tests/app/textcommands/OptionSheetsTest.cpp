/*
 * Drives the commands that ask for choices in an option sheet, and checks what the sheet shows,
 * what the command does to the document and what QSettings holds afterwards. A test puts a
 * callback in prompter.onOptions, which receives the open sheet, reads or changes its controls,
 * and returns true to accept or false to cancel. The callback must be in place before runCommand,
 * since the sheet is answered while the command runs. QSettings is shared by the commands and the
 * tests, so a test seeds it, clears it or reads it back depending on whether it is after stored
 * values or defaults.
 */
#include "TextCommandsTestSupport.h"

#include "html/HTMLTools.h"
#include "prompts/OptionsSheet.h"
#include "transforms/TextTransforms.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QRadioButton>

namespace qwed::test {
namespace {

using OptionSheets = TextCommandsTest;

// Finds a check box or radio button by the title a user reads. Qt shows a doubled ampersand in a
// button's text as a single one, so the doubled form is folded before comparing, and the rest must
// match exactly, leading spaces included.
template <typename Button>
Button* button(OptionsSheet* sheet, const QString& title) {
    for (Button* b : sheet->findChildren<Button*>())
        if (QString(b->text()).replace(QStringLiteral("&&"), QStringLiteral("&")) == title) return b;
    ADD_FAILURE() << "no control " << title.toStdString();
    static Button none;
    return &none;
}
// The index follows the order in which findChildren returns the line edits. An index past the end
// gives nullptr and, unlike button(), records no failure. The line number sheet has its start at 0
// and its step at 1.
QLineEdit* field(OptionsSheet* sheet, int index) {
    const auto fields = sheet->findChildren<QLineEdit*>();
    return index < fields.size() ? fields[index] : nullptr;
}
QString checkedRadio(OptionsSheet* sheet) {
    for (QRadioButton* radio : sheet->radios())
        if (radio->isChecked()) return QString(radio->text()).replace(QStringLiteral("&&"), QStringLiteral("&"));
    return QStringLiteral("<none>");
}
// The option sheets' remembered choices, leaving out what the window keeps.
QStringList optionKeys() {
    QStringList keys;
    // The prefixes end in a dot and none begins another, so a key such as HardWrap.width is listed
    // once. Anything else in the settings is passed over, so the emptiness checks speak for the
    // sheets alone.
    for (const QString& key : QSettings().allKeys())
        for (const char* prefix : {"HardWrap.", "LineNumbers.", "Duplicates.", "Gremlins.", "TextToHTML."})
            if (key.startsWith(QLatin1StringView(prefix))) keys << key;
    return keys;
}
// Opens QSettings anew, so it sees what the command left there. An absent key gives an invalid
// QVariant, which converts to 0, false or an empty string.
QVariant stored(const char* key) {
    return QSettings().value(QLatin1StringView(key));
}

// The four leading spaces belong to the label, and button() compares them too.
const QString asciiTitle =
    QStringLiteral("    Use ASCII equivalent where there is one (\u00E9 \u2192 e, \u201C \u2192 \")");
// Written with a single ampersand before eacute, the form button() has after folding a doubled
// one.
const QString entitiesTitle =
    QStringLiteral("Turn accented and other non-ASCII characters into entities (\u00E9 \u2192 &eacute;)");

// The width typed is 3, but 10 is what must be used for wrapping, stored, and shown when the sheet
// opens again. The 80 seen first is the default, so no width may be stored when the test begins.
TEST_F(OptionSheets, HardWrapRemembersItsWidthRaisedToTen) {
    TextDocument* doc = openText("aaa bbb ccc ddd eee fff");
    prompter.onOptions = [](OptionsSheet* sheet) {
        EXPECT_EQ(field(sheet, 0)->text(), "80");
        EXPECT_TRUE(button<QCheckBox>(sheet, "Re-flow paragraphs (join lines, then wrap)")->isChecked());
        field(sheet, 0)->setText("3");
        return true;
    };
    runCommand("hardWrap");
    EXPECT_EQ(prompter.optionSheets, std::vector<QString>{"Hard Wrap"});
    // The expected text comes from calling the transform directly with width 10 and re-flow on.
    // This checks which options the command passes on, not the wrapping itself.
    EXPECT_EQ(pageText(doc), fromU16(TextTransforms::hardWrap(u"aaa bbb ccc ddd eee fff", {10, true})));
    EXPECT_EQ(stored("HardWrap.width").toLongLong(), 10);
    EXPECT_EQ(stored("HardWrap.fill").toBool(), true);

    // The second run changes nothing in the sheet. It is there to show that the raised width comes
    // back, not the 3 that was typed.
    prompter.onOptions = [](OptionsSheet* sheet) {
        EXPECT_EQ(field(sheet, 0)->text(), "10");
        return true;
    };
    runCommand("hardWrap");
}

TEST_F(OptionSheets, CancelChangesNothingAndStoresNothing) {
    for (const char* command : {"hardWrap", "addRemoveLineNumbers", "processDuplicateLines", "zapGremlins",
                                "translateTextToHTML"}) {
        SCOPED_TRACE(command);
        // The text gives the commands something to work on: a repeated line, a control character
        // and an accented letter. A command that ignored the cancel would therefore be likely to
        // show in the page text.
        TextDocument* doc = openText("a\na\n\u0001 caf\u00E9\n");
        prompter.onOptions = [](OptionsSheet* sheet) {
            // Flipping the check boxes makes the sheet differ from what it opened with, so a
            // cancel that still saved the choices would leave keys for optionKeys() to find.
            for (QCheckBox* box : sheet->findChildren<QCheckBox*>()) box->setChecked(!box->isChecked());
            return false;
        };
        runCommand(command);
        EXPECT_EQ(pageText(doc), "a\na\n\u0001 caf\u00E9\n");
        EXPECT_FALSE(doc->textDirty);
        EXPECT_TRUE(optionKeys().isEmpty()) << optionKeys().join(", ").toStdString();
        controller->remove(doc, false);
    }
}

// What a sheet shows for a stored value: the stored one when readable, the
// default when absent or of the wrong kind.
TEST_F(OptionSheets, SheetsOpenOnStoredValuesOrDefaults) {
    // One row: the settings written before the command runs, and the check made on the sheet while
    // it is open. An empty stored list stands for first use.
    struct Case {
        const char* name;
        const char* command;
        std::vector<std::pair<const char*, QVariant>> stored;
        std::function<void(OptionsSheet*)> check;
    };
    const std::vector<Case> cases = {
        {"hard wrap, stored", "hardWrap", {{"HardWrap.width", 42}, {"HardWrap.fill", false}}, [](OptionsSheet* s) {
             EXPECT_EQ(field(s, 0)->text(), "42");
             EXPECT_FALSE(button<QCheckBox>(s, "Re-flow paragraphs (join lines, then wrap)")->isChecked());
         }},
        {"hard wrap, unreadable", "hardWrap", {{"HardWrap.width", "wide"}, {"HardWrap.fill", "maybe"}}, [](OptionsSheet* s) {
             // "wide" cannot be read as a number, so the field falls back to 80 rather than
             // showing 0 or the stored word.
             EXPECT_EQ(field(s, 0)->text(), "80");
             EXPECT_TRUE(button<QCheckBox>(s, "Re-flow paragraphs (join lines, then wrap)")->isChecked());
         }},
        {"line numbers, first use", "addRemoveLineNumbers", {}, [](OptionsSheet* s) {
             EXPECT_EQ(checkedRadio(s), "Add line numbers");
             EXPECT_EQ(field(s, 0)->text(), "1");
             EXPECT_EQ(field(s, 1)->text(), "1");
             EXPECT_TRUE(button<QCheckBox>(s, "Right-justify numbers")->isChecked());
             EXPECT_TRUE(button<QCheckBox>(s, "Add a space after each number")->isChecked());
         }},
        {"line numbers, stored", "addRemoveLineNumbers",
         {{"LineNumbers.start", -5}, {"LineNumbers.step", 3}, {"LineNumbers.justify", false}}, [](OptionsSheet* s) {
             // A negative start is shown as stored. Only the step has a lower bound among the
             // values tried in these tests: an entered -2 becomes 1, while a start of 0 stays 0.
             EXPECT_EQ(field(s, 0)->text(), "-5");
             EXPECT_EQ(field(s, 1)->text(), "3");
             EXPECT_FALSE(button<QCheckBox>(s, "Right-justify numbers")->isChecked());
         }},
        {"duplicates, first use", "processDuplicateLines", {}, [](OptionsSheet* s) {
             EXPECT_EQ(checkedRadio(s), "Leaving one (keep the first of each)");
             EXPECT_TRUE(button<QCheckBox>(s, "Case sensitive")->isChecked());
             EXPECT_FALSE(button<QCheckBox>(s, "Ignore leading white space")->isChecked());
             EXPECT_TRUE(button<QCheckBox>(s, "Delete duplicate lines")->isChecked());
             EXPECT_FALSE(button<QCheckBox>(s, "Duplicates to clipboard")->isChecked());
         }},
        {"duplicates, stored", "processDuplicateLines", {{"Duplicates.leaveOne", false}, {"Duplicates.dupsClip", true}, {"Duplicates.case", 7}},
         [](OptionsSheet* s) {
             // A false leaveOne selects the other radio button of the pair. The 7 stored for
             // Duplicates.case is not a boolean, so that box keeps its default, which is checked.
             EXPECT_EQ(checkedRadio(s), "Matching all (every copy counts)");
             EXPECT_TRUE(button<QCheckBox>(s, "Duplicates to clipboard")->isChecked());
             EXPECT_TRUE(button<QCheckBox>(s, "Case sensitive")->isChecked());
         }},
        {"gremlins, first use", "zapGremlins", {}, [](OptionsSheet* s) {
             EXPECT_EQ(checkedRadio(s), "Delete");
             EXPECT_FALSE(button<QCheckBox>(s, "Non-ASCII characters")->isChecked());
             EXPECT_TRUE(button<QCheckBox>(s, "Control characters")->isChecked());
             EXPECT_TRUE(button<QCheckBox>(s, "Null (ASCII 0) characters")->isChecked());
             EXPECT_TRUE(button<QCheckBox>(s, asciiTitle)->isChecked());
             EXPECT_EQ(field(s, 0)->text(), QStringLiteral("\u2022"));
         }},
        {"gremlins, stored code action", "zapGremlins", {{"Gremlins.action", "replaceWithCode"}, {"Gremlins.char", "##"}},
         [](OptionsSheet* s) {
             // The replacement text is shown even though the chosen action is the code one: the
             // field follows its own key, whichever radio button is checked.
             EXPECT_EQ(checkedRadio(s), QStringLiteral("Replace with code (\\0x\u2026)"));
             EXPECT_EQ(field(s, 0)->text(), "##");
         }},
        {"gremlins, unknown action", "zapGremlins", {{"Gremlins.action", "explode"}},
         [](OptionsSheet* s) { EXPECT_EQ(checkedRadio(s), "<none>"); }},
        {"text to HTML, first use", "translateTextToHTML", {}, [](OptionsSheet* s) {
             EXPECT_EQ(checkedRadio(s), QStringLiteral("Wrap paragraphs in <p> \u2026 </p>"));
             EXPECT_TRUE(button<QCheckBox>(s, entitiesTitle)->isChecked());
         }},
        {"text to HTML, stored br", "translateTextToHTML", {{"TextToHTML.breaks", "br"}, {"TextToHTML.entities", false}},
         [](OptionsSheet* s) {
             EXPECT_EQ(checkedRadio(s), "End each line with <br>");
             EXPECT_FALSE(button<QCheckBox>(s, entitiesTitle)->isChecked());
         }},
        {"text to HTML, unknown breaks", "translateTextToHTML", {{"TextToHTML.breaks", "none"}, {"TextToHTML.entities", "x"}},
         [](OptionsSheet* s) {
             // An unknown value for the breaks falls back to the paragraphs choice, whereas an
             // unknown gremlins action leaves its radio buttons all unchecked. The two sheets
             // differ here on purpose of these checks, so a shared fallback would break one of
             // them.
             EXPECT_EQ(checkedRadio(s), QStringLiteral("Wrap paragraphs in <p> \u2026 </p>"));
             EXPECT_TRUE(button<QCheckBox>(s, entitiesTitle)->isChecked());
         }},
    };
    // One document serves the whole table, because each sheet is cancelled and the text stays as
    // it is.
    openText("text");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSettings settings;
        // Wipes what the case before it stored. Without this, the first-use rows would open on
        // another row's values.
        settings.clear();
        for (const auto& [key, value] : c.stored) settings.setValue(QLatin1StringView(key), value);
        // Writes the values out before the command opens its sheet.
        settings.sync();
        // The expectations live inside the callback, so a command that never opened its sheet
        // would pass without checking anything. The flag turns that into a failure.
        bool shown = false;
        prompter.onOptions = [&](OptionsSheet* sheet) {
            shown = true;
            c.check(sheet);
            return false;
        };
        runCommand(c.command);
        EXPECT_TRUE(shown);
    }
}

// Covers both halves of the sheet: adding numbers stores its choices with the step corrected,
// while removing them stores nothing although the sheet is accepted.
TEST_F(OptionSheets, LineNumbersRaiseTheStepToOneAndRemoveWithoutStoring) {
    TextDocument* doc = openText("a\nb\nc");
    prompter.onOptions = [](OptionsSheet* sheet) {
        field(sheet, 0)->setText("0");
        field(sheet, 1)->setText("-2");
        button<QCheckBox>(sheet, "Right-justify numbers")->setChecked(false);
        return true;
    };
    runCommand("addRemoveLineNumbers");
    // The options are start 0 as typed, step 1 raised from -2, no justifying, and a space after
    // the number, which the sheet has checked by default.
    EXPECT_EQ(pageText(doc), fromU16(TextTransforms::addLineNumbers(u"a\nb\nc", {0, 1, false, true})));
    EXPECT_EQ(stored("LineNumbers.step").toLongLong(), 1);
    EXPECT_EQ(stored("LineNumbers.start").toLongLong(), 0);

    // Empties the settings after the first run, so a key found later can only come from the
    // removal.
    QSettings().clear();
    prompter.onOptions = [](OptionsSheet* sheet) {
        button<QRadioButton>(sheet, "Remove line numbers")->click();
        return true;
    };
    runCommand("addRemoveLineNumbers");
    EXPECT_EQ(pageText(doc), "a\nb\nc");
    EXPECT_TRUE(optionKeys().isEmpty());
    // Each command is one undo step: the first undo takes back the removal and the second the
    // numbering, which leads to the text as it was opened.
    undo();
    undo();
    EXPECT_EQ(pageText(doc), "a\nb\nc");
}

TEST_F(OptionSheets, DuplicatesGoWhereTheSheetSays) {
    // Keeping the first of each, the later b and a are the duplicates, so the copy reads b, a and
    // the document would keep b, a, c. Only c occurs once, so it alone is a unique line.
    const QString text = "b\na\nb\nc\na\n";
    struct Case {
        const char* name;
        std::vector<QString> on;  // checkboxes to turn on; all others off
        bool locked;
        QString document;        // the document afterwards
        QString clipboard;       // empty: untouched
        std::vector<QString> newDocuments;
    };
    const std::vector<Case> cases = {
        {"delete only", {"Delete duplicate lines"}, false, "b\na\nc\n", "", {}},
        {"clipboard only leaves the document", {"Duplicates to clipboard"}, false, text, "b\na\n", {}},
        {"new documents", {"Duplicates to new document", "Unique lines to new document"}, false, text, "",
         {"b\na\n", "c\n"}},
        {"locked: copies still made, no deletion",
         {"Delete duplicate lines", "Duplicates to clipboard"}, true, text, "b\na\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A known text on the clipboard shows whether the command wrote to it, which a row with an
        // empty clipboard value relies on.
        QGuiApplication::clipboard()->setText("before");
        TextDocument* doc = openText(text);
        doc->isLocked = c.locked;
        prompter.onOptions = [&](OptionsSheet* sheet) {
            // Sets the boxes one by one instead of relying on how the sheet opened, since an
            // accepted sheet leaves its choices stored for the next row. Case sensitive stays on
            // throughout, and the radio button is left on keeping the first.
            for (QCheckBox* box : sheet->findChildren<QCheckBox*>())
                box->setChecked(std::find(c.on.begin(), c.on.end(), box->text()) != c.on.end() ||
                                box->text() == u"Case sensitive");
            return true;
        };
        // Counted after openText, so the difference is just what the command itself opens.
        const qsizetype before = controller->documents().size();
        runCommand("processDuplicateLines");
        EXPECT_EQ(pageText(doc), c.document);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.clipboard.isEmpty() ? QStringLiteral("before") : c.clipboard);
        // Fatal on a mismatch, because the loop below indexes the list from before onwards and
        // would run past its end if documents were missing.
        ASSERT_EQ(controller->documents().size(), before + qsizetype(c.newDocuments.size()));
        // New documents are expected at the end of the list, with the duplicates ahead of the
        // unique lines when both are asked for.
        for (size_t i = 0; i < c.newDocuments.size(); ++i)
            EXPECT_EQ(pageText(controller->documents()[before + qsizetype(i)]), c.newDocuments[i]);
        while (controller->documents().size() > 0) controller->remove(controller->documents().last(), false);
    }
    // These see what the last row left. It is the locked one, so the choice to delete is stored
    // even though the deletion itself was not carried out.
    EXPECT_EQ(stored("Duplicates.dupsClip").toBool(), true);
    EXPECT_EQ(stored("Duplicates.delete").toBool(), true);
}

// The text has two different lines of plain ASCII, so neither command finds anything. Each must
// then give exactly one alert and leave the document and the document list alone.
TEST_F(OptionSheets, NothingFoundIsReportedAndChangesNothing) {
    struct Case {
        const char* command;
        const char* message;
    };
    for (const Case& c : {Case{"processDuplicateLines", "No duplicate lines found."},
                          Case{"zapGremlins", "No gremlins found."}}) {
        SCOPED_TRACE(c.command);
        // The alerts pile up in the prompter, and the check below wants exactly one for this
        // command.
        prompter.alerts.clear();
        TextDocument* doc = openText("one\ntwo\n");
        prompter.onOptions = [](OptionsSheet* sheet) {
            // Asks for the new documents as well. Both lines are unique, so a command that went on
            // after finding no duplicates would open one for them, and the count below would show
            // it.
            for (QCheckBox* box : sheet->findChildren<QCheckBox*>())
                if (box->text().contains("new document")) box->setChecked(true);
            return true;
        };
        const qsizetype before = controller->documents().size();
        runCommand(c.command);
        ASSERT_EQ(prompter.alerts.size(), 1u);
        EXPECT_EQ(prompter.alerts[0].message, c.message);
        EXPECT_FALSE(doc->textDirty);
        EXPECT_EQ(controller->documents().size(), before);
        controller->remove(doc, false);
    }
}

// The sheet opens with no action checked and is accepted like that. The command then deletes, and
// stores "delete" in place of the unknown word.
TEST_F(OptionSheets, ZapGremlinsWithAnUnknownStoredActionDeletes) {
    QSettings().setValue("Gremlins.action", "explode");
    TextDocument* doc = openText(QStringLiteral("a\u0001b\u0002c"));
    ASSERT_NE(doc, nullptr);
    prompter.onOptions = [](OptionsSheet*) { return true; };
    runCommand("zapGremlins");
    EXPECT_EQ(pageText(doc), "abc");
    EXPECT_EQ(stored("Gremlins.action").toString(), "delete");
    // The bullet from the field is stored too, although deleting makes no use of it.
    EXPECT_EQ(stored("Gremlins.char").toString(), QStringLiteral("\u2022"));

    // Replace with an empty character, stored exactly as typed.
    TextDocument* other = openText(QStringLiteral("x\u0001y"));
    prompter.onOptions = [](OptionsSheet* sheet) {
        button<QRadioButton>(sheet, "Replace with character:")->click();
        // Two characters are typed, and both go in for the one control character: x, U+0001, y
        // becomes x<>y.
        field(sheet, 0)->setText("<>");
        return true;
    };
    runCommand("zapGremlins");
    EXPECT_EQ(pageText(other), "x<>y");
    EXPECT_EQ(stored("Gremlins.action").toString(), "replaceWithCharacter");
    EXPECT_EQ(stored("Gremlins.char").toString(), "<>");
}

TEST_F(OptionSheets, TextToHTMLStoresItsChoicesAndConverts) {
    TextDocument* doc = openText(QStringLiteral("<a> & caf\u00E9"));
    prompter.onOptions = [](OptionsSheet* sheet) {
        button<QRadioButton>(sheet, "Leave line breaks alone")->click();
        button<QCheckBox>(sheet, entitiesTitle)->setChecked(false);
        return true;
    };
    runCommand("translateTextToHTML");
    // With entities off, the é stays as it is, but the angle brackets and the ampersand are still
    // escaped, as the text would otherwise be read as markup.
    EXPECT_EQ(pageText(doc), QStringLiteral("&lt;a&gt; &amp; caf\u00E9"));
    EXPECT_EQ(stored("TextToHTML.breaks").toString(), "keep");
    EXPECT_EQ(stored("TextToHTML.entities").toBool(), false);
    // Brings back the source text, which the second conversion starts from and its expected value
    // is computed from.
    undo();
    EXPECT_EQ(pageText(doc), QStringLiteral("<a> & caf\u00E9"));

    // Removes the choices just stored, so the sheet accepted unchanged gives the defaults:
    // entities on and paragraphs wrapped.
    QSettings().clear();
    prompter.onOptions = [](OptionsSheet*) { return true; };
    runCommand("translateTextToHTML");
    EXPECT_EQ(pageText(doc), fromU16(HTMLTools::textToHTML(u"<a> & caf\u00E9", {true, HTMLTools::TextToHTMLOptions::LineBreaks::paragraphs})));
    EXPECT_EQ(stored("TextToHTML.breaks").toString(), "paragraphs");
}

}  // namespace
}  // namespace qwed::test
