/*
 * Keeps a count of bytes taken under one mutex; take() waits on it and giveBack() wakes the
 * waiters.
 */
#include "shell/memory_budget.h"

#include <algorithm>
#include <chrono>

namespace fmdeck {
namespace {

// How often a waiting job looks whether the run was called off.
constexpr std::chrono::milliseconds cancelLook{50};

}  // namespace

bool MemoryBudget::take(uint64_t bytes, const std::atomic<bool>& cancel) {
    std::unique_lock<std::mutex> hold(mutex_);
    // Subtracts instead of adding, so huge sizes cannot wrap: with 60 of 100 taken, another 60
    // exceeds the 40 left and waits.
    while (taken_ > 0 && (bytes > bytes_ || taken_ > bytes_ - bytes)) {
        if (cancel.load()) {
            return false;
        }
        // Setting `cancel` notifies nobody, so the wait is timed.
        changed_.wait_for(hold, cancelLook);
    }
    if (cancel.load()) {
        return false;
    }
    taken_ += bytes;
    peak_ = std::max(peak_, taken_);
    return true;
}

void MemoryBudget::giveBack(uint64_t bytes) {
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        taken_ -= std::min(bytes, taken_);
    }
    // Wakes all, since waiters differ in size and one that still does not fit would swallow a
    // single wake-up.
    changed_.notify_all();
}

uint64_t MemoryBudget::peakTaken() const {
    const std::lock_guard<std::mutex> hold(mutex_);
    return peak_;
}

}  // namespace fmdeck
