#pragma once
// What the two desktop services do once the editor has their request:
// "Open in Quillwen Text Editor" opens the files it was given, "New Quillwen
// Document with Selection" makes an untitled document of the selected text.
// Each answers its error text for an empty request ("No file was given.",
// "No text was selected.") and does nothing else then; the caller shows it.
#include <QList>
#include <QString>
#include <QUrl>

namespace qwed {

class AppDelegate;

class ServiceProvider {
public:
    ServiceProvider() = delete;
    // Local files only, in the order given.
    static QString openFilesService(AppDelegate* app, const QList<QUrl>& urls);
    // Shows the error as a notice when there is no text.
    static QString newDocumentService(AppDelegate* app, const QString& text);
    // The primary selection, else the clipboard (either may be empty).
    static QString selectedText();
};

}  // namespace qwed
