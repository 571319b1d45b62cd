// The program's command line: the player, a render of one song to a sound
// file without any screen, renders of many songs into a folder, or what
// songs hold.
//
//   fmdeck [--ui auto|window|terminal] [SONG.sop]
//   fmdeck --render OUT [options] SONG.sop
//   fmdeck --render-to DIR [options] SONG.sop|FOLDER...
//   fmdeck --info [--json] SONG.sop...
//
// For the player and --render, standard output carries only what the DOS
// program printed there (the loader's "Corrupt SOP File...."); --info and
// --render-to print their reports there. The shell's own messages and the
// progress bars go to standard error.
#pragma once

#include <ostream>

#include "shell/exit_codes.h"

namespace fmdeck {

// The whole program: parses argv, does what it asks and returns the exit
// code. `progress`: show a progress bar on err (when it is a terminal).
int runFmdeck(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
              bool progress);

}  // namespace fmdeck
