// The whole program as one composition: the emulated machine with its chip,
// the FM driver, the timer service, the song, the sequencer and playback
// control, built once in the order they depend on each other and wired
// together, and the screen side: the video layer, the drawing primitives, the
// key reader, the file browser and the player screen, whose frame playback
// control draws at (6, 8) each time a song starts. The shell owns one Deck
// for the run; a render drives it offline without a screen. Tests build a
// fresh one.
//
// At construction the program is as after its start-up: no song, the song
// state reset, the user's settings at 100 percent.
#pragma once

#include <ostream>

#include "engine/fm/opl_access.h"
#include "engine/fm/voices.h"
#include "engine/playback/playback_control.h"
#include "engine/playback/sequencer.h"
#include "engine/playback/timer_service.h"
#include "engine/song/song.h"
#include "platform/dos/dos_console.h"
#include "platform/dos/dos_directory.h"
#include "platform/dos/dos_files.h"
#include "platform/opl3/opl3.h"
#include "platform/pc/machine.h"
#include "ui/file_browser.h"
#include "ui/keys.h"
#include "ui/player_screen.h"
#include "ui/text_video.h"
#include "ui/ui_primitives.h"

namespace fmdeck {

struct Deck {
    // The console (the loader's complaint) goes to `consoleOut`.
    explicit Deck(std::ostream& consoleOut);
    Deck(const Deck&) = delete;
    Deck& operator=(const Deck&) = delete;

    Opl3 chip;
    Machine machine{chip};
    OplAccess opl{machine.bus};
    FmVoices voices{opl};
    TimerService timer{machine.bus, machine.cpu};
    DosFiles dos;
    DosConsole console;
    Song song;
    PlayerSettings settings;
    Sequencer sequencer{song, voices, timer, settings};
    PlaybackControl control{song, dos,    console, sequencer,   settings,
                            opl,  voices, timer,   machine.lock};
    TextVideo video{machine.bus, machine.screen.memory, machine.screen.bios_video};
    UiPrimitives ui{video};
    KeyReader keys{machine.screen.keyboard};
    DosDirectory directory;
    FileBrowser browser{video, ui, keys, directory};
    PlayerScreen playerScreen{video, ui, song, sequencer, settings};
};

}  // namespace fmdeck
