// The player's queue from what the command line names: a song as it is
// named, a folder as its songs in the order the browser lists them (the
// files that the browser's mask "*.sop" takes, in any case, sorted by name
// byte by byte; not its subfolders). The songs themselves are looked at
// later, when the player starts them.
//
// Foreground only.
#pragma once

#include <string>
#include <vector>

namespace fmdeck {

// `problems` gets a line for each folder that cannot be read or holds no
// song.
std::vector<std::string> queueSongs(const std::vector<std::string>& named,
                                    std::vector<std::string>& problems);

}  // namespace fmdeck
