// Reads a SOP song file into the Song in one pass: the header values, the
// instrument table and every event the player uses, appended to the lists in
// file order.
//
// Playback control calls it in the foreground after the previous song has
// been stopped and all lists freed and cleared: the loader only appends, it
// never empties a list.
#pragma once

#include <string>

#include "engine/song/song.h"
#include "platform/dos/dos_console.h"
#include "platform/dos/dos_files.h"

namespace fmdeck {

// What the loader says of a file that is no SOP song, on a line of its own.
inline constexpr char corruptFileText[] = "Corrupt SOP File....";

// Returns 1 when the song was read, -1 when not:
//   - the file cannot be opened: nothing is printed, the song is unchanged;
//   - the signature differs, or the file ends before the track and instrument
//     counts: "Corrupt SOP File...." and a line feed go to the console and
//     the song is unchanged.
// Past that, the end of the file is no error: what lies before it is kept.
// Channel tracks beyond the 20 the song holds and instrument records beyond
// its 128 are read past, so what follows them is still found in its place.
int loadSop(const std::string& path, Song& song, DosFiles& dos, DosConsole& console);

}  // namespace fmdeck
