// Standard output on the emulated text screen, as DOS's console device
// writes it through the BIOS: each character lands at the cursor in light
// grey on black (attribute 7) and moves it on, a carriage return goes to the
// start of the line, a line feed to the start of the next (the C library's
// text mode puts the return before it), a tab to the next multiple of eight,
// a backspace one back; the last line full, the screen scrolls up a line.
// The page shows the player's exit text so, on the 80x25 screen that the
// player leaves behind, where DOS printed it.
//
// Reaches the screen through the memory bus (the text buffer at 0xB8000)
// and interrupt 0x10 (the cursor). Foreground only.
#pragma once

#include <streambuf>

#include "platform/pc/bios_video.h"
#include "platform/pc/memory_bus.h"
#include "platform/pc/vga.h"

namespace fmdeck {

class ScreenConsole : public std::streambuf {
public:
    // Starts at the VGA's cursor.
    ScreenConsole(MemoryBus& memory, BiosVideo& bios_video, const Vga& vga);

protected:
    int_type overflow(int_type c) override;

private:
    static constexpr uint8_t attribute = 0x07;

    void put(uint8_t c);
    void newLine();
    void store(int row, int column, uint8_t character);
    void moveCursor();

    MemoryBus& memory_;
    BiosVideo& biosVideo_;
    const Vga& vga_;
    int row_;
    int column_;
};

}  // namespace fmdeck
