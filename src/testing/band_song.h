// A small song for the tests of renders: a few seconds in rhythm mode (or
// melodic), an instrument on every track that plays, notes, a pitch bend and
// pans on each, and a tempo change within the pass; its volumes keep the sum
// of all the tracks from clipping, so that the renders of single tracks add
// up to the render of all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fmdeck {

inline constexpr const char* bandSongTitle = "Band Practice";

// `tracks`: bit n for track n (0 to 19) that plays.
std::vector<uint8_t> band_song(bool rhythm = true, uint32_t tracks = 0xFFF);

}  // namespace fmdeck
