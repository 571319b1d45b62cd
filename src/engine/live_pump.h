// The machine's frames for a live output, pulled by it: the one place where
// a player that is heard runs its machine. SDL's audio callback on the host
// pulls through the live resampler at the device's rate; the page's audio
// turns pull through the renders' resampler at the output's rate; the null
// back-end pulls the chip's own frames at real-time pace and drops them.
// Each pull runs the machine for as many blocks of chip frames as the
// output's frames take, interrupts and all; what the conversion gave beyond
// them waits for the next pull.
//
// Called on the machine thread of the moment (the back-end's, or the page's
// one thread between two turns of the player).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/pc/machine.h"

namespace fmdeck {

class LivePump {
public:
    // Appends the output's frames made from `count` chip frames.
    using Convert =
        std::function<void(const int16_t* chipFrames, size_t count, std::vector<int16_t>& out)>;

    // Without `convert` the output takes the chip's frames as they come, as
    // many as a pull asks for at once. `mostFrames`: the most output frames
    // that a pull asks for and one block of chip frames makes, so that the
    // buffer, holding that twice over, never grows in a pull (0: grown as
    // needed).
    explicit LivePump(Convert convert = {}, size_t mostFrames = 0);

    // `count` frames (left, right, ...) into `frames`. A conversion that
    // fails gives silence for this pull, and what it held is dropped.
    void pull(Machine& machine, int16_t* frames, size_t count);
    // Runs the machine for `chipFrames` frames and drops them.
    void runSilent(Machine& machine, int64_t chipFrames);

    static constexpr int blockFrames = 256;  // about 5 ms of the chip

private:
    Convert convert_;
    std::vector<int16_t> block_;
    std::vector<int16_t> converted_;  // converted, not yet handed over
};

}  // namespace fmdeck
