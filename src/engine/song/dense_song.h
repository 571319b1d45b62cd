// A dense song for measuring speed: 20 tracks in rhythm mode, each with a note
// every two ticks and pitch, volume and pan moving under it, instruments
// changing every beat, at 96 ticks a second for 50 seconds. The benchmarks of
// the render and of the web page play it; tools/densesong writes it to a file.
#pragma once

#include <cstdint>
#include <vector>

namespace fmdeck {

std::vector<uint8_t> denseSong();

}  // namespace fmdeck
