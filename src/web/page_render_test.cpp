#include "web/page_render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

#include "shell/command_line.h"
#include "shell/temp_dir_test.h"
#include "song/sop_builder.h"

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

std::string folderOf(const TempDir& folder) {
    const std::string inside = folder / "x";
    return inside.substr(0, inside.size() - 2);
}

TEST(PageRender, GivesTheFramesOfTheCommandLinesRender) {
    TempDir folder;
    const std::vector<uint8_t> song = aSong();
    {
        std::ofstream out(folder / "song.sop", std::ios::binary);
        out.write(reinterpret_cast<const char*>(song.data()), static_cast<long>(song.size()));
    }
    const std::string wav = folder / "out.wav";
    const std::string songPath = folder / "song.sop";
    const char* argv[] = {"fmdeck", "--render", wav.c_str(), "--seconds",
                          "1.5",    "--rate",   "49716",     songPath.c_str()};
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(runFmdeck(8, argv, out, err, false), 0) << err.str();
    const std::vector<uint8_t> file = readFile(wav);
    ASSERT_GT(file.size(), 44u);

    const PageRender render = render_song(song, 1.5, 49716, folderOf(folder));
    ASSERT_EQ(render.error, "");
    ASSERT_EQ(render.frames.size() * 2, file.size() - 44);
    EXPECT_EQ(std::memcmp(render.frames.data(), file.data() + 44, file.size() - 44), 0);
    EXPECT_EQ(render.frames.size(), 2u * 74574);  // 1.5 s of the chip, rounded
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"out.wav", "song.sop"}));
}

TEST(PageRender, RefusesWhatItCannotRender) {
    TempDir folder;
    struct Case {
        std::vector<uint8_t> song;
        double seconds;
        int rate;
        std::string error;
    };
    const std::vector<uint8_t> song = aSong();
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
        // Until the build has the command line's resampler.
        {song, 1, 44100, "this build renders at 49716 Hz only, the chip's own rate"},
        {{'n', 'o', 'p', 'e'}, 1, 49716, "this is not a SOP song"},
        {{}, 1, 49716, "this is not a SOP song"},
    };
    for (const Case& c : cases) {
        const PageRender render = render_song(c.song, c.seconds, c.rate, folderOf(folder));
        EXPECT_EQ(render.error, c.error) << c.seconds << " s at " << c.rate;
        EXPECT_TRUE(render.frames.empty()) << c.seconds << " s at " << c.rate;
    }
    EXPECT_TRUE(folder.entries().empty());  // no song file is left behind
    EXPECT_EQ(render_song(song, 1, 49716, folder / "missing").error,
              "the song could not be put in a file to load");
}

}  // namespace
}  // namespace fmdeck
