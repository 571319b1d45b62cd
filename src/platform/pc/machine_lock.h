// The lock that the foreground and the machine thread share: on the PC it is
// the processor's interrupt flag. The machine thread holds it while it runs an
// interrupt or computes a block of frames; the foreground holds it while the
// player has interrupts disabled, and for each single port access. It is
// recursive so that a port access made while the lock is already held (from
// an interrupt handler, or inside a stretch with interrupts off) just nests.
#pragma once

#include <mutex>

namespace fmdeck {

class MachineLock {
public:
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
    bool try_lock() { return mutex_.try_lock(); }

private:
    std::recursive_mutex mutex_;
};

}  // namespace fmdeck
