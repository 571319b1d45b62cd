// The machine's one clock, for sound and timing alike. Time is counted in PIT
// clocks: the chip makes one frame every 288 cycles of its 14.31818 MHz
// crystal and the PIT counts at a twelfth of it, so a frame is exactly 24 PIT
// clocks. The clock advances frame by frame. When the PIT count runs out, IRQ 0
// fires between two frames: after the frame in which it ran out, before the
// next one. Its handler runs to its end there, so every register write it
// makes lands before the next frame, and the same song gives the same frames
// whether it plays in real time or renders offline.
//
// The chip's frames are computed in blocks that never cross the next
// interrupt. run() is the machine thread's: it holds the machine lock for each
// block and the interrupt after it, and lets go in between so the foreground
// can reach the ports.
#pragma once

#include <cstdint>

#include "platform/pc/cpu.h"
#include "platform/pc/machine_lock.h"
#include "platform/pc/pic.h"
#include "platform/pc/pit.h"
#include "platform/pc/shared_word.h"
#include "platform/pc/sound_chip.h"

namespace fmdeck {

inline constexpr int chip_clocks_per_frame = 288;
inline constexpr int chip_clocks_per_pit_clock = 12;
inline constexpr int pit_clocks_per_frame = chip_clocks_per_frame / chip_clocks_per_pit_clock;
static_assert(pit_clocks_per_frame * chip_clocks_per_pit_clock == chip_clocks_per_frame);
// The chip's frame rate is the PIT's clock over 24, rounded.
static_assert((pit_clocks_per_second + pit_clocks_per_frame / 2) / pit_clocks_per_frame ==
              chip_frames_per_second);

class MachineClock {
public:
    MachineClock(MachineLock& lock, Pit& pit, Pic& pic, Cpu& cpu, SoundChip& chip)
        : lock_(lock), pit_(pit), pic_(pic), cpu_(cpu), chip_(chip) {}
    MachineClock(const MachineClock&) = delete;
    MachineClock& operator=(const MachineClock&) = delete;

    // Computes the next `frames` stereo frames into out (left, right, ...),
    // running the interrupts that fall among them.
    void run(int frames, int16_t* out);

    // Frames computed since the machine started; read from any thread.
    int64_t frames() const { return frames_; }
    int64_t pit_clocks() const { return frames_ * pit_clocks_per_frame; }
    // A checkpoint's count put back, with the rest of the machine's state.
    void set_frames(int64_t frames) { frames_ = frames; }

private:
    MachineLock& lock_;
    Pit& pit_;
    Pic& pic_;
    Cpu& cpu_;
    SoundChip& chip_;
    SharedWord<int64_t> frames_;
};

}  // namespace fmdeck
