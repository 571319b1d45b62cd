// For the playback tests: the FM driver and the timer service on a bus whose
// chip, PIT and PIC ports are one recording device, so that the order of
// every port access can be checked. A test builds two of them: one driven by
// the code under test, and a twin that is handed the driver and timer calls
// the code should make, in the order it should make them; the two logs must
// then be the same.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "engine/fm/opl_access.h"
#include "engine/fm/voices.h"
#include "engine/playback/timer_service.h"
#include "platform/pc/cpu.h"
#include "platform/pc/port_bus.h"
#include "platform/pc/recording_device.h"
#include "testing/opl_writes.h"

namespace fmdeck {

struct PlaybackRig {
    PlaybackRig() {
        bus.claim(0x20, 1, ports);
        bus.claim(0x40, 1, ports);
        bus.claim(0x43, 1, ports);
        bus.claim(0x388, 4, ports);
    }
    // The chip at 0x388 reset, in the given mode, with the log empty.
    void initialise(uint8_t rhythm = 0) {
        opl.opl_init(0x388);
        voices.fm_set_rhythm_mode(rhythm);
        ports.clear();
    }
    // Every access since the last call.
    std::vector<PortAccess> log() {
        std::vector<PortAccess> result = ports.log();
        ports.clear();
        return result;
    }
    // The chip's register writes since the last call (the log must hold
    // nothing else).
    std::vector<OplWrite> writes() { return opl_writes(log()); }

    MachineLock lock;
    PortBus bus{lock};
    Cpu cpu{lock};
    RecordingDevice ports;
    OplAccess opl{bus};
    FmVoices voices{opl};
    TimerService timer{bus, cpu};
};

}  // namespace fmdeck
