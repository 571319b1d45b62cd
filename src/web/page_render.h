// The page's offline render: a song's bytes played from the start for a
// fixed time, as `fmdeck --render OUT.wav --seconds S --rate R SONG` renders
// them, the frames kept in memory as 16-bit stereo (left, right, ...) rather
// than written to a file. A render is a SongPlayer of its own (the library's
// one way to render), apart from the player on the page, and runs on the
// calling thread until it is done. At the chip's own rate (49716 Hz) the
// frames are the chip's; other rates go through the renders' resampler, as
// the command line's do.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace fmdeck {

// Renders are kept in memory: ten minutes at 49716 Hz are 119 MB.
inline constexpr double maxPageRenderSeconds = 600;

struct PageRender {
    std::vector<int16_t> frames;  // left, right, ... at the rate asked for
    std::string error;            // empty when the render was made
};

PageRender renderSong(std::span<const uint8_t> song, double seconds, int rateHz);

}  // namespace fmdeck
