// Brings a render's chip frames (49716 a second) to the rate the caller asked
// for. The one place that chooses the resampler of the library's renders: the
// renders' linear-phase one, the WAV writer's too, so that the library's frames
// at any rate are the program's.
//
// One thread: the render's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/formats/render_resampler.h"

namespace fmdeck {

class RenderRate {
public:
    explicit RenderRate(int rate_hz);

    // Converts `frames` chip frames and appends the frames that come out.
    void convert(const int16_t* frames, size_t count, std::vector<int16_t>& out);
    // The chip frames from the first on that the first `outputs` frames at
    // the rate take: the filter reaches a little past each frame's time.
    int64_t chipFramesFor(int64_t outputs) const { return resampler_.input_frames_for(outputs); }
    // Appends what the filter still holds, once the chip frames have ended.
    void finish(std::vector<int16_t>& out);

private:
    RenderResampler resampler_;
};

}  // namespace fmdeck
