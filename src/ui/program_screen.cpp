#include "ui/program_screen.h"

namespace fmdeck {

ProgramScreen::ProgramScreen(Engine& under) : engine(under) {
    // Without a ShadowScreen (none allocated yet) the frame draws nothing.
    engine.control.setFrameDrawing(playerScreen.frameDrawingRoutine());
}

ProgramScreen::~ProgramScreen() {
    engine.control.clearFrameDrawing();
}

}  // namespace fmdeck
