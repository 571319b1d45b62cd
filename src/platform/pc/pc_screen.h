// The screen and keyboard side of the emulated PC, as one plain composition
// that the shell (or a test) owns beside the rest of the machine: the memory
// bus with the VGA in its window, the VGA's ports on the port bus, the BIOS
// video services and the BIOS keyboard. A renderer is attached to the
// keyboard as its host; the player's video layer and key reader take the
// pieces by reference.
#pragma once

#include "platform/pc/bios_keyboard.h"
#include "platform/pc/bios_video.h"
#include "platform/pc/memory_bus.h"
#include "platform/pc/port_bus.h"
#include "platform/pc/vga.h"

namespace fmdeck {

struct PcScreen {
    explicit PcScreen(PortBus& bus) : ports(bus) { vga.attach(bus, memory); }
    PcScreen(const PcScreen&) = delete;
    PcScreen& operator=(const PcScreen&) = delete;

    PortBus& ports;
    MemoryBus memory;
    Vga vga;
    BiosVideo bios_video{vga};
    BiosKeyboard keyboard;
};

}  // namespace fmdeck
