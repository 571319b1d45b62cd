// The screen-and-keyboard half of the PC with the player's video layer on
// it, for the tests and benchmarks of what draws: the port bus, the VGA with
// BIOS video and keyboard, the text video layer, the drawing primitives and
// the key reader, wired as the Deck wires them, with no chip and no clock.
// A test derives from it or builds one; foreground only.
#pragma once

#include "platform/pc/machine_lock.h"
#include "platform/pc/pc_screen.h"
#include "platform/pc/port_bus.h"
#include "ui/keys.h"
#include "ui/text_video.h"
#include "ui/ui_primitives.h"

namespace fmdeck {

struct ScreenRig {
    ScreenRig() = default;
    ScreenRig(const ScreenRig&) = delete;
    ScreenRig& operator=(const ScreenRig&) = delete;

    MachineLock lock;
    PortBus ports{lock};
    PcScreen pc{ports};
    TextVideo video{ports, pc.memory, pc.bios_video};
    UiPrimitives ui{video};
    KeyReader keys{pc.keyboard};
};

}  // namespace fmdeck
