// The sound half of the DOS program on its machine, as one composition: the
// emulated PC with its OPL3, the FM driver, the timer service, the DOS
// files and console, the song, the sequencer, the user's settings and
// playback control, built once in the order they depend on each other and
// wired together. Everything that plays a song stands on one: the player
// (with the screen half composed on top, program/deck.h), every render
// (engine/song_player.h), the C library and the web page. Tests build a
// fresh one.
//
// Each part is a plain member that owns its state; the parts reach each
// other by reference within the Engine and hold nothing of the host's. The
// checkpoints of the song that plays (engine/checkpoint_trail.h), which
// whatever runs the machine takes as it goes and a seek restores, are kept
// here too, so that the player, the renders and the library seek alike.
//
// At construction the program is as after its start-up: no song, the song
// state reset, the user's settings at 100 percent. Where a song's start
// draws the player screen's frame is a hook of playback control, which
// draws nothing until a screen sets it.
#pragma once

#include <ostream>

#include "engine/checkpoint_trail.h"
#include "engine/fm/opl_access.h"
#include "engine/fm/voices.h"
#include "engine/playback/playback_control.h"
#include "engine/playback/sequencer.h"
#include "engine/playback/timer_service.h"
#include "engine/song/song.h"
#include "platform/dos/dos_console.h"
#include "platform/dos/dos_files.h"
#include "platform/opl3/opl3.h"
#include "platform/pc/machine.h"

namespace fmdeck {

struct Engine {
    // The console (the loader's complaint) goes to `consoleOut`.
    explicit Engine(std::ostream& consoleOut);
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The song stands still: its tick rate is 0, so the sequencer is never
    // called and no pass ends.
    bool songStandsStill() const;
    // The share of `passes` passes played once the song has ended
    // `songEnds` times: whole passes, and the song's ticks into the one that
    // plays (none for a song of length 0). Not limited to 1.
    double passesPlayed(int songEnds, int passes) const;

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
    CheckpointTrail checkpoints{*this};
};

}  // namespace fmdeck
