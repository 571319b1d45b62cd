// The lock that the foreground and the machine thread share: on the PC it is
// the processor's interrupt flag. The machine thread holds it while it runs an
// interrupt or computes a block of frames; the foreground holds it while the
// player has interrupts disabled, and for each single port access. It is
// recursive so that a port access made while the lock is already held (from
// an interrupt handler, or inside a stretch with interrupts off) just nests.
//
// Nesting is the common case (the FM driver's every port access inside the
// timer's interrupt), so the holder is known without the mutex: a thread
// finds its own id as the owner only while it holds the lock, as no other
// thread ever writes its id there.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

namespace fmdeck {

class MachineLock {
public:
    void lock() {
        const std::thread::id self = std::this_thread::get_id();
        if (owner_.load(std::memory_order_relaxed) == self) {
            ++depth_;
            return;
        }
        mutex_.lock();
        owner_.store(self, std::memory_order_relaxed);
        depth_ = 1;
    }
    void unlock() {
        if (--depth_ == 0) {
            owner_.store(std::thread::id{}, std::memory_order_relaxed);
            mutex_.unlock();
        }
    }
    bool try_lock() {
        const std::thread::id self = std::this_thread::get_id();
        if (owner_.load(std::memory_order_relaxed) == self) {
            ++depth_;
            return true;
        }
        if (!mutex_.try_lock()) {
            return false;
        }
        owner_.store(self, std::memory_order_relaxed);
        depth_ = 1;
        return true;
    }

private:
    std::mutex mutex_;
    std::atomic<std::thread::id> owner_{};
    int depth_ = 0;  // the holder's alone
};

}  // namespace fmdeck
