#include "syntax/SyntaxCheck.h"

#include "common/Unicode.h"

#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/SAX2.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace qwed::SyntaxCheck {

namespace {

// One error the parser reported; later ones are consequences of it.
struct FirstError {
    bool found = false;
    std::int64_t line = 0;
    std::int64_t column = 0;
    std::string message;
};

// The parser's own limits on depth, text and attribute size are lifted so
// that large well-formed documents pass, and with them goes its own guard
// against entity expansion. This takes that guard's place: every entity
// reference is charged the size of the text it stands for once fully
// expanded, whether or not the parser actually expands it, and once the
// charges pass the budget the document is refused and every later reference
// resolves to an empty stand-in, so the rest of the parse stays linear.
class ExpansionGuard {
public:
    ExpansionGuard(xmlParserCtxtPtr context, size_t documentBytes)
        : context_(context),
          // Ten times the document, and never less than some tens of
          // megabytes, so that shared boilerplate in a small file is fine.
          budget_(std::max<std::uint64_t>(std::uint64_t{10} * documentBytes, std::uint64_t{32} << 20)) {
        for (auto* standIn : {&generalStandIn_, &parameterStandIn_}) {
            standIn->type = XML_ENTITY_DECL;
            standIn->content = emptyContent_;
            standIn->length = 0;
            // Marked as already checked, so the parser never parses it as
            // new entity content.
            standIn->checked = 2;
        }
        generalStandIn_.etype = XML_INTERNAL_GENERAL_ENTITY;
        parameterStandIn_.etype = XML_INTERNAL_PARAMETER_ENTITY;
    }

    // The parser stores an entity's raw text on whatever it looks up after
    // declaring it, stand-ins included.
    ~ExpansionGuard() {
        for (auto* standIn : {&generalStandIn_, &parameterStandIn_}) {
            if (standIn->orig) xmlFree(standIn->orig);
            if (standIn->children) xmlFreeNodeList(standIn->children);
        }
    }
    ExpansionGuard(const ExpansionGuard&) = delete;
    ExpansionGuard& operator=(const ExpansionGuard&) = delete;

    bool exceeded() const { return exceeded_; }

    // The entity the parser may use for a reference to `entity` (null when
    // the name is undeclared).
    xmlEntityPtr admit(xmlEntityPtr entity, const xmlChar* name) {
        if (!entity || entity->etype == XML_INTERNAL_PREDEFINED_ENTITY) return entity;
        if (!exceeded_) {
            if (nested(entity)) return entity;
            charged_ = saturatingAdd(charged_, expandedSize(entity));
            if (charged_ <= budget_) return entity;
            exceeded_ = true;
            line_ = xmlSAX2GetLineNumber(context_);
            column_ = xmlSAX2GetColumnNumber(context_);
            offender_ = reinterpret_cast<const char*>(name);
        }
        // Not null: the parser would then look the name up again itself.
        xmlEntity& standIn = isParameter(entity) ? parameterStandIn_ : generalStandIn_;
        standIn.name = name;
        return &standIn;
    }

    void report(FirstError& first) const {
        first.found = true;
        first.line = line_;
        first.column = column_;
        first.message = "Entity '" + offender_ + "' expands to far more text than the document holds";
    }

private:
    std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) const {
        return std::min(a + b, budget_ + 1);  // both are at most budget_ + 1
    }

    // A reference met while the parser works through another entity's text
    // is already paid for: that entity was charged with its full expansion.
    bool nested(xmlEntityPtr entity) const {
        return isParameter(entity) ? context_->inputNr > 1 : context_->depth > 0;
    }

    static bool isParameter(xmlEntityPtr entity) {
        return entity->etype == XML_INTERNAL_PARAMETER_ENTITY || entity->etype == XML_EXTERNAL_PARAMETER_ENTITY;
    }

    struct Measure {
        std::uint64_t size;
        // False when the text refers to an entity not declared yet: a later
        // declaration may make it grow.
        bool final;
    };

    std::uint64_t expandedSize(xmlEntityPtr entity) { return measure(entity, 0).size; }

    // The length of an entity's text with every reference inside it replaced
    // by the referenced text, or kept when that is shorter (so a size is never
    // less than the text measured to find it). Only references of the
    // entity's own kind expand when it is used: "&x;" in a general entity,
    // "%x;" in a parameter entity (whose general references are bypassed, and
    // charged when they are used). Declarations never change once made, so a
    // final size is kept; one that still depends on an undeclared name is
    // measured again at each use, which costs no more than the size charged.
    // A reference back to an entity still being measured is a loop, which
    // the parser refuses itself.
    Measure measure(xmlEntityPtr entity, int depth) {
        if (entity->etype == XML_INTERNAL_PREDEFINED_ENTITY) return {1, true};
        if (!entity->content) return {0, true};  // external: never read
        if (const auto known = sizes_.find(entity); known != sizes_.end()) return {known->second, true};
        if (measuring_.contains(entity)) return {0, true};
        // A chain of entities deeper than the parser would ever follow is an
        // attack in itself, and measuring it must not exhaust the stack.
        if (depth > maxDepth) return {budget_ + 1, true};
        measuring_.insert(entity);

        const xmlChar marker = isParameter(entity) ? '%' : '&';
        const xmlChar* text = entity->content;
        const size_t length =
            entity->length > 0 ? static_cast<size_t>(entity->length) : static_cast<size_t>(xmlStrlen(text));
        Measure result{0, true};
        size_t i = 0;
        while (i < length && result.size <= budget_) {
            const bool reference = text[i] == marker && i + 1 < length && text[i + 1] != '#';
            const size_t end = reference ? nameEnd(text, i + 1, length) : i;
            if (!reference || end == i + 1 || end >= length || text[end] != ';') {
                result.size = saturatingAdd(result.size, 1);
                ++i;
                continue;
            }
            const std::string name(reinterpret_cast<const char*>(text) + i + 1, end - i - 1);
            const auto* key = reinterpret_cast<const xmlChar*>(name.c_str());
            xmlEntityPtr inner = marker == '&' ? xmlGetDocEntity(context_->myDoc, key)
                                 : context_->myDoc ? xmlGetParameterEntity(context_->myDoc, key)
                                                   : nullptr;
            const Measure part = inner ? measure(inner, depth + 1) : Measure{end + 1 - i, false};
            result.size = saturatingAdd(result.size, std::max<std::uint64_t>(part.size, end + 1 - i));
            result.final = result.final && part.final;
            i = end + 1;
        }
        measuring_.erase(entity);
        // Past the budget is final too: declarations only ever add.
        if (result.final || result.size > budget_) sizes_[entity] = result.size;
        return result;
    }

    // Entity names are never split by these; anything else (including
    // multi-byte UTF-8) may be part of one, which is all measuring needs.
    static size_t nameEnd(const xmlChar* text, size_t i, size_t length) {
        while (i < length) {
            const xmlChar c = text[i];
            if (c == ';' || c == '&' || c == '%' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '<' ||
                c == '>' || c == '"' || c == '\'')
                break;
            ++i;
        }
        return i;
    }

    static constexpr int maxDepth = 1024;

    xmlParserCtxtPtr context_;
    std::uint64_t budget_;
    std::uint64_t charged_ = 0;
    bool exceeded_ = false;
    std::int64_t line_ = 0;
    std::int64_t column_ = 0;
    std::string offender_;
    std::unordered_map<xmlEntityPtr, std::uint64_t> sizes_;
    std::unordered_set<xmlEntityPtr> measuring_;
    xmlChar emptyContent_[1] = {0};
    xmlEntity generalStandIn_{};
    xmlEntity parameterStandIn_{};
};

struct CheckState {
    // The parser stops at its first fatal error, so that is where the
    // document is broken; an earlier complaint it went on from (an xml:id
    // that is no name, an entity an unread external DTD may declare) does not
    // make the document ill-formed and would point at the wrong place. The
    // first such complaint is kept only for a parse that fails without a
    // fatal error.
    FirstError fatal;
    FirstError first;
    ExpansionGuard* guard = nullptr;
};

CheckState* stateOf(void* userData) {
    auto* context = static_cast<xmlParserCtxtPtr>(userData);
    return context ? static_cast<CheckState*>(context->_private) : nullptr;
}

xmlEntityPtr guardedEntity(void* userData, const xmlChar* name) {
    CheckState* state = stateOf(userData);
    xmlEntityPtr entity = xmlSAX2GetEntity(userData, name);
    return state && state->guard ? state->guard->admit(entity, name) : entity;
}

xmlEntityPtr guardedParameterEntity(void* userData, const xmlChar* name) {
    CheckState* state = stateOf(userData);
    xmlEntityPtr entity = xmlSAX2GetParameterEntity(userData, name);
    return state && state->guard ? state->guard->admit(entity, name) : entity;
}

template <typename ErrorPointer>
void collectError(void* userData, ErrorPointer error) {
    CheckState* state = stateOf(userData);
    if (!state || !error) return;
    // Warnings and namespace complaints do not make a document ill-formed.
    if (error->level < XML_ERR_ERROR || error->domain == XML_FROM_NAMESPACE) return;
    FirstError* first = error->level == XML_ERR_FATAL ? &state->fatal : &state->first;
    if (first->found) return;
    first->found = true;
    first->line = error->line;
    first->column = error->int2;
    first->message = error->message ? error->message : "";
    // The parser's limits suggest one of its own options; that advice means
    // nothing to someone editing the document.
    const auto advice = first->message.find(" use XML_PARSE_HUGE option");
    if (advice != std::string::npos) first->message.erase(advice);
    while (!first->message.empty() && (first->message.back() == '\n' || first->message.back() == ' ' ||
                                       first->message.back() == ','))
        first->message.pop_back();
}

struct ContextDeleter {
    void operator()(xmlParserCtxtPtr context) const { xmlFreeParserCtxt(context); }
};

struct DocDeleter {
    void operator()(xmlDocPtr doc) const { xmlFreeDoc(doc); }
};

CheckIssue issue(std::int64_t line, std::int64_t column, const std::string& message) {
    return CheckIssue{std::max<std::int64_t>(line, 1), std::max<std::int64_t>(column, 1),
                      CheckIssue::Severity::error, utf8ToUtf16(message)};
}

}  // namespace

std::vector<CheckIssue> checkXML(std::u16string_view text) {
    static std::once_flag initialized;
    std::call_once(initialized, [] { xmlInitParser(); });

    const std::string bytes = utf16ToUtf8(text);
    if (bytes.size() > static_cast<size_t>(INT_MAX)) return {issue(1, 1, "The document is too large to check")};

    std::unique_ptr<xmlParserCtxt, ContextDeleter> context(xmlNewParserCtxt());
    if (!context) return {issue(1, 1, "The XML isn't well-formed")};
    ExpansionGuard guard(context.get(), bytes.size());
    CheckState state;
    state.guard = &guard;
    context->_private = &state;
    // Errors go to this context's own handler, never to global state.
    xmlStructuredErrorFunc handler = collectError;
    context->sax->serror = handler;
    context->sax->getEntity = guardedEntity;
    context->sax->getParameterEntity = guardedParameterEntity;

    // The safe form: no network, no external DTD or entity loading, no entity
    // substitution; the text is UTF-8 whatever its declaration says. The
    // parser's size and depth limits are lifted (well-formed documents of any
    // size pass); entity expansion is bounded by the guard instead.
    const int options =
        XML_PARSE_NONET | XML_PARSE_IGNORE_ENC | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE;
    std::unique_ptr<xmlDoc, DocDeleter> doc(xmlCtxtReadMemory(context.get(), bytes.data(),
                                                              static_cast<int>(bytes.size()), nullptr, "UTF-8",
                                                              options));
    // A refused expansion comes first: after it the parser saw only stand-ins,
    // and what it reported (or did not) says nothing about the document.
    if (guard.exceeded()) {
        FirstError refused;
        guard.report(refused);
        return {issue(refused.line, refused.column, refused.message)};
    }
    if (doc && context->wellFormed) return {};

    if (state.fatal.found) return {issue(state.fatal.line, state.fatal.column, state.fatal.message)};
    if (state.first.found) return {issue(state.first.line, state.first.column, state.first.message)};
    return {issue(xmlSAX2GetLineNumber(context.get()), xmlSAX2GetColumnNumber(context.get()),
                  "The XML isn't well-formed")};
}

}  // namespace qwed::SyntaxCheck
