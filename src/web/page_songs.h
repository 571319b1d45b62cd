// The songs that the page's user brings: dropped on the page, picked with
// its file input, or handed to its hook. Each becomes a file in the player's
// song folder, beside the bundled demo songs, so that the player's browser
// (Alt+P) lists it and the player opens it by its path, as any song.
//
// Nothing is replaced: a song under a name that is taken is kept under the
// next free name ("tune~2.sop", "tune~3.sop", ...; the name's end before
// ".sop" gives way to the number when the name is as long as a name can
// be), unless the file there already holds the very same bytes, which it
// then stands for. A file is written whole under a hidden name and renamed
// into its place, so that no half song is ever listed. A song can be taken
// out of the folder again by its name. Foreground only.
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

// The longest name a song file may have, in bytes (the host's file systems'
// longest).
inline constexpr size_t maxSongNameBytes = 255;

// Adds a song file named `name` (a name of its own, ending in .sop in any
// case) to `folder`.
AddedSong addSong(const std::string& folder, std::string_view name, std::span<const uint8_t> bytes);

// Removes the song file `name` (a name as addSong takes) from `folder`:
// what went wrong, or empty when it is gone. Only a song file goes: a
// folder or any other file stays.
std::string removeSong(const std::string& folder, std::string_view name);

}  // namespace fmdeck
