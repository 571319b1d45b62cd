/*
 * Checks the interrupt flag by whether a second thread can get the machine lock, and the vectors
 * by counting the calls that reach two separate objects.
 */
#include "platform/pc/cpu.h"

#include <gtest/gtest.h>

#include <future>

namespace fmdeck {
namespace {

struct Counter {
    int calls = 0;
    void count() { ++calls; }
};

// The attempt must come from another thread, since the recursive lock would let its present owner
// in again. get() waits for the answer, so the captured reference stays valid.
bool other_thread_can_take(MachineLock& lock) {
    return std::async(std::launch::async,
                      [&lock] {
                          if (!lock.try_lock()) {
                              return false;
                          }
                          lock.unlock();
                          return true;
                      })
        .get();
}

TEST(Cpu, InterruptFlagIsAFlagNotACount) {
    MachineLock lock;
    Cpu cpu(lock);
    cpu.disable_interrupts();
    cpu.disable_interrupts();
    EXPECT_FALSE(cpu.interrupts_enabled());
    EXPECT_FALSE(other_thread_can_take(lock));
    cpu.enable_interrupts();
    EXPECT_TRUE(cpu.interrupts_enabled());
    EXPECT_TRUE(other_thread_can_take(lock));
    cpu.enable_interrupts();  // already enabled: nothing to give back
    EXPECT_TRUE(other_thread_can_take(lock));
}

TEST(Cpu, VectorsHoldRoutinesThatCanBeSavedAndPutBack) {
    MachineLock lock;
    Cpu cpu(lock);
    cpu.interrupt(8);  // the start-up handler does nothing

    Counter first;
    Counter second;
    cpu.set_vector(8, Routine::of<&Counter::count>(first));
    const Routine saved = cpu.get_vector(8);
    EXPECT_EQ(saved, Routine::of<&Counter::count>(first));
    // Routines compare by object as well as by function; the two counters share count() and still
    // differ.
    EXPECT_NE(saved, Routine::of<&Counter::count>(second));

    cpu.set_vector(8, Routine::of<&Counter::count>(second));
    cpu.interrupt(8);
    // Runs the first counter's handler although the vector now holds the second's, so each ends up
    // with one call.
    cpu.continue_at(saved);
    cpu.interrupt(9);  // another vector: untouched
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 1);

    cpu.set_vector(8, saved);
    cpu.interrupt(8);
    EXPECT_EQ(first.calls, 2);
}

}  // namespace
}  // namespace fmdeck
