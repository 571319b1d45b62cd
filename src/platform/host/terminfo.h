// The few facts fmdeck needs from the terminal's terminfo entry, read
// through ncurses' terminfo library (which finds the entry where ncurses
// looks: $TERMINFO, ~/.terminfo, $TERMINFO_DIRS, the system's): the number
// of colours, whether it declares direct (24-bit) colour, as ncurses' RGB
// capability or tmux's Tc flag, and whether it has reverse video and bold.
// Foreground only: the library keeps the entry in a global of its own
// while it is read.
#pragma once

#include <optional>
#include <string_view>

namespace fmdeck {

struct TerminfoFacts {
    int colours = -1;  // the "colors" number; -1 when absent
    bool direct_colour = false;
    bool reverse = true;  // "rev"
    bool bold = true;     // "bold"
};

// The entry of `term`; none when there is no such entry (or the name could
// leave the directory).
std::optional<TerminfoFacts> read_terminfo(std::string_view term);

}  // namespace fmdeck
