// The player on the host: chooses where the screen is shown (a window when
// the host has a display, else the terminal), opens the sound (silence, and
// one notice, when there is no device), and runs the main program on the
// whole program's composition with the host's controls around it
// (program/host_controls.h): the host's keys, the queue of the songs named,
// and the texts in the title and the terminal's spare row.
//
// Standard output carries only what the DOS program printed there: the
// loader's complaint and the exit text. While the terminal shows the player
// screen, what goes to standard output waits and is written when the
// terminal is back to normal, before the exit text.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/host/terminal_renderer.h"

namespace fmdeck {

enum class UiChoice { automatic, window, terminal };

struct PlayerOptions {
    // The queue, in turn (folders already as their songs); the first one is
    // the program's start-up song.
    std::vector<std::string> songs;
    int passes = 0;  // of each song; 0: each loops for ever
    bool shuffle = false;
    bool repeat = false;
    double startSeconds = 0;  // into each song of the queue
    // The settings, typed at once in the program's own steps.
    int masterVolume = 100;
    int tempo = 100;
    uint32_t mutedTracks = 0;  // bit n: track n + 1
    UiChoice ui = UiChoice::automatic;
    // Writes a PNG of the screen this long after the start (for looking at
    // the player, and for tests).
    std::string snapshotPath;
    double snapshotAfterSeconds = 1.0;
    // The terminal's colours, picture mode and character widths.
    TerminalSettings terminal;
};

// Runs the player; returns the exit code: 0 after Alt+X (or the end of the
// queue), 1 when a song named could not be loaded or the screen could not
// be shown or set up, 2 when there is neither a display nor a terminal to
// show it on.
int runPlayer(const PlayerOptions& options, std::ostream& out, std::ostream& err);

}  // namespace fmdeck
