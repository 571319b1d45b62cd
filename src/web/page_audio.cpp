/*
 * Runs the machine's clock on demand and hands its sound over as floats, left half then right
 * half. Resampled samples queue up in converted_, and what a call does not use waits there for the
 * next one. Silent running moves the same clock but bypasses the resampler and the queue.
 */
#include "web/page_audio.h"

#include <algorithm>

namespace fmdeck {
namespace {

constexpr float sample_scale = 1.0f / 32768;  // a 16-bit sample as Web Audio's -1 to 1

}  // namespace

PageAudio::PageAudio(int output_rate_hz)
    : resampler_(chip_frames_per_second, output_rate_hz), input_(2 * input_block_frames) {}

const std::vector<float>& PageAudio::produce(Machine& machine, int frames) {
    const size_t wanted = 2 * static_cast<size_t>(std::max(frames, 0));
    // Zeroed at full length first, so the early return below yields silence of the size asked for.
    frames_.assign(wanted, 0.0f);
    if (!machine.cpu.interrupts_enabled()) {
        return frames_;
    }
    // Counted in samples, two a frame: 128 frames need 256 queued, leftovers included.
    while (converted_.size() < wanted) {
        machine.clock.run(input_block_frames, input_.data());
        resampler_.process(input_.data(), input_block_frames, converted_);
    }
    // With 128 frames, frame 5 lands at indexes 5 and 133.
    for (size_t i = 0; i < wanted / 2; ++i) {
        frames_[i] = static_cast<float>(converted_[2 * i]) * sample_scale;
        frames_[wanted / 2 + i] = static_cast<float>(converted_[2 * i + 1]) * sample_scale;
    }
    converted_.erase(converted_.begin(), converted_.begin() + static_cast<long>(wanted));
    return frames_;
}

void PageAudio::run_silent(Machine& machine, int64_t chip_frames) {
    if (!machine.cpu.interrupts_enabled()) {
        return;
    }
    while (chip_frames > 0) {
        const int block = static_cast<int>(std::min<int64_t>(chip_frames, input_block_frames));
        machine.clock.run(block, input_.data());
        chip_frames -= block;
    }
}

}  // namespace fmdeck
