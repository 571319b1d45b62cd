/*
 * Checks the budget with real threads: how many jobs run together, that a waiting job gives up on
 * cancel, and how a song's estimate grows with its file size. Upper bounds are strict, while the
 * concurrency actually reached depends on scheduling.
 */
#include "shell/memory_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "shell/render_job.h"

namespace fmdeck {
namespace {

// Jobs of a size taking the budget at once, each a moment: the most that
// ran together, as the jobs saw it.
int mostAtOnce(uint64_t budget, uint64_t each, int jobs) {
    MemoryBudget memory(budget);
    const std::atomic<bool> never{false};
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < jobs; ++i) {
        threads.emplace_back([&] {
            for (int round = 0; round < 3; ++round) {
                EXPECT_TRUE(memory.take(each, never));
                const int now = ++running;
                // Raises the maximum without a lock: a failed exchange reloads `seen`, and the
                // loop ends once `most` is at least `now`.
                for (int seen = most.load();
                     now > seen && !most.compare_exchange_weak(seen, now);) {
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                // Must come before giveBack(); otherwise the next job could start while this one
                // still counted, and two would be seen where one ran.
                --running;
                memory.giveBack(each);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // A job larger than the budget runs alone, so the peak may reach its size.
    EXPECT_LE(memory.peakTaken(), std::max(budget, each));
    return most.load();
}

TEST(MemoryBudget, JobsRunTogetherOnlyAsFarAsTheBudgetGoes) {
    EXPECT_EQ(mostAtOnce(100, 60, 6), 1);
    // Three jobs make 90 and a fourth would make 120; fewer than three may happen to overlap.
    EXPECT_LE(mostAtOnce(100, 30, 6), 3);
    EXPECT_EQ(mostAtOnce(100, 150, 4), 1) << "too large for the budget: alone, but it runs";
    // Two halves fit, and a third added to them would wrap past the 64-bit range.
    EXPECT_GT(mostAtOnce(UINT64_MAX, UINT64_MAX / 2, 4), 0) << "no overflow";
}

TEST(MemoryBudget, AWaitingJobStopsWhenTheRunIsCalledOff) {
    MemoryBudget memory(100);
    std::atomic<bool> cancel{false};
    ASSERT_TRUE(memory.take(80, cancel));
    // Starts true, so only a refused take() can make it false.
    std::atomic<bool> taken{true};
    std::thread waiting([&] { taken = memory.take(80, cancel); });
    // Gives the thread time to start waiting; were cancel set first, take() would still return
    // false.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    cancel = true;
    waiting.join();
    EXPECT_FALSE(taken.load());
    // The refused 80 bytes left no mark on the peak.
    EXPECT_EQ(memory.peakTaken(), 80u);
}

TEST(MemoryBudget, ASongsEstimateGrowsWithItsFileUpToWhatThePlayerHolds) {
    const uint64_t small = renderMemoryBytes(1000);
    EXPECT_GT(small, 1000u);
    EXPECT_LT(small, uint64_t{32} << 20) << "a player and a few events";
    EXPECT_GT(renderMemoryBytes(uint64_t{100} << 20), uint64_t{100} << 20);
    // A terabyte and 200 MiB give the same estimate, so growth has stopped by 200 MiB.
    EXPECT_EQ(renderMemoryBytes(uint64_t{1} << 40), renderMemoryBytes(uint64_t{200} << 20))
        << "bytes past the limit are never read";
}

}  // namespace
}  // namespace fmdeck
