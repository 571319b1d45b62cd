// The program's exit codes, for the player, the renders and --info alike.
#pragma once

namespace fmdeck {

inline constexpr int exitDone = 0;
inline constexpr int exitFailed = 1;  // a song could not be loaded or an output not written
inline constexpr int exitUsage = 2;   // bad usage
// A player ended by a signal exits with this plus the signal's number, as a
// shell reports a process killed by it.
inline constexpr int exitBySignalBase = 128;

}  // namespace fmdeck
