/*
 * Guards the vector table and the interrupt flag with one machine lock, held from disabling to
 * enabling and otherwise just for the length of a call.
 */
#include "platform/pc/cpu.h"

#include <mutex>

namespace fmdeck {

Cpu::Cpu(MachineLock& lock) : lock_(lock) {
    // With each entry callable from the start, interrupt() needs no test for an unset vector.
    vectors_.fill(Routine{&Cpu::return_from_interrupt, nullptr});
}

void Cpu::disable_interrupts() {
    if (!interrupts_disabled_) {
        lock_.lock();
        interrupts_disabled_ = true;
    }
}

void Cpu::enable_interrupts() {
    if (interrupts_disabled_) {
        // Cleared before the unlock, so the flag changes only while the lock is held.
        interrupts_disabled_ = false;
        lock_.unlock();
    }
}

Routine Cpu::get_vector(uint8_t number) const {
    std::lock_guard guard(lock_);
    return vectors_[number];
}

void Cpu::set_vector(uint8_t number, Routine handler) {
    std::lock_guard guard(lock_);
    vectors_[number] = handler;
}

Cpu::Vectors Cpu::vectors() const {
    std::lock_guard guard(lock_);
    return vectors_;
}

void Cpu::set_vectors(const Vectors& vectors) {
    std::lock_guard guard(lock_);
    vectors_ = vectors;
}

void Cpu::interrupt(uint8_t number) {
    std::lock_guard guard(lock_);
    vectors_[number]();
}

}  // namespace fmdeck
