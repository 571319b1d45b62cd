/*
 * Counts timer ticks through a day and ends each interrupt it handles.
 */
#include "platform/pc/bios_time_of_day.h"

#include "platform/pc/pic.h"

namespace fmdeck {

void BiosTimeOfDay::tick() {
    // Worked out aside, so that ticks() never returns the out-of-range 0x1800B0.
    const uint32_t ticks = ticks_ + 1;
    ticks_ = ticks < bios_ticks_per_day ? ticks : 0;
    bus_.write(pic_command_port, pic_end_of_interrupt);
}

}  // namespace fmdeck
