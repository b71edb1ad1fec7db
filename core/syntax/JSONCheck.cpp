/*
 * Checks whether a UTF-16 text is strict JSON and turns the first fault into one issue with its
 * line and column. checkJSON lets blank text pass, then hands the rest to a validator that walks
 * the text once with a three-state loop. One index moves through the loop and the token scanners,
 * which advance it past what they accept. The first failure stores an offset and a message and
 * ends the walk, and checkJSON then counts newlines up to that offset to place the issue.
 */
#include "syntax/SyntaxCheck.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <cstdio>
#include <vector>

namespace qwed::SyntaxCheck {

namespace {

// A strict JSON grammar check (RFC 8259, any value at the top level) that
// runs straight over the UTF-16 text in one pass. Nesting is tracked on an
// explicit stack, so no depth of arrays or objects can exhaust the call stack.
// Text that cannot be UTF-8 (an unpaired surrogate) counts as U+FFFD, which
// is allowed inside strings.
class JSONValidator {
public:
    explicit JSONValidator(std::u16string_view text) : s_(text), n_(text.size()) {}

    // True when the text is one valid JSON value; otherwise errorOffset()
    // and errorMessage() tell where and what the fault is.
    bool validate() {
        size_t i = 0;
        // Offsets still count the mark, so a fault on the first line has it included in its
        // column. A text of the mark alone ends here with no value and is an error.
        if (n_ > 0 && s_[0] == 0xFEFF) i = 1;  // a byte order mark may be ignored
        i = skipSpace(i);
        // The value and key states expect the index to be past whitespace already, so each step
        // that enters them skips it first; afterValue skips its own.
        enum class State { value, afterValue, key };
        State state = State::value;
        while (true) {
            switch (state) {
            case State::value: {
                if (i >= n_) return fail(i, "Unexpected end of text, expected a value");
                const char16_t c = s_[i];
                if (c == u'{' || c == u'[') {
                    stack_.push_back(static_cast<char>(c));
                    i = skipSpace(i + 1);
                    const char16_t closer = c == u'{' ? u'}' : u']';
                    // Only here, right after the opener, may a container close without a value.
                    // After a comma the loop goes back to key or value, so "[1,]" fails at the
                    // bracket and {"a":1,} at the brace.
                    if (i < n_ && s_[i] == closer) {
                        stack_.pop_back();
                        // A closed container is itself a finished value of whatever encloses it,
                        // hence afterValue.
                        state = State::afterValue;
                        ++i;
                    } else {
                        state = c == u'{' ? State::key : State::value;
                    }
                    continue;
                }
                if (c == u'"') {
                    if (!string(i)) return false;
                } else if (c == u'-' || (c >= u'0' && c <= u'9')) {
                    if (!numberAt(i)) return false;
                } else if (c == u't') {
                    if (!literal(i, u"true")) return false;
                } else if (c == u'f') {
                    if (!literal(i, u"false")) return false;
                } else if (c == u'n') {
                    if (!literal(i, u"null")) return false;
                } else {
                    return unexpected(i, "expected a value");
                }
                state = State::afterValue;
                continue;
            }
            case State::key: {
                if (i >= n_) return fail(i, "Unexpected end of text, expected a string key");
                if (s_[i] != u'"') return unexpected(i, "expected a string key");
                // Key, colon and the space around them are handled in one step, so no separate
                // state is needed for the colon.
                if (!string(i)) return false;
                i = skipSpace(i);
                if (i >= n_) return fail(i, "Unexpected end of text, expected ':'");
                if (s_[i] != u':') return unexpected(i, "expected ':' after an object key");
                i = skipSpace(i + 1);
                state = State::value;
                continue;
            }
            case State::afterValue: {
                i = skipSpace(i);
                // With no container open the top-level value is complete, and only whitespace may
                // follow it.
                if (stack_.empty()) {
                    if (i < n_) return unexpected(i, "expected the end of the text after the value");
                    return true;
                }
                const bool inObject = stack_.back() == '{';
                if (i >= n_)
                    return fail(i, inObject ? "Unexpected end of text, expected ',' or '}'"
                                            : "Unexpected end of text, expected ',' or ']'");
                const char16_t c = s_[i];
                if (c == u',') {
                    i = skipSpace(i + 1);
                    state = inObject ? State::key : State::value;
                } else if (c == (inObject ? u'}' : u']')) {
                    // The state stays afterValue, so the next turn looks at the enclosing
                    // container, or at the end of the text once the stack is empty.
                    stack_.pop_back();
                    ++i;
                } else {
                    return unexpected(i, inObject ? "expected ',' or '}'" : "expected ',' or ']'");
                }
                continue;
            }
            }
        }
    }

    size_t errorOffset() const { return errorOffset_; }
    const std::string& errorMessage() const { return errorMessage_; }

private:
    static bool isSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

    size_t skipSpace(size_t i) const {
        while (i < n_ && isSpace(s_[i])) ++i;
        return i;
    }

    // Returns false so that callers can record the fault and leave in one statement.
    bool fail(size_t offset, std::string message) {
        errorOffset_ = offset;
        errorMessage_ = std::move(message);
        return false;
    }

    // "Unexpected character 'x', expected ..." naming the character at i.
    bool unexpected(size_t i, const char* expected) {
        // Needs i < n_, which callers check before they get here.
        std::string shown;
        UChar32 c = s_[i];
        if (U16_IS_LEAD(c) && i + 1 < n_ && U16_IS_TRAIL(s_[i + 1])) c = U16_GET_SUPPLEMENTARY(c, s_[i + 1]);
        // Visible ASCII is quoted as it is; a space, a control or anything beyond ASCII is shown
        // by code point, so the message stays pure ASCII. The pair D83D DE00 gives U+1F600.
        if (c >= 0x21 && c < 0x7F) {
            shown = std::string("'") + static_cast<char>(c) + "'";
        } else {
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(c));
            shown = buffer;
        }
        return fail(i, "Unexpected character " + shown + ", " + expected);
    }

    bool literal(size_t& i, std::u16string_view word) {
        // Comparing unit by unit puts the fault on the first wrong character: "trux" is reported
        // at the x. What follows the word is left to afterValue, which rejects the x of "truex".
        for (size_t k = 0; k < word.size(); ++k) {
            if (i + k >= n_) return fail(i + k, "Unexpected end of text in a literal");
            if (s_[i + k] != word[k]) return unexpected(i + k, "expected true, false or null");
        }
        i += word.size();
        return true;
    }

    static bool isHex(char16_t c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    }

    // Starts at the opening quote; ends just after the closing one.
    bool string(size_t& i) {
        const size_t start = i;
        ++i;
        while (true) {
            // The plain run: everything except quote, backslash and controls.
            while (i < n_) {
                const char16_t c = s_[i];
                if (c == u'"' || c == u'\\' || c < 0x20) break;
                ++i;
            }
            // Reported at the opening quote, since the end of the text says little about which
            // string was left open.
            if (i >= n_) return fail(start, "Unterminated string");
            const char16_t c = s_[i];
            if (c == u'"') {
                ++i;
                return true;
            }
            if (c < 0x20) {
                char buffer[64];
                std::snprintf(buffer, sizeof buffer, "Unescaped control character U+%04X in a string",
                              static_cast<unsigned>(c));
                return fail(i, buffer);
            }
            // A backslash.
            if (i + 1 >= n_) return fail(start, "Unterminated string");
            const char16_t e = s_[i + 1];
            switch (e) {
            case u'"': case u'\\': case u'/': case u'b': case u'f': case u'n': case u'r': case u't':
                // Stepping over both units keeps an escaped quote from ending the string.
                i += 2;
                break;
            case u'u':
                for (size_t k = 2; k < 6; ++k)
                    if (i + k >= n_ || !isHex(s_[i + k])) return fail(i, "Invalid \\u escape in a string");
                i += 6;
                break;
            default: return fail(i, "Invalid escape sequence in a string");
            }
        }
    }

    bool numberAt(size_t& i) {
        // Faults in a number point at its first character, not at the place where scanning
        // stopped.
        const size_t start = i;
        auto digit = [&](size_t at) { return at < n_ && s_[at] >= u'0' && s_[at] <= u'9'; };
        if (s_[i] == u'-') ++i;
        if (!digit(i)) return fail(start, "Invalid number: a digit must follow '-'");
        if (s_[i] == u'0') {
            ++i;
            // A zero must stand alone before the fraction or exponent: "0.5" passes, "-01"
            // doesn't.
            if (digit(i)) return fail(start, "Invalid number: leading zeros are not allowed");
        } else {
            while (digit(i)) ++i;
        }
        if (i < n_ && s_[i] == u'.') {
            ++i;
            if (!digit(i)) return fail(start, "Invalid number: a digit must follow '.'");
            while (digit(i)) ++i;
        }
        if (i < n_ && (s_[i] == u'e' || s_[i] == u'E')) {
            ++i;
            if (i < n_ && (s_[i] == u'+' || s_[i] == u'-')) ++i;
            if (!digit(i)) return fail(start, "Invalid number: the exponent has no digits");
            while (digit(i)) ++i;
        }
        // Only the form is checked, never the magnitude, so 1e999 passes.
        return true;
    }

    // A view, not a copy: the text must outlive the validator.
    std::u16string_view s_;
    size_t n_;
    // Holds '{' or '[' for each open container, innermost last. validate() doesn't clear it, so
    // each validator serves one call.
    std::vector<char> stack_;
    size_t errorOffset_ = 0;
    std::string errorMessage_;
};

bool isBlank(std::u16string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        UChar32 c = text[i];
        if (U16_IS_LEAD(text[i]) && i + 1 < text.size() && U16_IS_TRAIL(text[i + 1])) {
            c = U16_GET_SUPPLEMENTARY(text[i], text[i + 1]);
            ++i;
        }
        // Unicode white space is wider than the four characters isSpace accepts: a lone no-break
        // space counts as blank, yet beside a value it is a fault.
        if (!u_isUWhiteSpace(c)) return false;
    }
    return true;
}

}  // namespace

std::vector<CheckIssue> checkJSON(std::u16string_view text) {
    if (isBlank(text)) return {};
    JSONValidator validator(text);
    if (validator.validate()) return {};

    // Line and column of the fault, in UTF-16 units from the line's start.
    const size_t offset = validator.errorOffset();
    std::int64_t line = 1;
    size_t lineStart = 0;
    for (size_t k = 0; k < offset; ++k) {
        if (text[k] == u'\n') {
            ++line;
            lineStart = k + 1;
        }
    }
    // The offset may equal the text's length, which gives the column just past the last character.
    // A fault at offset 8 on a line starting at 2 is column 7.
    const std::int64_t column = static_cast<std::int64_t>(offset - lineStart) + 1;
    const std::string message = validator.errorMessage() + " around line " + std::to_string(line) +
                                ", column " + std::to_string(column) + ".";
    // Widening byte by byte is correct only while messages are ASCII.
    return {CheckIssue{line, column, CheckIssue::Severity::error, std::u16string(message.begin(), message.end())}};
}

}  // namespace qwed::SyntaxCheck
