/*
 * Counts channel 0 down and reports each time it runs out. Port writes gather a count by the
 * access mode of the last control word and pass it to load(), which starts a stopped channel or
 * only changes the reload value of a running one. advance() then uses up the clocks, and reads
 * show what is left or the latched value.
 */
#include "platform/pc/pit.h"

namespace fmdeck {

namespace {

constexpr int32_t pit_longest_count = 65536;

}  // namespace

uint8_t Pit::read(uint16_t port) {
    if (port != pit_channel0_port) {
        return 0xFF;
    }
    // The count as the chip shows it (65536 reads as 0), or the one latched.
    // A latch holds until it has been read whole.
    const uint16_t count = latched_ ? latch_ : static_cast<uint16_t>(clocks_until_irq());
    // In low-then-high mode the first read gives the low byte and the second the high: 999
    // (0x03E7) reads as 0xE7, then 0x03. Only the second frees the latch.
    bool high = access_ == Access::high;
    bool last = true;
    if (access_ == Access::low_then_high) {
        high = read_high_next_;
        last = read_high_next_;
        read_high_next_ = !read_high_next_;
    }
    if (last) {
        latched_ = false;
    }
    return static_cast<uint8_t>(high ? count >> 8 : count & 0xFF);
}

void Pit::write(uint16_t port, uint8_t value) {
    if (port == pit_command_port) {
        if ((value >> 6) != 0) {
            return;  // channels 1 and 2 drive nothing here
        }
        const auto access = static_cast<Access>((value >> 4) & 3);
        if (access == Access::latch) {
            latched_ = true;
            latch_ = static_cast<uint16_t>(clocks_until_irq());
            return;
        }
        access_ = access;
        counting_ = false;
        // Both byte sequences start over, so the next byte written is taken as a low byte even if
        // half a count came before.
        write_high_next_ = false;
        read_high_next_ = false;
        latched_ = false;
        return;
    }
    if (port != pit_channel0_port) {
        return;
    }
    switch (access_) {
        case Access::low:
            load(value);
            break;
        case Access::high:
            load(value << 8);
            break;
        case Access::latch:  // never kept: a latch command leaves access_ alone
        case Access::low_then_high:
            if (!write_high_next_) {
                low_byte_ = value;
                write_high_next_ = true;
            } else {
                write_high_next_ = false;
                load(low_byte_ | value << 8);
            }
            break;
    }
}

int Pit::advance(int64_t clocks) {
    if (!counting_) {
        return 0;
    }
    int expiries = 0;
    // Reaching zero exactly counts as running out, so remaining_ never rests at 0. With 30 left
    // and a reload of 100, 250 clocks give 3 expiries and leave 80.
    while (clocks >= remaining_) {
        clocks -= remaining_;
        remaining_ = reload_;
        ++expiries;
    }
    remaining_ -= clocks;
    return expiries;
}

void Pit::load(int32_t count) {
    reload_ = count == 0 ? pit_longest_count : count;
    // A running count keeps its remaining_; advance() picks up the new reload_ when it runs out.
    if (!counting_) {
        remaining_ = reload_;
        counting_ = true;
    }
}

}  // namespace fmdeck
