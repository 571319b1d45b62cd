// A screen that shows what the text layer can draw: both box styles (one of
// them two columns wide), a pop-up with its drop shadow, every glyph of the
// font, every colour pair and the 16 palette colours with their names. The
// screentest tool shows it; a test compares its picture with a golden PNG.
#pragma once

#include "ui/keys.h"
#include "ui/ui_primitives.h"

namespace fmdeck {

void drawTestScreen(TextVideo& video, UiPrimitives& ui);
// The status line at the bottom: the last key code read.
void drawTestScreenStatus(TextVideo& video, UiPrimitives& ui, KeyCode lastKey, int keysRead);

}  // namespace fmdeck
