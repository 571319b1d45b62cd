// The few facts fmdeck needs from the terminal's terminfo entry: its number
// of colours and whether it declares direct (24-bit) colour, as ncurses'
// RGB capability or tmux's Tc flag. Read from the compiled entry of the
// terminal type (the legacy and the 32-bit number formats, with their
// extended capabilities), found where ncurses looks for it. A file that is
// short, cut or otherwise wrong gives no facts; nothing is read outside
// the bytes of the file. Foreground only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fmdeck {

struct TerminfoFacts {
    int colours = -1;  // the "colors" number; -1 when absent
    bool direct_colour = false;
};

// The facts of a compiled entry given as its bytes.
std::optional<TerminfoFacts> parse_terminfo(std::string_view bytes);

// The entry of `term` in the terminfo directories: $TERMINFO, ~/.terminfo,
// $TERMINFO_DIRS, then the system's. None when there is no such entry (or
// the name could leave the directory).
std::optional<TerminfoFacts> read_terminfo(std::string_view term);

}  // namespace fmdeck
