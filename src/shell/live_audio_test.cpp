/*
 * Runs a real Engine under a LiveAudio on the null back-end and watches the machine's clock: it
 * must advance, stand still while held, and advance again after play(). Progress is polled with a
 * deadline, so a stuck machine fails the test instead of hanging it.
 */
#include "shell/live_audio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "engine/engine.h"
#include "platform/pc/sound_chip.h"

namespace fmdeck {
namespace {

// Waits until the machine has run `frames` frames, 20 seconds at most.
void waitForFrames(const Engine& engine, int64_t frames) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (engine.machine.clock.frames() < frames && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TEST(LiveAudio, DummyDriverMeansNoSoundAndTheMachineRunsOnUnlessHeld) {
    // Set before the LiveAudio is made, as its constructor reads the variable.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::ostringstream console;
    Engine engine(console);
    {
        LiveAudio audio(engine);
        EXPECT_FALSE(audio.hasSound());
        EXPECT_NE(audio.description().find("no sound"), std::string::npos) << audio.description();
        waitForFrames(engine, chip_frames_per_second / 10);
        // waitForFrames also returns at its deadline, so the count is checked again here.
        EXPECT_GE(engine.machine.clock.frames(), chip_frames_per_second / 10);

        audio.hold();
        EXPECT_TRUE(audio.held());
        // Read after hold() has returned, when no pull runs the machine any more; hence the exact
        // equality after the sleep.
        const int64_t heldAt = engine.machine.clock.frames();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(engine.machine.clock.frames(), heldAt);

        audio.play();
        // Counted on from heldAt, so frames run before the hold cannot satisfy it.
        waitForFrames(engine, heldAt + chip_frames_per_second / 10);
        EXPECT_GE(engine.machine.clock.frames(), heldAt + chip_frames_per_second / 10);
    }
}

}  // namespace
}  // namespace fmdeck
