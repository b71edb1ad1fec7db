/*
 * Builds fixed light and dark palettes and switches the whole application between them and the
 * desktop's own. applyAppearance keeps a copy of the palette in force at its first call, then
 * installs the one chosen; that copy lives for the whole run and is what the system choice goes
 * back to. isDarkAppearance judges by the palette now installed, not by the setting, so it also
 * answers for a dark desktop under the system choice.
 */
#include "settings/Appearance.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <optional>

namespace qwed {

namespace {

// Empty until applyAppearance first runs. Being a local static, it is created on first use and not
// during static initialisation.
std::optional<QPalette>& systemPalette() {
    static std::optional<QPalette> palette;
    return palette;
}

QPalette lightPalette() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(246, 245, 244));
    p.setColor(QPalette::WindowText, QColor(30, 30, 30));
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, QColor(241, 240, 238));
    p.setColor(QPalette::ToolTipBase, QColor(255, 255, 225));
    p.setColor(QPalette::ToolTipText, QColor(30, 30, 30));
    p.setColor(QPalette::PlaceholderText, QColor(120, 120, 120));
    p.setColor(QPalette::Text, QColor(30, 30, 30));
    p.setColor(QPalette::Button, QColor(240, 239, 238));
    p.setColor(QPalette::ButtonText, QColor(30, 30, 30));
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Highlight, QColor(53, 132, 228));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(26, 95, 180));
    p.setColor(QPalette::Mid, QColor(190, 190, 190));
    // The calls above name no colour group and so set a role for all groups at once. The Disabled
    // colours have to come after them, or they would be overwritten.
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(150, 150, 150));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(150, 150, 150));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(150, 150, 150));
    return p;
}

QPalette darkPalette() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(48, 48, 48));
    p.setColor(QPalette::WindowText, QColor(235, 235, 235));
    p.setColor(QPalette::Base, QColor(30, 30, 30));
    p.setColor(QPalette::AlternateBase, QColor(40, 40, 40));
    p.setColor(QPalette::ToolTipBase, QColor(60, 60, 60));
    p.setColor(QPalette::ToolTipText, QColor(235, 235, 235));
    p.setColor(QPalette::PlaceholderText, QColor(140, 140, 140));
    p.setColor(QPalette::Text, QColor(235, 235, 235));
    p.setColor(QPalette::Button, QColor(58, 58, 58));
    p.setColor(QPalette::ButtonText, QColor(235, 235, 235));
    p.setColor(QPalette::BrightText, QColor(255, 100, 100));
    p.setColor(QPalette::Highlight, QColor(53, 132, 228));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(120, 174, 237));
    p.setColor(QPalette::Mid, QColor(90, 90, 90));
    p.setColor(QPalette::Dark, QColor(35, 35, 35));
    p.setColor(QPalette::Light, QColor(75, 75, 75));
    p.setColor(QPalette::Midlight, QColor(62, 62, 62));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(120, 120, 120));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(120, 120, 120));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(120, 120, 120));
    return p;
}

}  // namespace

void applyAppearance(Appearance appearance) {
    // Must run before any setPalette here: afterwards palette() would return one of our own
    // palettes and the desktop's would be lost. Later calls find the copy filled and leave it
    // alone.
    if (!systemPalette()) systemPalette() = QApplication::palette();
    switch (appearance) {
        case Appearance::system: QApplication::setPalette(*systemPalette()); break;
        case Appearance::light: QApplication::setPalette(lightPalette()); break;
        case Appearance::dark: QApplication::setPalette(darkPalette()); break;
    }
}

bool isDarkAppearance() {
    // Lightness runs from 0 to 255. The dark palette's window colour gives 48 and the light one's
    // 245, so both lie far from the limit of 128.
    return QApplication::palette().color(QPalette::Window).lightness() < 128;
}

}  // namespace qwed
