#include "engine/fm/opl_access.h"

namespace fmdeck {

namespace {

// Registers this layer uses by number:
//   0x01      test / waveform select enable (bit 5)
//   0x02      timer 1 count (80-microsecond steps, counts up to overflow)
//   0x04      bank 0: timer control   bank 1: four-operator connections
//   0x05      bank 1: OPL3 mode enable (bit 0)
//   0x08      composite sine mode, note select
//   0xBD      rhythm enable and drum bits, tremolo and vibrato depth
constexpr uint8_t reg_test = 0x01;
constexpr uint8_t reg_timer1_count = 0x02;
constexpr uint8_t reg_timer_control = 0x04;
constexpr uint8_t reg_four_operator = 0x04;
constexpr uint8_t reg_opl3_mode = 0x05;
constexpr uint8_t reg_note_select = 0x08;
constexpr uint8_t last_chip_register = 0xF5;

// Timer control (bank-0 register 4):
//   bit 7  reset the status flags (the other bits are then ignored)
//   bit 6  mask timer 1   bit 5  mask timer 2
//   bit 1  start timer 2  bit 0  start timer 1
constexpr uint8_t timers_masked_and_stopped = 0x60;
constexpr uint8_t reset_status_flags = 0x80;
constexpr uint8_t start_timer1_mask_timer2 = 0x21;
constexpr uint8_t timer1_count_one_step = 0xFF;
// The reset leaves 6 here, not 0, as the chip has always been left.
constexpr uint8_t timer_control_after_reset = 0x06;
constexpr uint8_t waveform_select_enable = 0x20;

// Status (read at base + 0):
//   bit 7  set while an unmasked timer has run out
//   bit 6  timer 1 ran out      bit 5  timer 2 ran out
// The low five bits differ between chips and are ignored.
constexpr uint8_t status_flag_bits = 0xE0;
constexpr uint8_t status_timer1_expired = 0xC0;
// Status reads that wait for timer 1 to run out: one step is 80
// microseconds, each read costs about one on the ISA bus.
constexpr int timer1_wait_reads = 200;

constexpr int delay_reads_per_access = 4;

}  // namespace

uint8_t OplShadow::recorded(int bank, int reg) const {
    return keeps(reg) ? banks[bank & 1][reg - first_register] : uint8_t{0};
}

void OplShadow::record(int bank, int reg, uint8_t value) {
    if (keeps(reg)) {
        banks[bank & 1][reg - first_register] = value;
    }
}

void OplAccess::opl_write(uint8_t reg, uint8_t value) {
    shadow_.record(0, reg, value);
    write_unrecorded(0, reg, value);
}

void OplAccess::opl_write_bank1(uint8_t reg, uint8_t value) {
    shadow_.record(1, reg, value);
    write_unrecorded(1, reg, value);
}

int OplAccess::opl_detect() {
    opl_write(reg_timer_control, timers_masked_and_stopped);
    opl_write(reg_timer_control, reset_status_flags);
    const uint8_t first_status = read_status();
    opl_write(reg_timer1_count, timer1_count_one_step);
    opl_write(reg_timer_control, start_timer1_mask_timer2);
    for (int i = 0; i < timer1_wait_reads; ++i) {
        read_status();
    }
    const uint8_t second_status = read_status();
    opl_write(reg_timer_control, timers_masked_and_stopped);
    opl_write(reg_timer_control, reset_status_flags);
    const bool answered = (first_status & status_flag_bits) == 0 &&
                          (second_status & status_flag_bits) == status_timer1_expired;
    return answered ? 1 : 0;
}

int OplAccess::opl_init(uint16_t port) {
    int found = 0;
    if (port != 0) {
        base_port_ = port;
        found = opl_detect();
    } else {
        for (uint16_t candidate : opl_candidate_ports) {
            base_port_ = candidate;
            found = opl_detect();
            if (found != 0) {
                break;
            }
        }
        if (found == 0) {
            base_port_ = opl_fallback_port;
            found = opl_detect();
        }
    }
    opl_reset();
    return found;
}

void OplAccess::opl_reset() {
    for (int reg = 1; reg <= last_chip_register; ++reg) {
        opl_write(static_cast<uint8_t>(reg), 0);
        opl_write_bank1(static_cast<uint8_t>(reg), 0);
    }
    opl_write(reg_timer_control, timer_control_after_reset);
    opl_write_bank1(reg_opl3_mode, 1);
    opl_write_bank1(reg_four_operator, 0);
    if (reset_hook_ != nullptr) {
        reset_hook_->reset_voices();
    }
    opl_write(reg_note_select, 0);
    opl_write(reg_test, waveform_select_enable);
}

void OplAccess::opl_set_opl3_mode(int on) {
    opl_write_bank1(reg_opl3_mode, static_cast<uint8_t>(on));
    if (on != 0) {
        opl_write_bank1(reg_four_operator, 0);
    }
}

void OplAccess::write_unrecorded(int bank, uint8_t reg, uint8_t value) {
    const int address_port = bank == 0 ? opl_address_port : opl_bank1_address_port;
    const int data_port = bank == 0 ? opl_data_port : opl_bank1_data_port;
    port_write(address_port, reg);
    delay_reads(address_port);
    port_write(data_port, value);
    delay_reads(data_port);
}

void OplAccess::port_write(int offset, uint8_t value) {
    if (base_port_ != 0) {
        bus_.write(static_cast<uint16_t>(base_port_ + offset), value);
    }
}

void OplAccess::delay_reads(int offset) {
    if (base_port_ != 0) {
        for (int i = 0; i < delay_reads_per_access; ++i) {
            bus_.read(static_cast<uint16_t>(base_port_ + offset));
        }
    }
}

uint8_t OplAccess::read_status() {
    // With no base port there is no chip to ask: read as an empty bus does.
    return base_port_ != 0 ? bus_.read(static_cast<uint16_t>(base_port_ + opl_address_port))
                           : uint8_t{0xFF};
}

}  // namespace fmdeck
