// The program's command line: the player, or a render of a song to a WAV
// file without any screen.
//
//   fmdeck [--ui auto|window|terminal] [SONG.sop]
//   fmdeck --render OUT.wav [options] SONG.sop
//
// Standard output carries only what the DOS program printed there (the
// loader's "Corrupt SOP File...."); the shell's own messages and the progress
// bar go to standard error.
#pragma once

#include <ostream>

namespace fmdeck {

inline constexpr int exitDone = 0;
inline constexpr int exitFailed = 1;  // the song could not be loaded or an output not written
inline constexpr int exitUsage = 2;   // bad usage

// The whole program: parses argv, does what it asks and returns the exit
// code. `progress`: show a progress bar on err (when it is a terminal).
int runFmdeck(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
              bool progress);

}  // namespace fmdeck
