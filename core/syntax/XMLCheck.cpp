#include "syntax/SyntaxCheck.h"

#include "common/Unicode.h"

#include <libxml/parser.h>
#include <libxml/SAX2.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <climits>
#include <memory>
#include <mutex>

namespace qwed::SyntaxCheck {

namespace {

// The first well-formedness error the parser reports; later ones are
// consequences of it.
struct FirstError {
    bool found = false;
    std::int64_t line = 0;
    std::int64_t column = 0;
    std::string message;
};

template <typename ErrorPointer>
void collectError(void* userData, ErrorPointer error) {
    auto* context = static_cast<xmlParserCtxtPtr>(userData);
    if (!context || !error || !context->_private) return;
    auto* first = static_cast<FirstError*>(context->_private);
    // Warnings and namespace complaints do not make a document ill-formed.
    if (first->found || error->level < XML_ERR_ERROR || error->domain == XML_FROM_NAMESPACE) return;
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
    FirstError first;
    context->_private = &first;
    // Errors go to this context's own handler, never to global state.
    xmlStructuredErrorFunc handler = collectError;
    context->sax->serror = handler;

    // The safe form: no network, no external DTD or entity loading, no entity
    // substitution; the text is UTF-8 whatever its declaration says. Built-in
    // parser limits (depth, text size, entity amplification) stay on.
    const int options = XML_PARSE_NONET | XML_PARSE_IGNORE_ENC | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    std::unique_ptr<xmlDoc, DocDeleter> doc(xmlCtxtReadMemory(context.get(), bytes.data(),
                                                              static_cast<int>(bytes.size()), nullptr, "UTF-8",
                                                              options));
    if (doc && context->wellFormed) return {};

    if (first.found) return {issue(first.line, first.column, first.message)};
    return {issue(xmlSAX2GetLineNumber(context.get()), xmlSAX2GetColumnNumber(context.get()),
                  "The XML isn't well-formed")};
}

}  // namespace qwed::SyntaxCheck
