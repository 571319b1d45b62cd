/*
 * Drives a whole Deck without a real display and checks how playback and the screen side affect
 * each other. Both tests write a small built song to a scratch file, load it through playback
 * control and read single character cells back from the ShadowScreen. The first follows what a
 * good and then a rejected load leave on the screen. The second renders the same song with and
 * without a ShadowScreen and compares the samples.
 */
#include "shell/deck.h"

#include <gtest/gtest.h>

#include <sstream>
#include <utility>
#include <vector>

#include "engine/song/sop_builder.h"
#include "shell/song_render.h"
#include "testing/frame_recorder.h"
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
std::pair<int, int> cell(const Deck& deck, int x, int y) {
    // A row is 80 cells of two bytes, character first: cell (6, 8) is at 160 * 8 + 12 = 1292, its
    // attribute at 1293. The ShadowScreen must be allocated before this is called.
    const auto& bytes = deck.video.shadow()->bytes;
    return {bytes[160 * y + 2 * x], bytes[160 * y + 2 * x + 1]};
}

TEST(Deck, AStartingSongDrawsThePlayerFrameAndAFailedLoadDoesNot) {
    const ScratchFile good(twoInstrumentSong().bytes());
    const ScratchFile corrupt(twoInstrumentSong().signature("vanteuX").bytes());
    std::ostringstream console;
    Deck deck(console);
    ASSERT_EQ(deck.video.shadowAlloc(), 1);
    deck.video.setColor(1, 1);
    deck.video.clearScreen('x');

    deck.control.loadAndStartSong(good.path());
    ASSERT_EQ(deck.sequencer.playback().songPlaying, 1);
    EXPECT_EQ(cell(deck, 0, 0), std::pair(0x20, 0x30));
    EXPECT_EQ(cell(deck, 6, 8), std::pair(0xC8, 0xB2));  // the panel's corner
    EXPECT_EQ(cell(deck, 8, 9), std::pair(int{'T'}, 0xBF));

    // Wipes out the first song's frame, so an 'x' still at (6, 8) shows that the failed load drew
    // nothing.
    deck.video.setColor(1, 1);
    deck.video.clearScreen('x');
    deck.control.loadAndStartSong(corrupt.path());
    EXPECT_EQ(deck.sequencer.playback().songPlaying, 0);
    EXPECT_EQ(cell(deck, 6, 8), std::pair(int{'x'}, 0x11));
}

// The screen only reads playback state (and clears the instrument flags), so
// a song sounds the same whether or not a screen shows it.
TEST(Deck, AScreenRefreshedWhileASongPlaysLeavesTheSoundAlone) {
    const ScratchFile song(twoInstrumentSong().bytes());
    const auto render = [&song](bool withScreen) {
        std::ostringstream console;
        Deck deck(console);
        if (withScreen) {
            EXPECT_EQ(deck.video.shadowAlloc(), 1);
            deck.video.screenInit();
        }
        // Starting the song draws the frame, so the screen has to be set up before this.
        deck.control.loadAndStartSong(song.path());
        FrameRecorder sink;
        RenderLength length;
        length.frames = 49716;
        // The progress call comes between two blocks on this thread, where
        // the main loop would refresh.
        renderPlayingSong(deck, length, sink, [&deck](double) {
            deck.playerScreen.refreshPlayerScreen(playerFrameX, playerFrameY);
        });
        // Without a ShadowScreen there are no cells to read. With one, these checks prove that the
        // refreshes really drew.
        if (withScreen) {
            EXPECT_EQ(cell(deck, 15, 9).first, 'T');   // "Title: Two Bells"
            EXPECT_EQ(cell(deck, 27, 12).first, '1');  // track 0's last instrument
        }
        return sink.samples;
    };
    const std::vector<int16_t> shown = render(true);
    const std::vector<int16_t> unseen = render(false);
    // Two samples per frame, 99432 in all; two empty renders would also compare equal.
    ASSERT_EQ(shown.size(), 2u * 49716);
    EXPECT_EQ(shown, unseen);
}

}  // namespace
}  // namespace fmdeck
