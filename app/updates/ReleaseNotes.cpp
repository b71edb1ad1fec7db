/*
 * Rebuilds release notes as a small subset of HTML for display. fromBody chooses by content type
 * between fromPlainText, which escapes the whole text, and sanitize, which walks the tokens from
 * HTMLTools and writes fresh markup for what it recognises. Two pieces of state run through that
 * walk: a count of open dropped elements and a stack saying which open anchors were written. A tag
 * is written from its name alone, apart from an anchor's checked href, so a source attribute
 * reaches the output by no other way.
 */
#include "updates/ReleaseNotes.h"

#include "documents/TextDocument.h"
#include "html/HTMLTools.h"

#include <QRegularExpression>
#include <QSet>
#include <string>
#include <vector>

namespace qwed::ReleaseNotes {

namespace {

// The view shares the string's own UTF-16 buffer without copying it, so the string must outlive
// the view and stay unchanged meanwhile.
std::u16string_view view(const QString& text) {
    return {reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())};
}

// Formatting that cannot reach anything outside the text.
const QSet<QString>& keptElements() {
    // A tag in neither this list nor the others is lost but its text stays: a font element around
    // "Hi" leaves just "Hi".
    static const QSet<QString> names{
        QStringLiteral("p"),    QStringLiteral("div"),  QStringLiteral("span"),       QStringLiteral("ul"),
        QStringLiteral("ol"),   QStringLiteral("li"),   QStringLiteral("dl"),         QStringLiteral("dt"),
        QStringLiteral("dd"),   QStringLiteral("b"),    QStringLiteral("strong"),     QStringLiteral("i"),
        QStringLiteral("em"),   QStringLiteral("u"),    QStringLiteral("code"),       QStringLiteral("tt"),
        QStringLiteral("pre"),  QStringLiteral("kbd"),  QStringLiteral("blockquote"), QStringLiteral("sub"),
        QStringLiteral("sup"),  QStringLiteral("small"), QStringLiteral("h1"),        QStringLiteral("h2"),
        QStringLiteral("h3"),   QStringLiteral("h4"),   QStringLiteral("h5"),         QStringLiteral("h6"),
        QStringLiteral("table"), QStringLiteral("tr"),  QStringLiteral("td"),         QStringLiteral("th"),
        QStringLiteral("thead"), QStringLiteral("tbody")};
    return names;
}
const QSet<QString>& emptyElements() {
    // These have no end tag, so one tag is written for both the open and the self-closing form.
    static const QSet<QString> names{QStringLiteral("br"), QStringLiteral("hr")};
    return names;
}
// Left out together with everything inside them.
const QSet<QString>& droppedElements() {
    // An entry here must have an end tag. Listing img, for example, would raise the skip count
    // with nothing to lower it, and the rest of the notes would vanish.
    static const QSet<QString> names{
        QStringLiteral("script"),   QStringLiteral("style"),    QStringLiteral("head"),    QStringLiteral("title"),
        QStringLiteral("template"), QStringLiteral("iframe"),   QStringLiteral("frameset"), QStringLiteral("object"),
        QStringLiteral("applet"),   QStringLiteral("noscript"), QStringLiteral("noembed"), QStringLiteral("noframes"),
        QStringLiteral("textarea"), QStringLiteral("select"),   QStringLiteral("svg"),     QStringLiteral("math"),
        QStringLiteral("xmp")};
    return names;
}

// The https address an anchor's href names, or none.
QUrl httpsTarget(const QString& attributes) {
    // One group for each way of quoting the value. The space or start required before the name
    // keeps data-href from matching.
    static const QRegularExpression href(
        QStringLiteral("(?:^|\\s)href\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s\"'>]+))"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = href.match(attributes);
    if (!match.hasMatch()) return {};
    QString raw;
    for (int group = 1; group <= 3 && raw.isEmpty(); ++group) raw = match.captured(group);
    // Entities are decoded before the address is judged, so the test sees the address a browser
    // would. Strict mode refuses a malformed address instead of repairing it.
    const QUrl url(fromU16(HTMLTools::decodeEntities(view(raw))).trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"https" || url.host().isEmpty()) return {};
    return url;
}

}  // namespace

QString sanitize(const QString& html) {
    QString out;
    int skipping = 0;                 // open dropped elements
    std::vector<bool> anchors;        // per open <a>: whether it was kept
    for (const HTMLTools::Token& token : HTMLTools::tokenize(view(html))) {
        using Kind = HTMLTools::Token::Kind;
        const QString name = fromU16(token.name);
        // Tested before the skip check so that nested dropped elements are counted. A style inside
        // an svg takes the count 1, 2, 1, 0, and text after the svg is shown again. A stray end
        // tag at 0 changes nothing.
        if (droppedElements().contains(name)) {
            if (token.kind == Kind::open) ++skipping;
            else if (token.kind == Kind::close && skipping > 0) --skipping;
            continue;
        }
        if (skipping > 0) continue;
        switch (token.kind) {
            case Kind::text:
                // Decoding first avoids escaping twice: &lt; becomes a bare sign and then &lt;
                // again, not &amp;lt;.
                out += fromU16(HTMLTools::decodeEntities(token.text)).toHtmlEscaped();
                break;
            case Kind::open:
            case Kind::selfClosing:
                if (name == u"a") {
                    const QUrl target = httpsTarget(fromU16(token.attributes));
                    const bool kept = !target.isEmpty();
                    if (kept)
                        out += QStringLiteral("<a href=\"%1\">")
                                   .arg(QString::fromUtf8(target.toEncoded()).toHtmlEscaped());
                    // A refused anchor is pushed too, so that its end tag pairs with it and not
                    // with an outer link that was kept.
                    if (token.kind == Kind::open) anchors.push_back(kept);
                    else if (kept) out += QStringLiteral("</a>");
                } else if (emptyElements().contains(name)) {
                    out += u'<' + name + u'>';
                } else if (keptElements().contains(name) && token.kind == Kind::open) {
                    out += u'<' + name + u'>';
                }
                break;
            case Kind::close:
                if (name == u"a") {
                    if (!anchors.empty()) {
                        if (anchors.back()) out += QStringLiteral("</a>");
                        anchors.pop_back();
                    }
                } else if (keptElements().contains(name)) {
                    out += QStringLiteral("</") + name + u'>';
                }
                break;
            default:  // comments, doctypes, processing instructions, a tag left open
                break;
        }
    }
    // Links the source left open are closed here, so they do not run on into whatever follows the
    // notes.
    for (bool kept : anchors)
        if (kept) out += QStringLiteral("</a>");
    return out;
}

// Must not go through sanitize afterwards: that would drop the style attribute and with it the
// line breaks.
QString fromPlainText(const QString& text) {
    return QStringLiteral("<p style=\"white-space: pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

QString fromBody(const QByteArray& body, const QString& contentType) {
    const QString text = QString::fromUtf8(body);
    // Only the start is compared, so a charset after the type does no harm. A missing type falls
    // through to sanitize.
    if (contentType.trimmed().startsWith(QLatin1String("text/plain"), Qt::CaseInsensitive)) return fromPlainText(text);
    return sanitize(text);
}

QString unavailable(const QUrl& url) {
    // The readable form is for the text, the encoded one for the href. Both go into a single arg()
    // call below, since chained calls could take a %1F inside the address for a place marker.
    const QString address = url.toString().toHtmlEscaped();
    QString line = QStringLiteral("<p>The release notes could not be loaded. ");
    if (url.scheme() == u"https")
        line += QStringLiteral("Read them at <a href=\"%1\">%2</a>.")
                    .arg(QString::fromUtf8(url.toEncoded()).toHtmlEscaped(), address);
    else
        line += QStringLiteral("They are at %1.").arg(address);
    return line + QStringLiteral("</p>");
}

}  // namespace qwed::ReleaseNotes
