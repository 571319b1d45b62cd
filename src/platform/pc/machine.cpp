#include "platform/pc/machine.h"

namespace fmdeck {

namespace {

// Channel 0, low byte then high byte, mode 3 (square wave), binary.
constexpr uint8_t bios_timer_mode = 0x36;

}  // namespace

Machine::Machine(SoundChip& sound_chip) : chip(sound_chip) {
    bus.claim(pic_command_port, 1, pic);
    bus.claim(pit_channel0_port, 1, pit);
    bus.claim(pit_command_port, 1, pit);
    bus.claim(sound_chip_port, sound_chip_port_count, chip);
    cpu.set_vector(timer_vector, time_of_day.handler());
    bus.write(pit_command_port, bios_timer_mode);
    bus.write(pit_channel0_port, 0);
    bus.write(pit_channel0_port, 0);
}

}  // namespace fmdeck
