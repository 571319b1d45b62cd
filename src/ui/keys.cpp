/*
 * Turns at most one waiting key of the BIOS keyboard into a single code per call, a character
 * winning over the scan code.
 */
#include "ui/keys.h"

namespace fmdeck {

namespace {

constexpr uint8_t eitherShift = shift_right | shift_left;

}  // namespace

KeyCode KeyReader::readKey() {
    // Checked first because BIOS function 0 waits for a key when the buffer is empty.
    if (!keyboard_.key_waiting()) {
        return KEY_NONE;
    }
    BiosRegisters regs{.ax = 0x0000};  // read key
    keyboard_.int_16h(regs);
    const uint8_t character = regs.al();
    const uint8_t scanCode = regs.ah();
    if (character != 0) {
        return character;
    }
    if (scanCode != 0) {
        const bool shifted = (keyboard_.shift_flags() & eitherShift) != 0;
        // Shift+Down: 0x100 + 0x50 + 0x200 = 0x350.
        return KEY_EXTENDED + scanCode + (shifted ? KEY_SHIFTED : 0);
    }
    return KEY_NONE;
}

}  // namespace fmdeck
