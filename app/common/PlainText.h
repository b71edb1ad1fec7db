#pragma once
// Text that comes from a file, a path, a tool or the user is shown as plain
// text everywhere. Qt guesses rich text from a leading tag in labels, message
// boxes and tooltips, and its rich-text engine loads whatever an <img> names
// (a FIFO freezes the GUI thread, /dev/zero eats the memory) and turns <a>
// into links; these helpers keep it from guessing.
#include <QString>

class QLabel;
class QWidget;

namespace qwed {

// A tooltip Qt shows character for character (line breaks kept).
QString plainToolTip(const QString& text);

// The same text with the characters that would change how a name reads shown
// as visible marks: line breaks, tabs and other controls as their control
// pictures, bidirectional overrides, embeddings and isolates as "<U+202E>".
// For names and paths in the sidebar, titles and messages; never for a
// document's text.
QString visibleText(const QString& text);

// Sets `label` to show its text as plain text, and returns it.
QLabel* plainLabel(QLabel* label);

// Every label below `widget` (and `widget` itself when it is one) shown as
// plain text: for dialogs Qt builds itself.
void makeLabelsPlain(QWidget* widget);

}  // namespace qwed
