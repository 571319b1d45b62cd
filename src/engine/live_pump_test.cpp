/*
 * Checks the pump by running a second, identical machine without it and comparing the samples.
 * Both machines get the same register writes before their first frame, so their output must agree
 * frame for frame, whatever the sizes of the pulls. The tests cover direct pulls, converted pulls,
 * a conversion that throws, silent runs, and a hold with its two fades. The hold test needs a
 * second thread, because hold() blocks until pulls on the first one have faded out.
 */
#include "engine/live_pump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/formats/render_resampler.h"
#include "testing/machine_rig.h"

namespace fmdeck {
namespace {

// An engine with no song: its machine and chip, which the pump runs.
struct EngineRig {
    // Declared before the engine, which is built on it; the machine reference comes last, as it is
    // taken from the engine.
    std::ostringstream console;
    Engine engine{console};
    Machine& machine = engine.machine;
};

// A chip with a tone on, so that the frames are not all silence.
template <typename Rig>
void soundATone(Rig& rig) {
    struct Write {
        uint8_t reg;
        uint8_t value;
    };
    // Sets both operators to multiple 1, the carrier to full level and its fastest attack, then
    // F-number 0x198 in block 4 with the key on. The key-on write comes last, when the rest is in
    // place.
    const Write tone[] = {{0x20, 0x01}, {0x23, 0x01}, {0x43, 0x00},
                          {0x63, 0xF0}, {0xA0, 0x98}, {0xB0, 0x31}};
    for (const Write& write : tone) {
        rig.machine.bus.write(0x388, write.reg);
        rig.machine.bus.write(0x389, write.value);
    }
}

TEST(LivePump, WithoutAConversionThePullsAreTheMachinesFramesFrameForFrame) {
    EngineRig rig;
    soundATone(rig);
    LivePump pump;
    // The first pull of 100000 frames is no multiple of 256: after 390 blocks 160 frames remain,
    // so a short last block is covered. The second pull shows that not one frame is skipped
    // between pulls.
    std::vector<int16_t> pulled(2 * 100001);
    pump.pull(rig.engine, pulled.data(), 100000);
    pump.pull(rig.engine, pulled.data() + 2 * 100000, 1);
    EXPECT_EQ(rig.machine.clock.frames(), 100001);

    MachineRig<> reference;
    soundATone(reference);
    std::vector<int16_t> expected(2 * 100001);
    reference.machine.clock.run(100001, expected.data());
    EXPECT_EQ(pulled, expected);
}

TEST(LivePump, ConvertedFramesComeInTheirOrderHoweverThePullsCutThem) {
    constexpr int rate = 44100;
    EngineRig rig;
    soundATone(rig);
    RenderResampler resampler(chip_frames_per_second, rate);
    LivePump pump([&resampler](const int16_t* chip, size_t count,
                               std::vector<int16_t>& out) { resampler.process(chip, count, out); },
                  1024);
    std::vector<int16_t> pulled;
    // The sizes lie below and above one block, and 2000 also exceeds the 1024 that the pump was
    // told to expect.
    for (const size_t count : {1u, 333u, 1024u, 7u, 2000u}) {
        std::vector<int16_t> part(2 * count);
        pump.pull(rig.engine, part.data(), count);
        pulled.insert(pulled.end(), part.begin(), part.end());
    }
    // The machine ran whole blocks, no more than the frames took.
    EXPECT_EQ(rig.machine.clock.frames() % LivePump::blockFrames, 0);
    const auto needed = static_cast<int64_t>(pulled.size() / 2) * chip_frames_per_second / rate;
    EXPECT_GE(rig.machine.clock.frames(), needed);
    // Beyond the frames needed, the machine may have run for the half filter length that the
    // resampler looks ahead and for one block begun.
    EXPECT_LE(rig.machine.clock.frames(),
              needed + RenderResampler::taps / 2 + LivePump::blockFrames);

    MachineRig<> reference;
    soundATone(reference);
    std::vector<int16_t> chip(2 * static_cast<size_t>(rig.machine.clock.frames()));
    reference.machine.clock.run(static_cast<int>(rig.machine.clock.frames()), chip.data());
    RenderResampler whole(chip_frames_per_second, rate);
    std::vector<int16_t> expected;
    whole.process(chip.data(), chip.size() / 2, expected);
    // The reference converts everything the machine ran, including what still waits in the pump,
    // so it may be longer and is compared over the length of the pulls.
    ASSERT_GE(expected.size(), pulled.size());
    EXPECT_TRUE(std::equal(pulled.begin(), pulled.end(), expected.begin()));
}

TEST(LivePump, AConversionThatFailsGivesSilenceAndRunningSilentDropsTheFrames) {
    EngineRig rig;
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
    // Filled with ones, so that the zeros must have been written by the pull that failed.
    std::vector<int16_t> frames(2 * 300, 1);
    pump.pull(rig.engine, frames.data(), 300);
    EXPECT_EQ(frames, std::vector<int16_t>(2 * 300, 0));
    fail = false;
    // The same pump has to recover. Two blocks give 512 frames, of which 300 are handed over.
    pump.pull(rig.engine, frames.data(), 300);
    EXPECT_NE(frames, std::vector<int16_t>(2 * 300, 0));

    const int64_t before = rig.machine.clock.frames();
    // 5000 is 19 blocks of 256 and one of 136; the clock must stop at exactly that count.
    pump.runSilent(rig.engine, 5000);
    EXPECT_EQ(rig.machine.clock.frames(), before + 5000);
}

TEST(LivePump, AHoldFadesOutAndStopsTheClockAndPlayFadesBackInWhereItStood) {
    EngineRig rig;
    soundATone(rig);
    LivePump pump;
    constexpr size_t pullFrames = 100;
    constexpr int fadeFrames = chip_frames_per_second * LivePump::fadeMilliseconds / 1000;
    std::vector<int16_t> heard;  // what the pulls gave while the clock ran
    std::vector<int16_t> part(2 * pullFrames);
    const auto pullOnce = [&] {
        const int64_t before = rig.machine.clock.frames();
        pump.pull(rig.engine, part.data(), pullFrames);
        // The clock tells a pull that ran the machine from one that was held. The pull in which
        // the fade ends still ran it, so its frames, silent tail included, belong to the
        // comparison.
        if (rig.machine.clock.frames() != before) {
            heard.insert(heard.end(), part.begin(), part.end());
        } else {
            EXPECT_EQ(part, std::vector<int16_t>(part.size(), 0)) << "silence while held";
        }
    };
    for (int i = 0; i < 10; ++i) {
        pullOnce();
    }
    const size_t fadeOutFrom = heard.size() / 2;
    // The thread may get to its hold some pulls later, so fadeOutFrom is merely the earliest frame
    // at which the fade can begin.
    std::thread holder([&pump] { pump.hold(std::chrono::seconds(10)); });
    while (!pump.held()) {
        pullOnce();
    }
    holder.join();
    const int64_t heldAt = rig.machine.clock.frames();
    for (int i = 0; i < 5; ++i) {
        pullOnce();
    }
    EXPECT_EQ(rig.machine.clock.frames(), heldAt);
    const size_t fadeInFrom = heard.size() / 2;
    pump.play();
    for (int i = 0; i < 10; ++i) {
        pullOnce();
    }

    // The same frames as a machine never held, but for the two fades: the
    // one out reaches silence within its few milliseconds, the one in comes
    // up from it, and neither is louder than the frames it fades.
    MachineRig<> reference;
    soundATone(reference);
    std::vector<int16_t> expected(heard.size());
    reference.machine.clock.run(static_cast<int>(expected.size() / 2), expected.data());
    // Looks for the real start: the first frame that differs from the reference. If the first
    // faded samples happen to equal the reference, the start is found a little later, which only
    // loosens the check for silence.
    size_t fadeStart = fadeOutFrom;
    while (fadeStart < fadeInFrom && heard[2 * fadeStart] == expected[2 * fadeStart] &&
           heard[2 * fadeStart + 1] == expected[2 * fadeStart + 1]) {
        ++fadeStart;
    }
    for (size_t frame = 0; frame < heard.size() / 2; ++frame) {
        const bool fadingOut = frame >= fadeStart && frame < fadeInFrom;
        const bool fadingIn = frame >= fadeInFrom && frame < fadeInFrom + fadeFrames;
        for (size_t i = 2 * frame; i < 2 * frame + 2; ++i) {
            if (fadingOut || fadingIn) {
                // Compared by size, since a faded sample keeps its sign and moves towards zero.
                ASSERT_LE(std::abs(heard[i]), std::abs(expected[i])) << "frame " << frame;
            } else {
                ASSERT_EQ(heard[i], expected[i]) << "frame " << frame;
            }
            // From here to the end of the last pull before the hold the gain is 0, although the
            // machine was still running.
            if (frame >= fadeStart + fadeFrames && frame < fadeInFrom) {
                ASSERT_EQ(heard[i], 0) << "frame " << frame;
            }
        }
    }
    // The first frame of the fade in has a gain of one step. The 5 ms are about 250 steps at the
    // chip's rate, so a hundredth, plus 1 for rounding, leaves room; a start at full gain would
    // fail.
    EXPECT_LE(std::abs(heard[2 * fadeInFrom]), std::abs(expected[2 * fadeInFrom]) / 100 + 1);
}

}  // namespace
}  // namespace fmdeck
