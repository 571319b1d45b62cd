#include "engine/live_pump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "platform/formats/render_resampler.h"
#include "testing/machine_rig.h"

namespace fmdeck {
namespace {

// A chip with a tone on, so that the frames are not all silence.
template <typename Rig>
void soundATone(Rig& rig) {
    struct Write {
        uint8_t reg;
        uint8_t value;
    };
    const Write tone[] = {{0x20, 0x01}, {0x23, 0x01}, {0x43, 0x00},
                          {0x63, 0xF0}, {0xA0, 0x98}, {0xB0, 0x31}};
    for (const Write& write : tone) {
        rig.machine.bus.write(0x388, write.reg);
        rig.machine.bus.write(0x389, write.value);
    }
}

TEST(LivePump, WithoutAConversionThePullsAreTheMachinesFramesFrameForFrame) {
    MachineRig<> rig;
    soundATone(rig);
    LivePump pump;
    std::vector<int16_t> pulled(2 * 100001);
    pump.pull(rig.machine, pulled.data(), 100000);
    pump.pull(rig.machine, pulled.data() + 2 * 100000, 1);
    EXPECT_EQ(rig.machine.clock.frames(), 100001);

    MachineRig<> reference;
    soundATone(reference);
    std::vector<int16_t> expected(2 * 100001);
    reference.machine.clock.run(100001, expected.data());
    EXPECT_EQ(pulled, expected);
}

TEST(LivePump, ConvertedFramesComeInTheirOrderHoweverThePullsCutThem) {
    constexpr int rate = 44100;
    MachineRig<> rig;
    soundATone(rig);
    RenderResampler resampler(chip_frames_per_second, rate);
    LivePump pump([&resampler](const int16_t* chip, size_t count,
                               std::vector<int16_t>& out) { resampler.process(chip, count, out); },
                  1024);
    std::vector<int16_t> pulled;
    for (const size_t count : {1u, 333u, 1024u, 7u, 2000u}) {
        std::vector<int16_t> part(2 * count);
        pump.pull(rig.machine, part.data(), count);
        pulled.insert(pulled.end(), part.begin(), part.end());
    }
    // The machine ran whole blocks, no more than the frames took.
    EXPECT_EQ(rig.machine.clock.frames() % LivePump::blockFrames, 0);
    const auto needed = static_cast<int64_t>(pulled.size() / 2) * chip_frames_per_second / rate;
    EXPECT_GE(rig.machine.clock.frames(), needed);
    EXPECT_LE(rig.machine.clock.frames(),
              needed + RenderResampler::taps / 2 + LivePump::blockFrames);

    MachineRig<> reference;
    soundATone(reference);
    std::vector<int16_t> chip(2 * static_cast<size_t>(rig.machine.clock.frames()));
    reference.machine.clock.run(static_cast<int>(rig.machine.clock.frames()), chip.data());
    RenderResampler whole(chip_frames_per_second, rate);
    std::vector<int16_t> expected;
    whole.process(chip.data(), chip.size() / 2, expected);
    ASSERT_GE(expected.size(), pulled.size());
    EXPECT_TRUE(std::equal(pulled.begin(), pulled.end(), expected.begin()));
}

TEST(LivePump, AConversionThatFailsGivesSilenceAndRunningSilentDropsTheFrames) {
    MachineRig<> rig;
    soundATone(rig);
    bool fail = true;
    LivePump pump(
        [&fail](const int16_t* chip, size_t count, std::vector<int16_t>& out) {
            if (fail) {
                throw std::runtime_error("no");
            }
            out.insert(out.end(), chip, chip + 2 * count);
        },
        512);
    std::vector<int16_t> frames(2 * 300, 1);
    pump.pull(rig.machine, frames.data(), 300);
    EXPECT_EQ(frames, std::vector<int16_t>(2 * 300, 0));
    fail = false;
    pump.pull(rig.machine, frames.data(), 300);
    EXPECT_NE(frames, std::vector<int16_t>(2 * 300, 0));

    const int64_t before = rig.machine.clock.frames();
    pump.runSilent(rig.machine, 5000);
    EXPECT_EQ(rig.machine.clock.frames(), before + 5000);
}

}  // namespace
}  // namespace fmdeck
