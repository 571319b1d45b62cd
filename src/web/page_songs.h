// The songs that the page's user brings: dropped on the page, picked with
// its file input, or handed to its hook. Each becomes a file in the player's
// song folder, beside the bundled demo songs, so that the player's browser
// (Alt+P) lists it and the player opens it by its path, as any song.
//
// Nothing is replaced: a song under a name that is taken is kept under the
// next free name ("tune~2.sop", "tune~3.sop", ...), unless the file there
// already holds the very same bytes, which it then stands for. A file is
// written whole beside its place and renamed into it, so that no half song
// is ever listed. Foreground only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace fmdeck {

// Larger than any song a person has; a larger file is refused unread.
inline constexpr size_t maxSongBytes = 16 << 20;

struct AddedSong {
    std::string name;   // as stored
    std::string path;   // folder and name
    std::string error;  // what went wrong; empty when the song was added
};

// Adds a song file named `name` (a name of its own, ending in .sop in any
// case) to `folder`.
AddedSong addSong(const std::string& folder, std::string_view name, std::span<const uint8_t> bytes);

}  // namespace fmdeck
