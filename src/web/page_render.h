// The page's offline render: a song's bytes played from the start for a
// fixed time, as `fmdeck --render OUT.wav --seconds S --rate R SONG` renders
// them, the frames kept in memory as 16-bit stereo (left, right, ...) rather
// than written to a file. A render has a program of its own, apart from the
// player on the page, and runs on the calling thread until it is done.
//
// At the chip's own rate (49716 Hz) the frames are the chip's, as the
// command line writes them. Other rates go through the resampler that
// fmdeck --render converts with (rate_converter below); where this build has
// none, a render at another rate is refused.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/formats/frame_sink.h"

namespace fmdeck {

// Renders are kept in memory: ten minutes at 49716 Hz are 119 MB.
inline constexpr double max_page_render_seconds = 600;

struct PageRender {
    std::vector<int16_t> frames;  // left, right, ... at the rate asked for
    std::string error;            // empty when the render was made
};

// `scratch_folder` holds the song's file while it loads.
PageRender render_song(std::span<const uint8_t> song, double seconds, int rate_hz,
                       const std::string& scratch_folder);

// A sink that converts the chip's frames to `rate_hz` and passes them to
// `next` as fmdeck --render converts them, finished by finish(); null when
// this build cannot convert to that rate.
class RateConverter : public FrameSink {
public:
    virtual void finish() = 0;
};
std::unique_ptr<RateConverter> rate_converter(int rate_hz, FrameSink& next);

}  // namespace fmdeck
