/*
 * Tracks IRQ 0 with two flags: a request sets one, and acknowledge_irq0() turns it into the
 * in-service flag, which blocks further delivery until write() sees an end of interrupt.
 */
#include "platform/pc/pic.h"

namespace fmdeck {

namespace {

constexpr uint8_t ocw2_kind_mask = 0x18;  // zero for an OCW2
constexpr uint8_t ocw2_command_mask = 0xE0;
constexpr uint8_t ocw2_specific_end_of_interrupt = 0x60;
constexpr uint8_t ocw2_level_mask = 0x07;

}  // namespace

uint8_t Pic::read(uint16_t) {
    return requested_ ? 0x01 : 0x00;
}

void Pic::write(uint16_t port, uint8_t value) {
    if (port != pic_command_port || (value & ocw2_kind_mask) != 0) {
        return;
    }
    const uint8_t command = value & ocw2_command_mask;
    // 0x60 names level 0 and ends IRQ 0; 0x61 names level 1 and leaves it in service.
    if (command == pic_end_of_interrupt ||
        (command == ocw2_specific_end_of_interrupt && (value & ocw2_level_mask) == 0)) {
        in_service_ = false;
    }
}

bool Pic::acknowledge_irq0() {
    if (!requested_ || in_service_) {
        return false;
    }
    requested_ = false;
    in_service_ = true;
    return true;
}

}  // namespace fmdeck
