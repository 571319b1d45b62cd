// OPL register access and detection: the lowest layer of the FM driver. It
// writes the registers of an OPL2/OPL3 through the chip's four ports, keeps
// the last value written to each register from 0xB0 up (the voice layer reads
// them back to release notes, switch drums and change pan), finds the chip by
// its timer flags and puts it into a known state.
//
// Called from the timer interrupt (through the voice layer) and from the
// foreground. It takes no lock of its own: each port access takes the machine
// lock by itself, and a foreground caller holds the machine lock around each
// whole driver call while a song plays, so that no interrupt-side write falls
// between the register-number and data halves of one of its writes.
//
// Until the first opl_init the base port is 0 and no access reaches any port
// (ports 0 to 3 belong to the DMA controller); the stored values still change.
#pragma once

#include <array>
#include <cstdint>

#include "platform/pc/port_bus.h"

namespace fmdeck {

// The last value written through opl_write or opl_write_bank1 to each register
// 0xB0..0xF5, one table per bank. Lower registers are not kept.
struct OplShadow {
    static constexpr int first_register = 0xB0;
    static constexpr int last_register = 0xF5;
    static constexpr int registers_per_bank = last_register - first_register + 1;
    static_assert(registers_per_bank == 70);

    std::array<std::array<uint8_t, registers_per_bank>, 2> banks{};

    static constexpr bool keeps(int reg) { return reg >= first_register && reg <= last_register; }
    // The recorded value, or 0 for a register that is not kept.
    uint8_t recorded(int bank, int reg) const;
    void record(int bank, int reg, uint8_t value);
    bool operator==(const OplShadow&) const = default;
};

// What opl_reset puts back in the voice layer, after switching OPL3 mode on
// and before its last two register writes: the state of the 20 voices, then
// rhythm mode off. The voice layer registers itself as the hook when it is
// built.
class OplResetHook {
public:
    virtual void reset_voices() = 0;

protected:
    ~OplResetHook() = default;
};

// Chip ports, as offsets from the base port:
//   base + 0  write: register number, bank 0   read: status
//   base + 1  write: data for bank 0           read: delay only
//   base + 2  write: register number, bank 1   read: delay only
//   base + 3  write: data for bank 1           read: delay only
inline constexpr int opl_address_port = 0;
inline constexpr int opl_data_port = 1;
inline constexpr int opl_bank1_address_port = 2;
inline constexpr int opl_bank1_data_port = 3;

// Where the probe of opl_init(0) looks, in order, and where it settles when
// nothing answers.
inline constexpr std::array<uint16_t, 9> opl_candidate_ports = {0x388, 0x220, 0x240, 0x260, 0x280,
                                                                0x228, 0x248, 0x268, 0x288};
inline constexpr uint16_t opl_fallback_port = 0x388;

class OplAccess {
public:
    explicit OplAccess(PortBus& bus) : bus_(bus) {}
    OplAccess(const OplAccess&) = delete;
    OplAccess& operator=(const OplAccess&) = delete;

    // The voice layer that opl_reset resets too; nullptr for none.
    void set_reset_hook(OplResetHook* hook) { reset_hook_ = hook; }

    // One register write on bank 0 (ports base, base + 1) or bank 1 (ports
    // base + 2, base + 3): the register number, four delay reads of the
    // address port, the value, four delay reads of the data port. Registers
    // 0xB0..0xF5 are recorded in the shadow first.
    void opl_write(uint8_t reg, uint8_t value);
    void opl_write_bank1(uint8_t reg, uint8_t value);

    // 1 when a chip at the current base port runs its timer 1 out, else 0.
    int opl_detect();
    // Sets the base port (port 0: probes the candidates), detects, resets;
    // returns the result of the last detection. The reset runs in any case.
    int opl_init(uint16_t port);
    // Every register of both banks zero, OPL3 mode on, two-operator channels,
    // the voices reset, rhythm mode off, waveform selection on.
    void opl_reset();
    // Bank-1 register 5 = on (0 off, 1 on); switching on also clears the
    // four-operator connections.
    void opl_set_opl3_mode(int on);

    // The port sequence of opl_write (bank 0) or opl_write_bank1 (bank 1),
    // left out of the shadow.
    void write_unrecorded(int bank, uint8_t reg, uint8_t value);
    // Raw access for the voice layer's operator write, which has a port
    // sequence of its own. offset is from the base port; nothing happens
    // while the base port is 0.
    void port_write(int offset, uint8_t value);
    void delay_reads(int offset);  // four reads, about a microsecond each on the ISA bus

    const OplShadow& shadow() const { return shadow_; }
    uint16_t base_port() const { return base_port_; }

    // What the driver keeps, for a checkpoint and its restore.
    struct State {
        uint16_t base_port = 0;
        OplShadow shadow;
    };
    State state() const { return {base_port_, shadow_}; }
    void restore_state(const State& state) {
        base_port_ = state.base_port;
        shadow_ = state.shadow;
    }

private:
    uint8_t read_status();

    PortBus& bus_;
    OplResetHook* reset_hook_ = nullptr;
    uint16_t base_port_ = 0;
    OplShadow shadow_;
};

}  // namespace fmdeck
