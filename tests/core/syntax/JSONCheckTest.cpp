/*
 * Checks the JSON checker against a folder of conformance files and against a table of inputs with
 * the exact position and message expected. The checker reports one issue at most, so each test
 * first settles how many there are and only then looks at the first. The remaining tests tie the
 * position in the message to the fields of the issue, and nest arrays and objects millions deep.
 */
#include "common/Unicode.h"
#include "syntax/SyntaxCheck.h"

#include <gtest/gtest.h>

#include "support/CaseNames.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

using namespace qwed;

namespace {

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Every case of the conformance folder: y_ valid, n_ invalid, i_ either.
TEST(SyntaxCheck, JSONConformanceSuite) {
    const std::filesystem::path folder = std::filesystem::path(QWED_TEST_DATA) / "json-suite";
    int valid = 0, invalid = 0, accepted = 0, rejected = 0;
    // The iterator throws when the folder does not exist, so missing test data fails the test.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".json") continue;
        const auto issues = SyntaxCheck::checkJSON(utf8ToUtf16(readFile(entry.path())));
        // Stops the whole test, not just this file, since the checker is expected to give up at
        // the first fault.
        ASSERT_LE(issues.size(), 1u) << name;
        if (name.starts_with("y_")) {
            ++valid;
            EXPECT_TRUE(issues.empty()) << name << ": " << (issues.empty() ? "" : utf16ToUtf8(issues[0].message));
        } else if (name.starts_with("n_")) {
            ++invalid;
            EXPECT_EQ(issues.size(), 1u) << name << " was accepted";
        } else {
            (issues.empty() ? accepted : rejected) += 1;
            // Either outcome is allowed here, so it is printed rather than asserted.
            std::cout << "  " << name << ": " << (issues.empty() ? "accepted" : utf16ToUtf8(issues[0].message))
                      << "\n";
        }
    }
    // Lower bounds catch a folder that is empty or half copied, and still let new cases be added
    // without touching the test.
    EXPECT_GE(valid, 40);
    EXPECT_GE(invalid, 60);
    std::cout << "  JSON suite: " << valid << " valid, " << invalid << " invalid, implementation-defined "
              << accepted << " accepted / " << rejected << " rejected\n";
}

struct Case {
    std::u16string input;
    std::int64_t line;  // 0: no issue expected
    std::int64_t column;
    const char* message;
};

class CheckJSONCases : public ::testing::TestWithParam<Case> {};

TEST_P(CheckJSONCases, Result) {
    const auto& c = GetParam();
    const auto issues = SyntaxCheck::checkJSON(c.input);
    if (c.line == 0) {
        EXPECT_TRUE(issues.empty()) << utf16ToUtf8(c.input);
        return;
    }
    // Must be an assertion, because the lines below index the first issue.
    ASSERT_EQ(issues.size(), 1u) << utf16ToUtf8(c.input);
    EXPECT_EQ(issues[0].line, c.line);
    EXPECT_EQ(issues[0].column, c.column);
    EXPECT_EQ(issues[0].severity, CheckIssue::Severity::error);
    EXPECT_EQ(utf16ToUtf8(issues[0].message), c.message);
}

// Columns count UTF-16 units from 1: in ["😀", x] the emoji takes columns 3 and 4, which puts the x
// at 8. An unterminated string is reported at its opening quote, and a text that ends too soon one
// past its last unit, so the nine units of {"a":[1,2 give column 10. U+00A0 passes in a text that
// is otherwise blank but is an error after a value. The input with U+0000 needs an explicit
// length, or the string would end before it.
INSTANTIATE_TEST_SUITE_P(
    SyntaxCheck, CheckJSONCases,
    ::testing::Values(
        Case{u"", 0, 0, ""},
        Case{u" \n\t\u00A0\u2028 ", 0, 0, ""},
        Case{u"42", 0, 0, ""},
        Case{u"\"x\"", 0, 0, ""},
        Case{u"[\"\xD800\"]", 0, 0, ""},  // an unpaired surrogate reads as U+FFFD
        Case{u"{\"a\":1,}", 1, 8, "Unexpected character '}', expected a string key around line 1, column 8."},
        Case{u"{\n  \"a\": [1, 2,\n  ]\n}", 3, 3, "Unexpected character ']', expected a value around line 3, column 3."},
        Case{u"[1] [2]", 1, 5,
             "Unexpected character '[', expected the end of the text after the value around line 1, column 5."},
        Case{u"\U0001F600 x", 1, 1, "Unexpected character U+1F600, expected a value around line 1, column 1."},
        Case{u"[\"\U0001F600\", x]", 1, 8, "Unexpected character 'x', expected a value around line 1, column 8."},
        Case{u"[\n\"abc", 2, 1, "Unterminated string around line 2, column 1."},
        Case{u"[\"a\nb\"]", 1, 4, "Unescaped control character U+000A in a string around line 1, column 4."},
        Case{u"{\"a\" 1}", 1, 6, "Unexpected character '1', expected ':' after an object key around line 1, column 6."},
        Case{u"[01]", 1, 2, "Invalid number: leading zeros are not allowed around line 1, column 2."},
        Case{u"{\"a\":[1,2", 1, 10, "Unexpected end of text, expected ',' or ']' around line 1, column 10."},
        Case{u"[\"\\q\"]", 1, 3, "Invalid escape sequence in a string around line 1, column 3."},
        Case{u"nul", 1, 4, "Unexpected end of text in a literal around line 1, column 4."},
        Case{std::u16string(u"2\0", 2), 1, 2,
             "Unexpected character U+0000, expected the end of the text after the value around line 1, column 2."},
        Case{u"[1]\u00A0", 1, 4,
             "Unexpected character U+00A0, expected the end of the text after the value around line 1, column 4."}), QWED_CASE_NAMES(input));

TEST(SyntaxCheck, CheckJSONMessageCarriesItsPosition) {
    // Whatever the message says about line and column matches the issue.
    const auto issues = SyntaxCheck::checkJSON(u"{\n\n   \"k\": tru }");
    ASSERT_EQ(issues.size(), 1u);
    const std::string message = utf16ToUtf8(issues[0].message);
    // The expected words are built from the issue's own fields, so this holds whatever column the
    // checker chooses; only the line is fixed below.
    EXPECT_NE(message.find("line " + std::to_string(issues[0].line) + ", column " + std::to_string(issues[0].column)),
              std::string::npos)
        << message;
    EXPECT_EQ(issues[0].line, 3);
}

TEST(SyntaxCheck, CheckJSONDeepNestingDoesNotOverflow) {
    // A checker that called itself once per level would run out of stack long before this depth.
    const size_t depth = 5'000'000;
    std::u16string deep(depth, u'[');
    deep.append(depth, u']');
    EXPECT_TRUE(SyntaxCheck::checkJSON(deep).empty());

    std::u16string objects;
    for (int k = 0; k < 1'000'000; ++k) objects += u"{\"a\":";
    const auto unclosed = SyntaxCheck::checkJSON(objects + u"1");
    ASSERT_EQ(unclosed.size(), 1u);
    // Each opening is five units, so the text is 5,000,000 units plus the "1". Its end, one past
    // the last unit, is column 5,000,002, which is the size of the openings plus 2.
    EXPECT_EQ(unclosed[0].column, static_cast<std::int64_t>(objects.size()) + 2);

    // Only the last bracket, the partner of the very first, is now of the wrong kind, so the fault
    // shows only if the outermost level is still known after all the others have closed.
    deep.back() = u'}';
    EXPECT_EQ(SyntaxCheck::checkJSON(deep).size(), 1u);
}

}  // namespace
