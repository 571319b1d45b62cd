/*
 * Turns the machine's 16-bit stereo into floats for Web Audio: the pump runs the machine and
 * converts its frames, and produce() splits them into left and right halves.
 */
#include "web/page_audio.h"

#include <algorithm>

namespace fmdeck {
namespace {

constexpr float sampleScale = 1.0f / 32768;  // a 16-bit sample as Web Audio's -1 to 1

}  // namespace

// The pump's callback holds `this` and so uses this object's own resampler_.
PageAudio::PageAudio(int outputRateHz)
    : resampler_(chip_frames_per_second, outputRateHz),
      pump_([this](const int16_t* chipFrames, size_t count,
                   std::vector<int16_t>& out) { resampler_.process(chipFrames, count, out); },
            0, outputRateHz) {}

const std::vector<float>& PageAudio::produce(Engine& engine, int frames) {
    const Machine& machine = engine.machine;
    const size_t wanted = static_cast<size_t>(std::max(frames, 0));
    // Zeroes come first, so the early return below gives silence; a negative count gives an empty
    // buffer.
    frames_.assign(2 * wanted, 0.0f);
    if (!machine.cpu.interrupts_enabled()) {
        return frames_;
    }
    pulled_.resize(2 * wanted);
    pump_.pull(engine, pulled_.data(), wanted);
    for (size_t i = 0; i < wanted; ++i) {
        frames_[i] = static_cast<float>(pulled_[2 * i]) * sampleScale;
        // With 128 frames, pulled_[3] lands in frames_[129].
        frames_[wanted + i] = static_cast<float>(pulled_[2 * i + 1]) * sampleScale;
    }
    return frames_;
}

void PageAudio::runSilent(Engine& engine, int64_t chipFrames) {
    if (!engine.machine.cpu.interrupts_enabled()) {
        return;
    }
    pump_.runSilent(engine, chipFrames);
}

}  // namespace fmdeck
