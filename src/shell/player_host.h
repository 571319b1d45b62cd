// The player on the host: chooses where the screen is shown (a window when
// the host has a display, else the terminal), opens the sound (silence, and
// one notice, when there is no device), and runs the main program on the
// whole program's composition.
//
// Standard output carries only what the DOS program printed there: the
// loader's complaint and the exit text. While the terminal shows the player
// screen, what goes to standard output waits and is written when the
// terminal is back to normal, before the exit text.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "platform/host/terminal_renderer.h"

namespace fmdeck {

enum class UiChoice { automatic, window, terminal };

struct PlayerOptions {
    std::optional<std::string> song;
    UiChoice ui = UiChoice::automatic;
    // Writes a PNG of the screen this long after the start (for looking at
    // the player, and for tests).
    std::string snapshotPath;
    double snapshotAfterSeconds = 1.0;
    // The terminal's colours, picture mode and character widths.
    TerminalSettings terminal;
};

// Runs the player; returns the exit code: 0 after Alt+X, 1 when the screen
// could not be shown or set up, 2 when there is neither a display nor a
// terminal to show it on.
int runPlayer(const PlayerOptions& options, std::ostream& out, std::ostream& err);

}  // namespace fmdeck
