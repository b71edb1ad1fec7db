#pragma once
// The "Editor" page: font, size, tab width, the Tab key, appearance and
// reopening at launch. Every control changes the main window's live
// EditorSettings at once (saved and applied to every open document).
#include "settingswindow/SettingsPage.h"

#include <QStringList>

class QButtonGroup;
class QCheckBox;
class QComboBox;

namespace qwed {

class MainWindowController;

class EditorSettingsPage : public SettingsPageController {
    Q_OBJECT
public:
    explicit EditorSettingsPage(MainWindowController* mainWindow, QWidget* parent = nullptr);

    void build() override;
    void refresh() override;
    // Any control changed: the new record replaces the live one.
    void changed();

    // Monospaced font families, computed once per run, in ascending order,
    // each once under its own name (without the foundry the font database
    // adds when two foundries make a family of the same name).
    static const QStringList& monospacedFamilies();
    // "DejaVu Sans Mono [PfEd]" → "DejaVu Sans Mono".
    static QString familyName(const QString& databaseFamily);
    static constexpr const char* systemFontTitle = "System (Monospace)";

    QComboBox* font = nullptr;
    QComboBox* size = nullptr;
    QComboBox* tabWidth = nullptr;
    QCheckBox* spaces = nullptr;
    QButtonGroup* appearance = nullptr;
    QCheckBox* reopen = nullptr;

private:
    MainWindowController* mainWindow_;
};

}  // namespace qwed
