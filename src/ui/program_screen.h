// The screen half of the DOS program, composed on an engine: the text video
// layer over the machine's VGA, the drawing primitives, the key reader, the
// file browser over the DOS directory services, and the player screen over
// the engine's song, sequencer and settings, whose frame playback control
// draws at (6, 8) each time a song starts while this lives. The program and
// the page put one on their engine (program/deck.h); a tool may put one on
// a render's engine to look at the screen of a song that plays offline.
//
// Foreground only. The engine must outlive it.
#pragma once

#include "engine/engine.h"
#include "platform/dos/dos_directory.h"
#include "ui/file_browser.h"
#include "ui/keys.h"
#include "ui/player_screen.h"
#include "ui/text_video.h"
#include "ui/ui_primitives.h"

namespace fmdeck {

struct ProgramScreen {
    explicit ProgramScreen(Engine& under);
    ~ProgramScreen();  // a song's start draws nothing again
    ProgramScreen(const ProgramScreen&) = delete;
    ProgramScreen& operator=(const ProgramScreen&) = delete;

    Engine& engine;
    TextVideo video{engine.machine.bus, engine.machine.screen.memory,
                    engine.machine.screen.bios_video};
    UiPrimitives ui{video};
    KeyReader keys{engine.machine.screen.keyboard};
    DosDirectory directory;
    FileBrowser browser{video, ui, keys, directory};
    PlayerScreen playerScreen{video, ui, engine.song, engine.sequencer, engine.settings};
};

}  // namespace fmdeck
