#include "web/page_audio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "engine/engine.h"
#include "engine/song/sop_builder.h"
#include "platform/formats/render_resampler.h"
#include "testing/scratch_folder.h"

namespace fmdeck {
namespace {

std::vector<uint8_t> pumpSong() {
    return SopBuilder()
        .title("Pump")
        .ticksPerBeat(24)
        .beatsPerMeasure(4)
        .addInstrument(SopInstrument::withFm(
            "Glass Piano", {0x01, 0x1C, 0xF2, 0x74, 0x00, 0x06, 0x01, 0x00, 0xF3, 0x75, 0x00}))
        .addTrack({SopEvent::instrument(0, 0), SopEvent::volume(0, 120), SopEvent::note(0, 60, 48),
                   SopEvent::note(48, 67, 48)})
        .bytes();
}

TEST(PageAudio, RunsTheMachineForTheFramesAskedFor) {
    const ScratchFile song(pumpSong());
    std::ostringstream console;
    Engine engine(console);
    engine.control.loadAndStartSong(song.path());
    ASSERT_EQ(engine.sequencer.playback().songPlaying, 1);
    PageAudio audio(48000);
    int64_t asked = 0;
    bool sounded = false;
    for (const int frames : {1, 1000, 4800, 333, 9600, 48000}) {
        const std::vector<float>& out = audio.produce(engine, frames);
        ASSERT_EQ(out.size(), 2u * frames);
        asked += frames;
        // The machine runs as far as the frames need (the filter's later
        // half past the last one), a block at most beyond.
        const int64_t needed = asked * chip_frames_per_second / 48000;
        EXPECT_GE(engine.machine.clock.frames(), needed);
        EXPECT_LE(engine.machine.clock.frames(), needed + RenderResampler::taps / 2 + 256);
        sounded = sounded || std::any_of(out.begin(), out.end(), [](float s) { return s != 0; });
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float s) { return s >= -1 && s <= 1; }));
    }
    EXPECT_TRUE(sounded);  // the note after the start delay

    // With interrupts disabled the machine may not run: silence instead.
    const int64_t before = engine.machine.clock.frames();
    engine.machine.cpu.disable_interrupts();
    const std::vector<float>& held = audio.produce(engine, 2000);
    EXPECT_TRUE(std::all_of(held.begin(), held.end(), [](float s) { return s == 0; }));
    audio.runSilent(engine, 5000);
    EXPECT_EQ(engine.machine.clock.frames(), before);
    engine.machine.cpu.enable_interrupts();
    audio.runSilent(engine, 5000);
    EXPECT_EQ(engine.machine.clock.frames(), before + 5000);
}

// What the page hears is the chip's frames at the output's rate: those of a
// second machine playing the same song, through the renders' resampler,
// sample for sample, however the output asks for them; at the chip's own
// rate the frames themselves.
TEST(PageAudio, ThePageHearsTheChipsFramesAtTheOutputsRate) {
    const ScratchFile song(pumpSong());
    for (const int rate : {44100, 48000, chip_frames_per_second}) {
        std::ostringstream console;
        Engine page(console);
        Engine reference(console);
        page.control.loadAndStartSong(song.path());
        reference.control.loadAndStartSong(song.path());
        PageAudio audio(rate);
        std::vector<float> heard;
        for (const int frames : {128, 1, 4096, 777, 128, 25000, 8192}) {
            const std::vector<float>& out = audio.produce(page, frames);
            for (int i = 0; i < frames; ++i) {
                heard.push_back(out[i]);
                heard.push_back(out[frames + i]);
            }
        }

        RenderResampler resampler(chip_frames_per_second, rate);
        std::vector<int16_t> chip(2 * 1000);
        std::vector<int16_t> expected;
        while (expected.size() < heard.size()) {
            reference.machine.clock.run(1000, chip.data());
            resampler.process(chip.data(), 1000, expected);
        }
        size_t differing = 0;
        bool sounded = false;
        for (size_t i = 0; i < heard.size(); ++i) {
            differing += heard[i] != static_cast<float>(expected[i]) / 32768 ? 1 : 0;
            sounded = sounded || heard[i] != 0;
        }
        EXPECT_EQ(differing, 0u) << "of " << heard.size() << " samples at " << rate << " Hz";
        EXPECT_TRUE(sounded) << rate << " Hz";
    }
}

}  // namespace
}  // namespace fmdeck
