// The interval timer (8253/8254), channel 0: the one wired to IRQ 0.
//
// Ports:
//   0x40  channel 0 count: written, and read back, a byte at a time as the
//         access mode of the last control word says
//   0x43  control word:
//           bits 7-6  channel (only 0 is emulated; words for 1 and 2 are dropped)
//           bits 5-4  access: 00 latch the count, 01 low byte, 10 high byte,
//                     11 low byte then high byte
//           bits 3-1  mode       bit 0  BCD (not emulated: counts are binary)
//
// Channel 0 runs as a rate generator: it counts down from its reload value and
// requests IRQ 0 each time the count runs out, then starts over. A count of 0
// means 65536. A control word stops the channel until its new count has been
// written; a count written without a control word before it takes effect when
// the running count next runs out. The BIOS's square wave (mode 3) gives the
// same interrupt period, so every mode is run as a rate generator.
//
// Time reaches the timer only through advance(), from the machine clock. Port
// accesses come from either thread with the machine lock held.
#pragma once

#include <cstdint>
#include <limits>

#include "platform/pc/port_bus.h"

namespace fmdeck {

inline constexpr uint16_t pit_channel0_port = 0x40;
inline constexpr uint16_t pit_command_port = 0x43;
inline constexpr int pit_clocks_per_second = 1193182;

class Pit : public PortDevice {
public:
    uint8_t read(uint16_t port) override;
    void write(uint16_t port, uint8_t value) override;

    // PIT clocks until the count next runs out; never_fires while stopped.
    static constexpr int64_t never_fires = std::numeric_limits<int64_t>::max();
    int64_t clocks_until_irq() const { return counting_ ? remaining_ : never_fires; }

    // Lets `clocks` PIT clocks pass; returns how many times the count ran out.
    int advance(int64_t clocks);

    // The reload value in effect (1 to 65536).
    int32_t reload() const { return reload_; }

private:
    enum class Access : uint8_t { latch = 0, low = 1, high = 2, low_then_high = 3 };

    void load(int32_t count);

    Access access_ = Access::low_then_high;
    bool counting_ = false;
    bool write_high_next_ = false;  // the low/high flip-flops of the count
    bool read_high_next_ = false;
    uint8_t low_byte_ = 0;  // the low byte written, until the high one comes
    bool latched_ = false;
    uint16_t latch_ = 0;
    int32_t reload_ = 65536;
    int64_t remaining_ = 65536;  // 1 .. reload_ while counting
};

}  // namespace fmdeck
