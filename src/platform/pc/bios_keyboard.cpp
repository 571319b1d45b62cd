/*
 * Moves typed strokes from a host-side queue into a byte image of the BIOS data area, and hands
 * them to the program through the interrupt call. Both the poll and the read call feed() before
 * they look at the buffer, so typing alone changes nothing the program can see. The head and tail
 * words live inside the byte image, and their being equal is the one sign of an empty buffer.
 */
#include "platform/pc/bios_keyboard.h"

#include <thread>

namespace fmdeck {

namespace {

constexpr uint8_t read_key = 0x00;
constexpr uint8_t get_shift_flags = 0x02;
constexpr uint16_t data_area_address = 0x400;

}  // namespace

std::ostream& operator<<(std::ostream& out, const KeyStroke& stroke) {
    // The hex and uppercase settings stick to a stream, so the caller's flags are put back at the
    // end.
    const auto flags = out.flags();
    out << std::hex << std::uppercase << "{char " << int{stroke.character} << ", scan "
        << int{stroke.scan_code} << ", shift " << int{stroke.shift_flags} << '}';
    out.flags(flags);
    return out;
}

BiosKeyboard::BiosKeyboard() {
    // The zeroed array would also read as empty, but with both offsets at 0, outside the ring that
    // starts at 0x1E.
    set_data_word(buffer_head_address, buffer_start);
    set_data_word(buffer_tail_address, buffer_start);
}

uint16_t BiosKeyboard::data_word(uint16_t address) const {
    // The cast keeps the index inside the 256 bytes: 0x41A gives 0x1A.
    const uint8_t offset = static_cast<uint8_t>(address - data_area_address);
    return static_cast<uint16_t>(data_area_[offset] | data_area_[static_cast<uint8_t>(offset + 1)]
                                                          << 8);
}

void BiosKeyboard::set_data_word(uint16_t address, uint16_t value) {
    const uint8_t offset = static_cast<uint8_t>(address - data_area_address);
    data_area_[offset] = static_cast<uint8_t>(value & 0xFF);
    data_area_[static_cast<uint8_t>(offset + 1)] = static_cast<uint8_t>(value >> 8);
}

bool BiosKeyboard::buffer_empty() const {
    return data_word(buffer_head_address) == data_word(buffer_tail_address);
}

bool BiosKeyboard::key_waiting() {
    if (host_ != nullptr) {
        host_->serve();
    }
    feed();
    const bool waiting = !buffer_empty();
    // The answer is settled before the wait, so a key that arrives meanwhile is reported by the
    // next call.
    if (!waiting && idle_sleep_.count() > 0) {
        if (host_ != nullptr) {
            host_->wait(idle_sleep_);
        } else {
            std::this_thread::sleep_for(idle_sleep_);
        }
    }
    return waiting;
}

void BiosKeyboard::int_16h(BiosRegisters& regs) {
    switch (regs.ah()) {
        case read_key: {
            feed();
            // Each turn serves the host and feeds again; without a host nothing could end the
            // loop.
            while (buffer_empty() && host_ != nullptr) {
                key_waiting();
            }
            if (buffer_empty()) {
                regs.ax = 0;
                return;
            }
            const uint16_t head = data_word(buffer_head_address);
            regs.ax = data_word(data_area_address + head);
            // From 0x3C the next offset would be 0x3E, the end, so it goes back to 0x1E.
            const uint16_t next = head + 2 == buffer_end ? buffer_start : head + 2;
            set_data_word(buffer_head_address, next);
            break;
        }
        case get_shift_flags:
            regs.ax = static_cast<uint16_t>((regs.ax & 0xFF00) | shift_flags());
            break;
        default:
            break;
    }
}

void BiosKeyboard::type(KeyStroke stroke) {
    pending_.push_back({TypedKey{stroke, std::nullopt}, false});
}

void BiosKeyboard::type_user_key(const TypedKey& key) {
    pending_.push_back({key, true});
}

void BiosKeyboard::clear() {
    pending_.clear();
    set_data_word(buffer_head_address, buffer_start);
    set_data_word(buffer_tail_address, buffer_start);
}

// Moves the next queued stroke into the buffer when the buffer is empty, as
// the keyboard interrupt stores it: character, then scan code, at the tail.
// The keys the host's gate takes on the way go no further.
void BiosKeyboard::feed() {
    while (!pending_.empty() && buffer_empty()) {
        const Queued next = pending_.front();
        pending_.pop_front();  // first: the gate may type or clear
        // A key that is taken leaves the buffer empty, so the loop tries the next one; a stored
        // stroke ends it.
        if (next.gated && gate_ != nullptr && gate_->takes(next.key)) {
            continue;
        }
        store(next.key.stroke);
    }
}

void BiosKeyboard::store(KeyStroke stroke) {
    // There is no test for a full ring: feed() calls this only when the buffer is empty.
    const uint16_t tail = data_word(buffer_tail_address);
    set_data_word(data_area_address + tail,
                  static_cast<uint16_t>(stroke.character | stroke.scan_code << 8));
    const uint16_t next = tail + 2 == buffer_end ? buffer_start : tail + 2;
    set_data_word(buffer_tail_address, next);
    data_area_[shift_flags_address - data_area_address] = stroke.shift_flags;
}

}  // namespace fmdeck
