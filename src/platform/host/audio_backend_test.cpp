#include "platform/host/audio_backend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/host/null_audio.h"
#include "platform/host/sdl_audio.h"
#include "platform/pc/machine.h"
#include "testing/machine_rig.h"

namespace fmdeck {
namespace {

using namespace std::chrono_literals;

// Waits (up to a generous deadline, for a busy machine) until the machine has
// made `frames` frames; false if it never did.
bool wait_for_frames(const Machine& machine, int64_t frames) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (machine.clock.frames() < frames) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// A pull that runs the machine for as many frames as asked.
FramePull machineFrames(Machine& machine) {
    return [&machine](int16_t* frames, int count) { machine.clock.run(count, frames); };
}

// The frames have stopped once nothing more comes in a while.
void expect_stopped(const Machine& machine) {
    const int64_t frames = machine.clock.frames();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(machine.clock.frames(), frames);
}

TEST(SdlAudio, PlaysASecondOnTheDummyDriverAndStopsCleanly) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);  // ctest sets it; a run by hand may not
    MachineRig<SilentChip> rig;
    Machine& machine = rig.machine;
    {
        SdlAudio audio;
        audio.start(machineFrames(machine));
        EXPECT_TRUE(audio.has_sound());
        EXPECT_GT(audio.rate_hz(), 0);
        EXPECT_NE(audio.description().find("dummy"), std::string::npos) << audio.description();
        ASSERT_TRUE(wait_for_frames(machine, chip_frames_per_second));
    }
    expect_stopped(machine);
    // The BIOS handler ran all along, from the callback's thread.
    EXPECT_EQ(machine.time_of_day.ticks(), machine.clock.pit_clocks() / 65536);
}

TEST(NullAudio, KeepsTheMachineRunningWithoutSound) {
    MachineRig<SilentChip> rig;
    Machine& machine = rig.machine;
    const auto started = std::chrono::steady_clock::now();
    {
        NullAudio audio(machineFrames(machine), "no sound: testing");
        EXPECT_FALSE(audio.has_sound());
        EXPECT_EQ(audio.description(), "no sound: testing");
        ASSERT_TRUE(wait_for_frames(machine, chip_frames_per_second / 5));
    }
    // Real-time pace: the frames made never run ahead of the time passed.
    const auto elapsed = std::chrono::steady_clock::now() - started;
    const auto elapsed_us = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
    EXPECT_LE(machine.clock.frames(), elapsed_us * chip_frames_per_second / 1'000'000 + 1);
    expect_stopped(machine);
}

}  // namespace
}  // namespace fmdeck
