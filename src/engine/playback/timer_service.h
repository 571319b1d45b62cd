// The clock of playback. The service takes the timer interrupt (IRQ 0,
// vector 8) over, speeds the PIT up from 18.2 Hz to about 1024 interrupts a
// second, and on every interrupt runs four software timer slots, each calling
// its own routine at its own rate: a slot adds its rate to a 1/1024
// accumulator and fires when that passes 1024, so a rate is a number of calls
// per second. The previous handler (the BIOS time of day) gets every interrupt
// that completes another 65536 PIT clocks, so it keeps its standard pace.
//
// Playback control installs the service when a song starts, fills and enables
// slots 0 and 1, and disables them and removes the service when it stops; the
// sequencer changes the two rates from inside slot 0's callback and from the
// foreground.
//
// Threads: timer_interrupt runs on the machine thread with the machine lock
// held. timer_install and timer_remove run in the foreground and disable
// interrupts around their work. The slot operations change one field each,
// without masking interrupts: every slot field is one word stored whole, so
// the interrupt sees either the old value or the new one.
#pragma once

#include <array>
#include <cstdint>

#include "platform/pc/cpu.h"
#include "platform/pc/port_bus.h"
#include "platform/pc/routine.h"
#include "platform/pc/shared_word.h"

namespace fmdeck {

inline constexpr int timer_slot_count = 4;
inline constexpr int32_t timer_installed_divisor = 1165;  // 1193182 / 1165 = 1024.19 Hz
inline constexpr int32_t timer_removed_divisor = 65536;   // the standard 18.2 Hz
inline constexpr uint32_t timer_slot_threshold = 1024;
inline constexpr uint32_t timer_chain_threshold = 65536;

struct TimerSlot {
    SharedWord<uint32_t> enabled;      // nonzero: the interrupt runs this slot
    SharedWord<uint32_t> rate;         // fires `rate` times per 1024 interrupts
    SharedWord<uint32_t> accumulator;  // the next call's fraction, in 1/1024ths
    // Called from the interrupt. Points at a routine that its owner keeps
    // alive while the slot may fire.
    SharedWord<const Routine*> callback;
};

class TimerService {
public:
    TimerService(PortBus& bus, Cpu& cpu);
    ~TimerService();  // removes the service if it is still installed
    TimerService(const TimerService&) = delete;
    TimerService& operator=(const TimerService&) = delete;

    void timer_install();
    void timer_remove();
    void timer_set_divisor(int32_t divisor);

    // Slots 0 to 3; other slot numbers are ignored.
    void timer_slot_set_callback(int slot, const Routine& routine);
    void timer_slot_set_callback(int slot, const Routine&& routine) = delete;  // keep it alive
    void timer_slot_set_rate(int slot, uint32_t rate);
    void timer_slot_enable(int slot);
    void timer_slot_disable(int slot);

    // The handler in vector 8 while installed: one tick of every slot, then
    // the chain or the end of interrupt.
    void timer_interrupt();
    // Does nothing: every slot's callback after timer_install.
    void timer_null_callback() {}

    bool installed() const { return installed_; }
    int32_t divisor() const { return divisor_; }
    uint32_t chain_accumulator() const { return chain_accumulator_; }
    Routine previous_handler() const { return previous_handler_; }
    const std::array<TimerSlot, timer_slot_count>& slots() const { return slots_; }

    // What the service keeps, for a checkpoint and its restore (under the
    // machine lock). The slots' callbacks point at routines of the engine
    // that holds the service, so a state is put back into the service it
    // came from.
    struct State {
        std::array<TimerSlot, timer_slot_count> slots;
        bool installed = false;
        int32_t divisor = 0;
        uint32_t chain_accumulator = 0;
        Routine previous_handler;
    };
    State state() const;
    void restore_state(const State& state);

private:
    TimerSlot* slot_at(int slot);

    PortBus& bus_;
    Cpu& cpu_;
    const Routine null_callback_ = Routine::of<&TimerService::timer_null_callback>(*this);
    std::array<TimerSlot, timer_slot_count> slots_;
    bool installed_ = false;          // foreground only
    SharedWord<int32_t> divisor_;     // the interrupt reads it
    uint32_t chain_accumulator_ = 0;  // under the machine lock
    Routine previous_handler_;        // under the machine lock
};

}  // namespace fmdeck
