// The machine's frames for a live output, pulled by it: the one place where
// a player that is heard runs its machine. SDL's audio callback on the host
// pulls through the live resampler at the device's rate; the page's audio
// turns pull through the renders' resampler at the output's rate; the null
// back-end pulls the chip's own frames at real-time pace and drops them.
// Each pull runs the machine for as many blocks of chip frames as the
// output's frames take, interrupts and all, and looks at the engine's
// checkpoints between two blocks; what the conversion gave beyond them
// waits for the next pull.
//
// The host may hold the machine's clock (a pause, or while it seeks): the
// pull that sees the hold fades its frames out over a few milliseconds and
// from then on the pulls give silence and leave the machine alone, so that
// the foreground may run it or put it back; play() fades back in from where
// the machine stands. Nothing of the DOS program's notices: its interrupts
// only come later.
//
// Pulls are called on the machine thread of the moment (the back-end's, or
// the page's one thread between two turns of the player); hold() and play()
// on the foreground.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "engine/engine.h"

namespace fmdeck {

class LivePump {
public:
    // Appends the output's frames made from `count` chip frames.
    using Convert =
        std::function<void(const int16_t* chipFrames, size_t count, std::vector<int16_t>& out)>;

    // Without `convert` the output takes the chip's frames as they come.
    // `mostFrames`: the most output frames that a pull asks for and one
    // block of chip frames makes, so that the buffer, holding that twice
    // over, never grows in a pull (0: grown as needed). `outputRateHz`: the
    // rate of the output's frames, which the fades are timed by.
    explicit LivePump(Convert convert = {}, size_t mostFrames = 0,
                      int outputRateHz = chip_frames_per_second);

    // `count` frames (left, right, ...) into `frames`. A conversion that
    // fails gives silence for this pull, and what it held is dropped.
    void pull(Engine& engine, int16_t* frames, size_t count);
    // Runs the machine for `chipFrames` frames and drops them (unless held).
    void runSilent(Engine& engine, int64_t chipFrames);

    // Holds the machine's clock: returns once the pulls have faded out and
    // leave the machine alone, or after `patience` when no pull came (then
    // at once held; none runs meanwhile). A hold that stands returns at once.
    void hold(std::chrono::milliseconds patience);
    // Lets the machine run again, the frames fading in.
    void play();
    bool held() const;

    static constexpr int blockFrames = 256;  // about 5 ms of the chip
    static constexpr int fadeMilliseconds = 5;

private:
    enum class Flow : uint8_t { playing, fadingOut, held, fadingIn };
    void runBlock(Engine& engine, int16_t* out, int frames);
    void fade(int16_t* frames, size_t count);

    Convert convert_;
    std::vector<int16_t> block_;
    std::vector<int16_t> converted_;  // converted, not yet handed over
    const int fadeFrames_;

    mutable std::mutex mutex_;  // each pull holds it, the foreground briefly
    std::condition_variable heldNow_;
    Flow flow_ = Flow::playing;
    int level_;  // the gain, out of fadeFrames_
};

}  // namespace fmdeck
