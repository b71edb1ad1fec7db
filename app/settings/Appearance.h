#pragma once
#include "settings/EditorSettings.h"

namespace qwed {

// Light and dark palettes for the whole application; `system` goes back to
// the palette the desktop gave at start-up.
void applyAppearance(Appearance appearance);
// True when the application currently shows dark colours.
bool isDarkAppearance();

}  // namespace qwed
