/*
 * Checks the structure of an HTML text: unclosed and stray tags, repeated ids, images without alt
 * text and a missing doctype. Each token goes to handle, which maintains a stack of open elements.
 * A start tag first pops the elements it implicitly ends and is then pushed; an end tag pops down
 * to its partner and reports the elements in between that needed an end tag of their own. What
 * remains on the stack after the last token is reported the same way, and the issues are then
 * sorted by position. The name tables decide which elements are never pushed, which may stay
 * unclosed and which end others.
 */
#include "syntax/SyntaxCheck.h"

#include "html/HTMLTools.h"
#include "html/TokenScanner.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace qwed {

std::string_view rawValue(CheckIssue::Severity severity) {
    return severity == CheckIssue::Severity::warning ? "warning" : "error";
}

// The inverse of rawValue. The comparison is exact, so other spellings or letter cases give
// nullopt.
std::optional<CheckIssue::Severity> severityFromRawValue(std::string_view raw) {
    if (raw == "error") return CheckIssue::Severity::error;
    if (raw == "warning") return CheckIssue::Severity::warning;
    return std::nullopt;
}

namespace SyntaxCheck {

// These elements have no content: handleOpen never pushes them and handleClose ignores their end
// tags. Lookups here and in the other tables are exact, so entries must be spelled in lower case
// just as token names arrive.
const std::unordered_set<std::u16string>& voidElements() {
    static const std::unordered_set<std::u16string> set{
        u"area", u"base", u"br", u"col", u"embed", u"hr", u"img",
        u"input", u"link", u"meta", u"param", u"source", u"track", u"wbr"};
    return set;
}

// Membership only silences the "never closed" reports. These elements are still pushed, counted
// and popped like the others.
const std::unordered_set<std::u16string>& optionalEnd() {
    static const std::unordered_set<std::u16string> set{
        u"html", u"head", u"body", u"p", u"li", u"dt", u"dd", u"td", u"th", u"tr",
        u"thead", u"tbody", u"tfoot", u"option", u"optgroup", u"colgroup", u"caption",
        u"rb", u"rt", u"rp"};
    return set;
}

// A start tag in this set ends an open p, but only when that p is the innermost open element.
const std::unordered_set<std::u16string>& closesParagraph() {
    static const std::unordered_set<std::u16string> set{
        u"address", u"article", u"aside", u"blockquote", u"details", u"div", u"dl",
        u"fieldset", u"figcaption", u"figure", u"footer", u"form", u"h1", u"h2",
        u"h3", u"h4", u"h5", u"h6", u"header", u"hr", u"main", u"nav",
        u"ol", u"p", u"pre", u"section", u"table", u"ul"};
    return set;
}

// Maps a start tag to the open elements it ends. handleOpen pops while the innermost element is in
// the set, so a new tr after table, tr, td removes td and then tr, and stops at table. That stop
// keeps the rows of an outer table open while a nested one is read.
const std::unordered_map<std::u16string, std::unordered_set<std::u16string>>& siblingCloses() {
    static const std::unordered_map<std::u16string, std::unordered_set<std::u16string>> map{
        {u"li", {u"li"}},
        {u"dt", {u"dt", u"dd"}},
        {u"dd", {u"dt", u"dd"}},
        {u"td", {u"td", u"th"}},
        {u"th", {u"td", u"th"}},
        {u"tr", {u"tr", u"td", u"th"}},
        {u"option", {u"option"}},
        {u"optgroup", {u"optgroup", u"option"}},
        {u"tbody", {u"thead", u"tbody", u"tr", u"td", u"th"}},
        {u"tfoot", {u"thead", u"tbody", u"tr", u"td", u"th"}},
    };
    return map;
}

namespace {

using HTMLTools::detail::TokenView;
using Kind = HTMLTools::Token::Kind;

// Attribute finders. The patterns are immutable once compiled and shared by
// all threads; each use makes its own matcher.
constexpr char16_t idPatternText[] =
    u"(?i)(?:^|\\s)id\\s*(?:=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s\"'>]+)))?(?=\\s|$|/)";
// Same shape as the id expression: groups 1 to 3 hold a double-quoted, single-quoted or bare
// value, and none takes part when the attribute stands alone. The leading start-or-space test
// keeps data-alt from matching.
constexpr char16_t altPatternText[] =
    u"(?i)(?:^|\\s)alt\\s*(?:=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s\"'>]+)))?(?=\\s|$|/)";

// Ownership of the released pattern passes to the static in idPattern or altPattern, which is
// never freed, so the pointer stays valid for every thread. Null means the expression did not
// compile.
const icu::RegexPattern* compile(const char16_t* text) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::unique_ptr<icu::RegexPattern> pattern(
        icu::RegexPattern::compile(icu::UnicodeString(text), 0, parseError, status));
    if (U_FAILURE(status)) return nullptr;
    return pattern.release();
}

const icu::RegexPattern* idPattern() {
    static const icu::RegexPattern* pattern = compile(idPatternText);
    return pattern;
}

const icu::RegexPattern* altPattern() {
    static const icu::RegexPattern* pattern = compile(altPatternText);
    return pattern;
}

// Pure-ASCII attribute text can only match when it holds the attribute name
// in some letter case; anything else goes to the expression.
bool mayHoldAttribute(std::u16string_view attributes, std::u16string_view lowerName) {
    if (attributes.size() < lowerName.size()) return false;
    // A hit anywhere is enough, because this is only a filter: "width=5" passes for "id" and is
    // then turned down by the expression. It may let too much through but must not drop a real
    // match.
    for (size_t i = 0; i + lowerName.size() <= attributes.size(); ++i) {
        bool same = true;
        for (size_t k = 0; k < lowerName.size(); ++k) {
            char16_t c = attributes[i + k];
            if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
            if (c != lowerName[k]) {
                same = false;
                break;
            }
        }
        if (same) return true;
    }
    // Case-insensitive matching in ICU follows Unicode, so text with non-ASCII characters is left
    // to the expression.
    return std::any_of(attributes.begin(), attributes.end(), [](char16_t c) { return c >= 0x80; });
}

// An attribute without a value is found with value empty, so test found, not the value.
struct AttributeMatch {
    bool found = false;
    std::u16string value;
};

AttributeMatch findAttribute(const icu::RegexPattern* pattern, std::u16string_view attributes) {
    AttributeMatch result;
    if (!pattern) return result;
    const icu::UnicodeString input(false, attributes.data(), static_cast<int32_t>(attributes.size()));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
    if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status)) return result;
    result.found = true;
    for (int32_t group = 1; group <= 3; ++group) {
        const int32_t start = matcher->start(group, status);
        if (U_FAILURE(status)) return result;
        // ICU gives -1 for a group that took no part in the match. Offsets are UTF-16 units and
        // index attributes directly: in "class=a id='x1'" group 1 is skipped, and group 2 runs
        // from 12 to 14, giving "x1".
        if (start < 0) continue;
        const int32_t end = matcher->end(group, status);
        result.value.assign(attributes.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
        break;
    }
    return result;
}

// Widens byte by byte, which is right only for ASCII, such as the digits and sign from
// std::to_string.
std::u16string toU16(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::u16string number(std::int64_t value) { return toU16(std::to_string(value)); }

// Serves one text once: the constructor and run must get the same text, because lineStarts_ is
// used to place every token offset, and run moves the issues out at the end.
class HTMLChecker {
public:
    explicit HTMLChecker(std::u16string_view text) : lineStarts_(TextSearch::lineStartOffsets(text)) {}

    std::vector<CheckIssue> run(std::u16string_view text) {
        HTMLTools::detail::scanTokens(text, [this](const TokenView& token) { handle(token); });

        // Reported at the start tag, since there is no end tag to point to.
        for (const auto& element : stack_)
            if (!optionalEnd().count(element.name))
                add(element.offset, CheckIssue::Severity::error, u"<" + element.name + u"> is never closed");
        // Requires an html start tag, so fragments are not asked for a doctype.
        if (sawHTML_ && !sawDoctype_)
            issues_.push_back({1, 1, CheckIssue::Severity::warning, u"No <!DOCTYPE html> declaration"});

        // Unclosed elements are added last though their tags may stand early in the text, hence
        // the sort. Being stable, it keeps issues at the same position in the order they were
        // found.
        std::stable_sort(issues_.begin(), issues_.end(), [](const CheckIssue& a, const CheckIssue& b) {
            return a.line != b.line ? a.line < b.line : a.column < b.column;
        });
        return std::move(issues_);
    }

private:
    // The offset is that of the start tag, in UTF-16 units from the start of the text.
    struct OpenElement {
        std::u16string name;
        std::int64_t offset;
    };

    std::int64_t lineOf(std::int64_t offset) const {
        return static_cast<std::int64_t>(TextSearch::lineIndex(offset, lineStarts_)) + 1;
    }

    void add(std::int64_t offset, CheckIssue::Severity severity, std::u16string message) {
        const size_t index = TextSearch::lineIndex(offset, lineStarts_);
        issues_.push_back({static_cast<std::int64_t>(index) + 1, offset - lineStarts_[index] + 1, severity,
                           std::move(message)});
    }

    // push and pop are the only places that change stack_ and openCount_, which keeps each count
    // equal to the number of stack entries with that name.
    void push(const std::u16string& name, std::int64_t offset) {
        stack_.push_back({name, offset});
        ++openCount_[name];
    }

    // The stack must not be empty. An entry is erased when it reaches zero, because handleClose
    // takes the mere presence of a name to mean that such an element is open.
    void pop() {
        auto count = openCount_.find(stack_.back().name);
        if (--count->second == 0) openCount_.erase(count);
        stack_.pop_back();
    }

    void handle(const TokenView& token) {
        switch (token.kind) {
        case Kind::text:
        case Kind::comment:
        case Kind::processing: return;
        case Kind::doctype: sawDoctype_ = true; return;
        // Only the attributes matter here: a self-closing tag is not pushed and ends no open
        // element.
        case Kind::selfClosing: checkAttributes(std::u16string(token.name), token); return;
        case Kind::unterminated:
            add(token.offset, CheckIssue::Severity::error,
                token.text == u"comment" ? u"Comment is never closed (missing -->)"
                                         : u"Tag is never closed (missing >)");
            return;
        case Kind::open: handleOpen(token); return;
        case Kind::close: handleClose(token); return;
        }
    }

    void handleOpen(const TokenView& token) {
        const std::u16string name(token.name);
        if (name == u"html") sawHTML_ = true;
        // Comes before the return for void elements, or img would never get its alt check.
        checkAttributes(name, token);
        // Also before that return: hr is both void and in closesParagraph, so it must end the p
        // without being pushed itself.
        if (closesParagraph().count(name) && !stack_.empty() && stack_.back().name == u"p") pop();
        if (const auto closes = siblingCloses().find(name); closes != siblingCloses().end())
            while (!stack_.empty() && closes->second.count(stack_.back().name)) pop();
        if (voidElements().count(name)) return;
        push(name, token.offset);
    }

    void handleClose(const TokenView& token) {
        const std::u16string name(token.name);
        if (voidElements().count(name)) return;
        // The count of open elements per name keeps a stray end tag from
        // scanning the whole stack, so deep documents stay linear.
        if (!openCount_.count(name)) {
            add(token.offset, CheckIssue::Severity::error,
                u"Unexpected </" + name + u"> \u2014 no open <" + name + u">");
            return;
        }
        // The count check above guarantees that the name is on the stack, so the loop stops before
        // the stack runs empty. For <div><span></div> it reports span at the end tag and pops it,
        // and the last pop removes div. For <ul><li></ul> the li goes silently.
        while (stack_.back().name != name) {
            const OpenElement& element = stack_.back();
            if (!optionalEnd().count(element.name))
                add(token.offset, CheckIssue::Severity::error,
                    u"</" + name + u"> closes <" + element.name + u"> (line " + number(lineOf(element.offset)) +
                        u") that was never closed");
            pop();
        }
        pop();
    }

    void checkAttributes(const std::u16string& name, const TokenView& token) {
        const std::u16string_view attributes = token.attributes;
        if (mayHoldAttribute(attributes, u"id") && idPattern()) {
            const AttributeMatch id = findAttribute(idPattern(), attributes);
            if (id.found) {
                const auto seen = seenIDs_.find(id.value);
                if (seen != seenIDs_.end()) {
                    add(token.offset, CheckIssue::Severity::warning,
                        u"Duplicate id \"" + id.value + u"\" (first used on line " + number(seen->second) + u")");
                } else {
                    // Only the first use is stored, so a third use of an id still names the line
                    // of the first.
                    seenIDs_.emplace(id.value, lineOf(token.offset));
                }
            }
        }
        if (name == u"img") {
            const bool hasAlt = mayHoldAttribute(attributes, u"alt") && findAttribute(altPattern(), attributes).found;
            if (!hasAlt) add(token.offset, CheckIssue::Severity::warning, u"<img> has no alt text");
        }
    }

    std::vector<std::int64_t> lineStarts_;
    std::vector<OpenElement> stack_;
    std::unordered_map<std::u16string, std::size_t> openCount_;
    // Id value, compared exactly, to the line (from 1) of the tag that first used it.
    std::unordered_map<std::u16string, std::int64_t> seenIDs_;
    bool sawHTML_ = false;
    bool sawDoctype_ = false;
    std::vector<CheckIssue> issues_;
};

}  // namespace

// A new checker for each call, so open elements and ids seen in one text do not carry over to the
// next.
std::vector<CheckIssue> checkHTML(std::u16string_view text) {
    return HTMLChecker(text).run(text);
}

}  // namespace SyntaxCheck
}  // namespace qwed
