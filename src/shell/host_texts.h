// What the player's host shows of its own, in words: from the host's
// status (program/host_controls.h), the text that follows "fmdeck" in the
// window's or terminal's title and makes the terminal's line below the
// screen. The song playing with its title and file name and where it is,
// the pass of the passes asked for, its place in the queue, paused, the
// tracks muted, the browser's highlighted entry in full, and a notice:
//   Harbour Lights - harbour-lights.sop - 1:23 (pass 2 of 3) [1/4] - paused
// Names go through utf8_name; a song's title as its font shows it.
#pragma once

#include <string>

#include "program/host_controls.h"

namespace fmdeck {

std::string hostText(const HostStatus& status);
// Whole seconds as "1:23", or "1:02:03" from an hour on.
std::string clockText(double seconds);

}  // namespace fmdeck
