#include "ui/program_screen.h"

namespace fmdeck {

ProgramScreen::ProgramScreen(Engine& engine) : engine(engine) {
    // Without a ShadowScreen (none allocated yet) the frame draws nothing.
    engine.control.setFrameDrawing(playerScreen.frameDrawingRoutine());
}

ProgramScreen::~ProgramScreen() {
    engine.control.clearFrameDrawing();
}

}  // namespace fmdeck
