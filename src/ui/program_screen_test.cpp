#include "ui/program_screen.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "engine/song/sop_builder.h"
#include "engine/song_player.h"
#include "testing/scratch_folder.h"

namespace fmdeck {
namespace {

SopBuilder twoInstrumentSong() {
    return std::move(
        SopBuilder()
            .title("Two Bells")
            .ticksPerBeat(24)
            .beatsPerMeasure(4)
            .addInstrument(SopInstrument::withFm(
                "Bell", {0x07, 0x20, 0xF5, 0x33, 0x00, 0x02, 0x01, 0x00, 0xF3, 0x23, 0x00}))
            .addInstrument(SopInstrument::withFm(
                "Pad", {0x22, 0x24, 0x62, 0x24, 0x01, 0x04, 0x21, 0x00, 0x52, 0x15, 0x00}))
            .addTrack({SopEvent::instrument(0, 0), SopEvent::volume(0, 120),
                       SopEvent::note(0, 60, 20), SopEvent::instrument(24, 1),
                       SopEvent::note(0, 67, 20), SopEvent::volume(48, 100)}));
}

// The cell's character and attribute in the ShadowScreen.
std::pair<int, int> cell(const ProgramScreen& screen, int x, int y) {
    const auto& bytes = screen.video.shadow()->bytes;
    return {bytes[160 * y + 2 * x], bytes[160 * y + 2 * x + 1]};
}

TEST(ProgramScreen, AStartingSongDrawsThePlayerFrameAndAFailedLoadDoesNot) {
    const ScratchFile good(twoInstrumentSong().bytes());
    const ScratchFile corrupt(twoInstrumentSong().signature("vanteuX").bytes());
    std::ostringstream console;
    Engine engine(console);
    ProgramScreen screen(engine);
    ASSERT_EQ(screen.video.shadowAlloc(), 1);
    screen.video.setColor(1, 1);
    screen.video.clearScreen('x');

    engine.control.loadAndStartSong(good.path());
    ASSERT_EQ(engine.sequencer.playback().songPlaying, 1);
    EXPECT_EQ(cell(screen, 0, 0), std::pair(0x20, 0x30));
    EXPECT_EQ(cell(screen, 6, 8), std::pair(0xC8, 0xB2));  // the panel's corner
    EXPECT_EQ(cell(screen, 8, 9), std::pair(int{'T'}, 0xBF));

    screen.video.setColor(1, 1);
    screen.video.clearScreen('x');
    engine.control.loadAndStartSong(corrupt.path());
    EXPECT_EQ(engine.sequencer.playback().songPlaying, 0);
    EXPECT_EQ(cell(screen, 6, 8), std::pair(int{'x'}, 0x11));
}

// The screen only reads playback state (and clears the instrument flags), so
// a song sounds the same whether or not a screen shows it.
TEST(ProgramScreen, AScreenRefreshedWhileASongPlaysLeavesTheSoundAlone) {
    const std::vector<uint8_t> song = twoInstrumentSong().bytes();
    const auto render = [&song](bool withScreen) {
        SongPlayer player(chip_frames_per_second);
        std::optional<ProgramScreen> screen;
        if (withScreen) {
            screen.emplace(player.engine());
            EXPECT_EQ(screen->video.shadowAlloc(), 1);
            screen->video.screenInit();
        }
        EXPECT_EQ(player.loadBytes(song), LoadResult::loaded);
        player.setLengthFrames(49716);
        // Between two blocks on this thread, where the main loop would
        // refresh.
        std::vector<int16_t> samples(2 * 49716);
        for (size_t done = 0; done < 49716;) {
            const size_t got = player.render(samples.data() + 2 * done, 4096);
            EXPECT_GT(got, 0u);
            done += got;
            if (screen) {
                screen->playerScreen.refreshPlayerScreen(playerFrameX, playerFrameY);
            }
        }
        if (screen) {
            EXPECT_EQ(cell(*screen, 15, 9).first, 'T');   // "Title: Two Bells"
            EXPECT_EQ(cell(*screen, 27, 12).first, '1');  // track 0's last instrument
        }
        return samples;
    };
    const std::vector<int16_t> shown = render(true);
    const std::vector<int16_t> unseen = render(false);
    ASSERT_EQ(shown.size(), 2u * 49716);
    EXPECT_EQ(shown, unseen);
}

// Once the screen goes, a song's start draws nothing: the engine holds no
// hook into a screen that is gone.
TEST(ProgramScreen, AScreenThatGoesTakesItsFrameWithIt) {
    const ScratchFile good(twoInstrumentSong().bytes());
    std::ostringstream console;
    Engine engine(console);
    { ProgramScreen screen(engine); }
    engine.control.loadAndStartSong(good.path());
    EXPECT_EQ(engine.sequencer.playback().songPlaying, 1);
}

}  // namespace
}  // namespace fmdeck
