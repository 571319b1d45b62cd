// A machine with its sound chip plugged in, for tests, benchmarks, fuzz
// targets and tools: the chip (the OPL3 unless another is named), the
// machine around it with the chip at port 0x388, and a way to run its clock
// on. DriverRig adds the FM driver and the timer service on that machine,
// wired as the player wires them. Each rig is a fresh machine at the state
// the BIOS leaves it in; one thread uses it (or the machine's own rules hold,
// where a test hands it to an audio back-end).
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/fm/opl_access.h"
#include "engine/fm/voices.h"
#include "engine/playback/timer_service.h"
#include "platform/opl3/opl3.h"
#include "platform/pc/machine.h"

namespace fmdeck {

template <typename Chip = Opl3>
struct MachineRig {
    MachineRig() = default;
    MachineRig(const MachineRig&) = delete;
    MachineRig& operator=(const MachineRig&) = delete;

    // Runs the machine's clock `frames` frames on, in blocks of at most
    // `block_frames`, as an audio back-end would; the frames are dropped.
    void run_frames(int64_t frames, int block_frames = 1024) {
        std::vector<int16_t> out(2 * static_cast<std::size_t>(std::max(block_frames, 1)));
        while (frames > 0) {
            const int block = static_cast<int>(std::min<int64_t>(frames, block_frames));
            machine.clock.run(block, out.data());
            frames -= block;
        }
    }

    Chip chip;
    Machine machine{chip};
};

template <typename Chip = Opl3>
struct DriverRig : MachineRig<Chip> {
    OplAccess opl{this->machine.bus};
    FmVoices voices{opl};
    TimerService timer{this->machine.bus, this->machine.cpu};
};

}  // namespace fmdeck
