#include "shell/deck.h"

namespace fmdeck {

Deck::Deck(std::ostream& consoleOut) : console(consoleOut) {
    // A render allocates no ShadowScreen, so there the frame draws nothing.
    control.setFrameDrawing(playerScreen.frameDrawingRoutine());
    control.resetSongState();
}

}  // namespace fmdeck
