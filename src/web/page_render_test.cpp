/*
 * Renders one small song twice, through the command-line program and through renderSong, and
 * expects the same samples from both. The program gets the song as a file in a scratch folder and
 * leaves a sound file to read back, while renderSong takes the same bytes from memory. A second
 * table holds lengths, rates and songs that must be refused, each with its exact error text and no
 * frames.
 */
#include "web/page_render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/song/sop_builder.h"
#include "testing/program_run.h"
#include "testing/scratch_folder.h"
#include "testing/sound_file_reader.h"

namespace fmdeck {
namespace {

std::vector<uint8_t> aSong() {
    return SopBuilder()
        .title("Render")
        .ticksPerBeat(24)
        .beatsPerMeasure(4)
        .addInstrument(SopInstrument::withFm(
            "Glass Piano", {0x01, 0x1C, 0xF2, 0x74, 0x00, 0x06, 0x01, 0x00, 0xF3, 0x75, 0x00}))
        .addTrack({SopEvent::instrument(0, 0), SopEvent::volume(0, 120), SopEvent::note(0, 60, 12),
                   SopEvent::note(12, 67, 12)})
        .bytes();
}

TEST(PageRender, GivesTheFramesOfTheCommandLinesRender) {
    ScratchFolder folder;
    const std::vector<uint8_t> song = aSong();
    ASSERT_TRUE(folder.add_file("song.sop", song));
    const std::string songPath = folder / "song.sop";
    struct Case {
        int rate;
        size_t frames;
    };
    const Case cases[] = {
        {49716, 74574},  // 1.5 s of the chip, rounded
        {44100, 66150},
    };
    for (const Case& c : cases) {
        // The rate in the name gives each run an output of its own, so a run that wrote nothing
        // cannot pass on the file of the run before.
        const std::string wav = folder / ("out-" + std::to_string(c.rate) + ".wav");
        const std::string rate = std::to_string(c.rate);
        const ProgramRun run =
            run_fmdeck({"--render", wav, "--seconds", "1.5", "--rate", rate, songPath});
        ASSERT_EQ(run.code, 0) << run.err;
        const SoundRead file = read_sound_file(wav);
        ASSERT_EQ(file.error, "") << c.rate;

        const PageRender render = renderSong(song, 1.5, c.rate);
        ASSERT_EQ(render.error, "") << c.rate;
        EXPECT_EQ(render.frames, file.shorts()) << c.rate;
        // A frame is two samples, so 1.5 s at 44100 Hz is 66150 frames and 132300 values. This
        // also catches two renders that agree but are equally short.
        EXPECT_EQ(render.frames.size(), 2 * c.frames) << c.rate;
    }
}

TEST(PageRender, RefusesWhatItCannotRender) {
    struct Case {
        std::vector<uint8_t> song;
        double seconds;
        int rate;
        std::string error;
    };
    const std::vector<uint8_t> song = aSong();
    // Each case breaks one input and leaves the others acceptable, so the text shows which check
    // answered. At 49716 Hz, 1e-6 s is about 0.05 of a frame, which rounds to none. NaN needs a
    // case of its own because every ordered comparison with it is false.
    const Case cases[] = {
        {song, 0, 49716, "the length must be above 0 seconds and at most 600"},
        {song, -1, 49716, "the length must be above 0 seconds and at most 600"},
        {song, 1e-6, 49716, "the length must be above 0 seconds and at most 600"},  // no frame
        {song, 600.01, 49716, "the length must be above 0 seconds and at most 600"},
        {song, std::nan(""), 49716, "the length must be above 0 seconds and at most 600"},
        {song, std::numeric_limits<double>::infinity(), 49716,
         "the length must be above 0 seconds and at most 600"},
        {song, 1, 7999, "the rate must be from 8000 to 192000 Hz"},
        {song, 1, 192001, "the rate must be from 8000 to 192000 Hz"},
        {{'n', 'o', 'p', 'e'}, 1, 49716, "this is not a SOP song"},
        {{}, 1, 49716, "this is not a SOP song"},
    };
    for (const Case& c : cases) {
        const PageRender render = renderSong(c.song, c.seconds, c.rate);
        EXPECT_EQ(render.error, c.error) << c.seconds << " s at " << c.rate;
        EXPECT_TRUE(render.frames.empty()) << c.seconds << " s at " << c.rate;
    }
}

}  // namespace
}  // namespace fmdeck
