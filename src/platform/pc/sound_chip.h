// A sound chip on the port bus that produces stereo frames at the chip's own
// rate (49716 per second for the OPL3). The machine clock asks it for blocks
// of frames between interrupts, with the machine lock held.
#pragma once

#include <cstdint>

#include "platform/pc/port_bus.h"

namespace fmdeck {

inline constexpr int chip_frames_per_second = 49716;

class SoundChip : public PortDevice {
public:
    // Computes the next `frames` frames into out: left, right, left, right...
    // No allocation, no locking, no host clock.
    virtual void generate(int frames, int16_t* out) = 0;
};

// Stands in where no chip is plugged in: its ports read as an empty bus does
// and it produces silence.
class SilentChip : public SoundChip {
public:
    uint8_t read(uint16_t) override { return 0xFF; }
    void write(uint16_t, uint8_t) override {}
    void generate(int frames, int16_t* out) override;
};

}  // namespace fmdeck
