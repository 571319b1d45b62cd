// The BIOS's timer handler, found in vector 8 when the machine starts: it
// counts the ticks of the standard 18.2 Hz timer and sends its
// own end of interrupt. Programs that take the timer over pass it every
// interrupt that completes another 65536 timer clocks, so the count stays
// right. Runs on the machine thread, inside IRQ 0.
#pragma once

#include <cstdint>

#include "platform/pc/port_bus.h"
#include "platform/pc/routine.h"
#include "platform/pc/shared_word.h"

namespace fmdeck {

// 24 hours of 65536-clock ticks, as the BIOS counts them.
inline constexpr uint32_t bios_ticks_per_day = 0x1800B0;

class BiosTimeOfDay {
public:
    explicit BiosTimeOfDay(PortBus& bus) : bus_(bus) {}

    Routine handler() { return Routine::of<&BiosTimeOfDay::tick>(*this); }

    // Ticks since the machine started (the BIOS data area's double word at
    // 0x46C, which starts over at midnight).
    uint32_t ticks() const { return ticks_; }
    // A checkpoint's count put back.
    void set_ticks(uint32_t ticks) { ticks_ = ticks; }

private:
    void tick();

    PortBus& bus_;
    SharedWord<uint32_t> ticks_;
};

}  // namespace fmdeck
