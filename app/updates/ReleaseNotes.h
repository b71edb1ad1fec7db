#pragma once
// Release notes come from the update server, so they are treated as
// untrusted: what the dialog shows is rebuilt from them with a few formatting
// elements only, no attributes but https link targets, and every text
// escaped. Scripts, styles, images, frames and forms are left out with
// whatever they contain, so showing the notes loads nothing and runs nothing.
#include <QByteArray>
#include <QString>
#include <QUrl>

namespace qwed::ReleaseNotes {

// Safe HTML from any HTML.
QString sanitize(const QString& html);
// Plain text as HTML that keeps its lines.
QString fromPlainText(const QString& text);
// A fetched body, by its content type: plain text stays text, anything else
// is read as HTML and sanitized.
QString fromBody(const QByteArray& body, const QString& contentType);
// When the notes could not be fetched: where to read them (a link only for
// an https address).
QString unavailable(const QUrl& url);

}  // namespace qwed::ReleaseNotes
