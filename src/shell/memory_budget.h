// The memory that the jobs of `--render-to` may take at once, shared out by
// the songs' sizes: a job takes a song's estimate (renderMemoryBytes of
// render_job.h) before it starts it and gives it back when the song is
// done, and waits while that would pass the budget, unless no song is
// rendering then (one always may, whatever its size).
//
// Any thread; one budget for the jobs of one run.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace fmdeck {

class MemoryBudget {
public:
    explicit MemoryBudget(uint64_t bytes) : bytes_(bytes) {}

    // Takes `bytes` once they fit beside what is taken (or nothing is), and
    // returns true; false, taking nothing, once `cancel` turns true.
    bool take(uint64_t bytes, const std::atomic<bool>& cancel);
    void giveBack(uint64_t bytes);

    // The most taken at once so far.
    uint64_t peakTaken() const;

private:
    const uint64_t bytes_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t taken_ = 0;
    uint64_t peak_ = 0;
};

}  // namespace fmdeck
