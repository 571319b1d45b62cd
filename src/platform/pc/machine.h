// The emulated PC: the machine lock, the port bus and the devices on it, the
// CPU's flag and vectors, the BIOS's timer handler, and the clock that drives
// them and the sound chip. A plain composition: the shell builds one, plugs the
// chip in and hands references to its parts down; later devices join as
// further members.
//
// At start the machine is as the BIOS leaves it: PIT channel 0 counting 65536
// in mode 3, vector 8 at the BIOS time of day, the chip at port 0x388.
#pragma once

#include <cstdint>

#include "platform/pc/bios_time_of_day.h"
#include "platform/pc/cpu.h"
#include "platform/pc/machine_clock.h"
#include "platform/pc/machine_lock.h"
#include "platform/pc/pc_screen.h"
#include "platform/pc/pic.h"
#include "platform/pc/pit.h"
#include "platform/pc/port_bus.h"
#include "platform/pc/sound_chip.h"

namespace fmdeck {

inline constexpr uint16_t sound_chip_port = 0x388;
inline constexpr int sound_chip_port_count = 4;

struct Machine {
    explicit Machine(SoundChip& sound_chip);
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    MachineLock lock;
    PortBus bus{lock};
    PcScreen screen{bus};  // VGA, BIOS video and keyboard
    Cpu cpu{lock};
    Pit pit;
    Pic pic;
    BiosTimeOfDay time_of_day{bus};
    SoundChip& chip;
    MachineClock clock{lock, pit, pic, cpu, chip};
};

}  // namespace fmdeck
