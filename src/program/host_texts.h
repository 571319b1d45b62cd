// What the host shows of its own, in words: from the host's status
// (program/host_controls.h), the text that follows "fmdeck" in a title and
// makes the host's line beside the screen. The song playing with its title
// and file name and where it is, the pass of the passes asked for, its place
// in the queue, paused, the tracks muted, the browser's highlighted entry in
// full, and a notice:
//   Harbour Lights - harbour-lights.sop - 1:23 (pass 2 of 3) [1/4] - paused
// Host names (the file's, the browser's entry, the song's title) go
// through the front end's `name`, which makes them safe where it shows them.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "program/host_controls.h"

namespace fmdeck {

using ShownName = std::function<std::string(std::string_view name)>;

std::string hostText(const HostStatus& status, const ShownName& name);
// The player's values in words, for a view without the screen's status
// line: where the song is and its tempo and volume while one plays, and
// the user's percentages:
//   0003:02:11 Tempo:120 GVolume:127 AccelTempo:100% MasterVol:80%
std::string playerText(const HostStatus& status);
// Whole seconds as "1:23", or "1:02:03" from an hour on.
std::string clockText(double seconds);

}  // namespace fmdeck
