// The songs that `--render-to` and `--info` are given: each song named, as
// it is named, and each folder named searched for *.sop files (in any case)
// through all its subfolders (links to folders are not followed), in the
// order given, each folder's songs sorted by path. A song reached twice
// (named twice, named and inside a folder named, or reached through a link)
// is taken once, where it is first reached. A folder that cannot be read is
// an entry of its own, with the reason.
//
// Foreground only.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace fmdeck {

struct FoundSong {
    std::filesystem::path song;
    // Where the song lies under the folder it was found in, or its name when
    // it was named itself.
    std::filesystem::path relative;
    // Why it cannot be taken, found before it is tried ("no such file",
    // "cannot read the folder: ..."); empty for a song to try.
    std::string problem;
};

// "-" is taken as it stands, a song of its own (standard input).
std::vector<FoundSong> findSongs(const std::vector<std::string>& sources);

}  // namespace fmdeck
