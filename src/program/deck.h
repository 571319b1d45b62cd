// The whole DOS program as one composition: an engine (the machine, the
// chip, the driver, the timer service, the song, the sequencer and playback
// control) with the screen half on top of it (the video layer, the keys,
// the file browser and the player screen). The player on the host owns one
// Deck for the run, the page one for each start of the program; the main
// program runs on it. Tests build a fresh one.
//
// At construction the program is as after its start-up: no song, the song
// state reset, the user's settings at 100 percent.
#pragma once

#include <ostream>

#include "engine/engine.h"
#include "ui/program_screen.h"

namespace fmdeck {

struct Deck {
    // The console (the loader's complaint) goes to `consoleOut`.
    explicit Deck(std::ostream& consoleOut) : engine(consoleOut) {}
    Deck(const Deck&) = delete;
    Deck& operator=(const Deck&) = delete;

    Engine engine;
    ProgramScreen screen{engine};
};

}  // namespace fmdeck
