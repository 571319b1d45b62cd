// The page's machine thread, run in turns. A page has one thread for the
// player and its machine (the audio output runs apart, in the browser's
// audio thread, and shares no memory with it), so the machine runs whenever
// the page's audio output asks for frames: for as many chip frames as make
// the frames asked for at the output's rate, interrupts and all, converted
// by the live resampler. Between two turns the player's loop runs, as the
// foreground runs between two audio callbacks on the host.
//
// Without an audio output (none could be opened) the page runs the machine
// by its clock instead and drops the frames, as the null back-end does.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/pc/machine.h"
#include "web/live_resampler.h"

namespace fmdeck {

class PageAudio {
public:
    explicit PageAudio(int output_rate_hz);

    // The next `frames` frames at the output's rate, from -1 to 1: the left
    // samples, then the right ones, as Web Audio keeps them; they stay until
    // the next call. While the player has
    // interrupts disabled the machine may not run, and the frames are
    // silence (the player never yields to the page then, so this is a
    // guard).
    const std::vector<float>& produce(Machine& machine, int frames);
    // Runs the machine for `chip_frames` frames and drops them.
    void run_silent(Machine& machine, int64_t chip_frames);

    int output_rate_hz() const { return resampler_.output_rate_hz(); }

private:
    static constexpr int input_block_frames = 256;  // about 5 ms of the chip

    LiveResampler resampler_;
    std::vector<int16_t> input_;
    std::vector<float> converted_;  // resampled, not yet handed over
    std::vector<float> frames_;     // the last turn's
};

}  // namespace fmdeck
