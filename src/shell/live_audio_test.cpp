#include "shell/live_audio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/pc/sound_chip.h"
#include "testing/machine_rig.h"

namespace fmdeck {
namespace {

TEST(LiveAudio, DummyDriverMeansNoSoundAndTheMachineRunsOn) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    MachineRig<SilentChip> rig;
    {
        const LiveAudio audio(rig.machine);
        EXPECT_FALSE(audio.hasSound());
        EXPECT_NE(audio.description().find("no sound"), std::string::npos) << audio.description();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (rig.machine.clock.frames() < chip_frames_per_second / 10 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    EXPECT_GE(rig.machine.clock.frames(), chip_frames_per_second / 10);
}

}  // namespace
}  // namespace fmdeck
