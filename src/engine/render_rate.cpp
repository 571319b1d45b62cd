/*
 * Passes chip frames through one resampler whose held state joins the calls: convert for
 * successive frames, then finish at the end.
 */
#include "engine/render_rate.h"

#include "platform/pc/sound_chip.h"

namespace fmdeck {

RenderRate::RenderRate(int rate_hz) : resampler_(chip_frames_per_second, rate_hz) {}

void RenderRate::convert(const int16_t* frames, size_t count, std::vector<int16_t>& out) {
    resampler_.process(frames, count, out);
}

void RenderRate::finish(std::vector<int16_t>& out) {
    resampler_.flush(out);
}

}  // namespace fmdeck
