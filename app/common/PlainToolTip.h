#pragma once
// A tool tip that shows its text as written: Qt takes a tool tip that looks
// like markup for rich text, and names of files and folders may look so.
#include <QString>

namespace qwed {

inline QString plainToolTip(const QString& text) {
    if (text.isEmpty()) return {};
    return QStringLiteral("<p style=\"white-space: pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

}  // namespace qwed
