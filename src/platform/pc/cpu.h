// The processor as the player's code sees it: the interrupt flag and the
// interrupt vectors.
//
// The interrupt flag is the machine lock. Disabling interrupts takes the lock,
// so the machine thread can neither compute frames nor run an interrupt until
// they are enabled again. Like the processor's flag it is a flag, not a count:
// disabling twice and enabling once leaves interrupts enabled. The flag belongs
// to the foreground, which disables and enables on one thread.
//
// Vectors are read and set by the foreground (under the lock, taken here) and
// entered by the machine thread, which holds the lock while a handler runs.
// Every vector starts out at a handler that does nothing, as an IRET would.
#pragma once

#include <array>
#include <cstdint>

#include "platform/pc/machine_lock.h"
#include "platform/pc/routine.h"
#include "platform/pc/shared_word.h"

namespace fmdeck {

// IRQ 0, the interval timer, is vector 8 as the BIOS sets the controller up.
inline constexpr uint8_t timer_vector = 8;

class Cpu {
public:
    explicit Cpu(MachineLock& lock);
    Cpu(const Cpu&) = delete;
    Cpu& operator=(const Cpu&) = delete;

    // CLI and STI, from the foreground.
    void disable_interrupts();
    void enable_interrupts();
    bool interrupts_enabled() const { return !interrupts_disabled_; }

    Routine get_vector(uint8_t number) const;
    void set_vector(uint8_t number, Routine handler);

    // A far jump to a saved handler from inside an interrupt handler: the
    // interrupt is then that handler's to finish, end of interrupt included.
    // The caller returns as soon as this does.
    void continue_at(const Routine& handler) { handler(); }

    // Enters the handler in the vector and runs it to its end (machine thread).
    void interrupt(uint8_t number);

    // All 256 vectors at once, for a checkpoint of the machine and its
    // restore. The interrupt flag belongs to the foreground's flow of
    // control and is no part of one.
    using Vectors = std::array<Routine, 256>;
    Vectors vectors() const;
    void set_vectors(const Vectors& vectors);

private:
    static void return_from_interrupt(void*) {}

    MachineLock& lock_;
    SharedWord<bool> interrupts_disabled_;
    Vectors vectors_;
};

}  // namespace fmdeck
