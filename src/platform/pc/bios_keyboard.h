// The BIOS keyboard: the 16-word type-ahead buffer of the BIOS data area with
// its head and tail words, the shift flags byte, and the keyboard interrupt
// 0x16 that reads from it.
//
// The host (a renderer) types strokes in; each stroke carries the shift state
// it was made with. They wait in a queue of the host's, however many come (a
// paste, a stalled link), and enter the BIOS buffer one at a time, each when
// the buffer is empty, as the program drains it; the shift flags take the
// stroke's state as it enters: so a key read is always seen with the Shift it
// was typed with, though a terminal reports no key releases.
//
// A key the user typed on the host meets the host's gate when it reaches the
// front of the queue: the host takes its own keys there (and the key that
// closes its help), so that a host key in a burst acts in its turn, after
// the program has read every key before it. Foreground only.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <ostream>

#include "platform/pc/bios_registers.h"
#include "platform/pc/host_keys.h"
#include "platform/pc/host_service.h"

namespace fmdeck {

// One key as the keyboard interrupt stores it.
struct KeyStroke {
    uint8_t character = 0;    // AL: the character code, 0 for none
    uint8_t scan_code = 0;    // AH: the PC keyboard's scan code
    uint8_t shift_flags = 0;  // the shift-flags byte while it was pressed
    bool operator==(const KeyStroke&) const = default;
};

std::ostream& operator<<(std::ostream& out, const KeyStroke& stroke);

// A key as the user typed it on the host: its stroke, and the host's key it
// is, if it is one.
struct TypedKey {
    KeyStroke stroke;
    std::optional<HostKey> host;
};

// What a typed key meets at the front of the host's queue.
class KeyGate {
public:
    // Whether the host takes the key, which then never enters the buffer.
    virtual bool takes(const TypedKey& key) = 0;

protected:
    ~KeyGate() = default;
};

// Shift flags (byte 0x417):
//   bit 0 right Shift   bit 1 left Shift   bit 2 Ctrl   bit 3 Alt
inline constexpr uint8_t shift_right = 0x01;
inline constexpr uint8_t shift_left = 0x02;
inline constexpr uint8_t shift_ctrl = 0x04;
inline constexpr uint8_t shift_alt = 0x08;

class BiosKeyboard {
public:
    // BIOS data area addresses.
    static constexpr uint16_t shift_flags_address = 0x417;
    static constexpr uint16_t buffer_head_address = 0x41A;
    static constexpr uint16_t buffer_tail_address = 0x41C;
    static constexpr uint16_t buffer_start = 0x01E;  // offsets from 0x400, as
    static constexpr uint16_t buffer_end = 0x03E;    // the head and tail hold them

    BiosKeyboard();

    void set_host(HostService* host) { host_ = host; }
    // The gate of the keys the user types (null: none, every key enters).
    void set_gate(KeyGate* gate) { gate_ = gate; }
    // How long an idle poll yields the processor at most (tests set 0); the
    // host ends the wait early when input comes or a frame is due.
    void set_idle_sleep(std::chrono::microseconds sleep) { idle_sleep_ = sleep; }

    // "Key waiting": serves the host, then compares the head and tail words.
    // When no key waits, it waits for the host's input first, until the
    // host's next frame is due and the idle time at most: a loop that polls
    // without end then runs once a frame, and a key is never late.
    bool key_waiting();
    // Interrupt 0x16. AH=0x00: waits for a key (serving the host meanwhile)
    // and takes it, AL the character and AH the scan code; with no host to
    // bring one, an empty buffer gives AX=0. AH=0x02: AL the shift flags.
    void int_16h(BiosRegisters& regs);
    uint8_t shift_flags() const { return data_area_[shift_flags_address - 0x400]; }
    uint16_t data_word(uint16_t address) const;

    // The host's side. A stroke of the host's own (the quit keys) enters as
    // it is; a key the user typed passes the gate first.
    void type(KeyStroke stroke);
    void type_user_key(const TypedKey& key);
    // Throws away every stroke, in the buffer and queued.
    void clear();
    // The keys in the host's queue, not yet in the buffer.
    size_t queued() const { return pending_.size(); }
    // Whether the program has read every key typed: none queued, none in
    // the buffer.
    bool idle() const { return pending_.empty() && buffer_empty(); }

private:
    bool buffer_empty() const;
    void feed();
    void store(KeyStroke stroke);
    void set_data_word(uint16_t address, uint16_t value);

    std::array<uint8_t, 0x100> data_area_{};  // 0x400-0x4FF
    struct Queued {
        TypedKey key;
        bool gated = false;  // the user's, through the gate
    };
    std::deque<Queued> pending_;
    HostService* host_ = nullptr;
    KeyGate* gate_ = nullptr;
    std::chrono::microseconds idle_sleep_{100'000};
};

}  // namespace fmdeck
