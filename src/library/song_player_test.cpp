/*
 * Holds SongPlayer to sample-exact agreement with what a Deck renders of the same song. The
 * reference samples come from programRender, put through resampled where the player runs at
 * another rate than the chip's, and pullAll drains a player to its end for comparison. The tests
 * vary one thing at a time against that reference: call size, passes, seeks, mutes, tempo. A
 * player has to be loaded and given a finite number of passes before it is drained, since only the
 * end of the render stops the loop.
 */
#include "library/song_player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine/song/sop_builder.h"
#include "platform/formats/render_resampler.h"
#include "testing/band_song.h"
#include "testing/frame_recorder.h"
#include "testing/scratch_folder.h"

namespace fmdeck {
namespace {

// The tests' song of a few seconds, with a tempo change within the pass so
// that a later pass is timed otherwise than the first.
std::vector<uint8_t> song(bool rhythm, uint32_t tracks = 0x3) {
    return band_song(rhythm, tracks);
}

// The Deck's own render, which the player is held to: a deck of its own, the
// song started and rendered by renderPlayingSong at the chip's rate, as the
// program rendered before its renders went through the player.
std::vector<int16_t> programRender(const std::vector<uint8_t>& bytes, const RenderLength& length,
                                   int tempo = 100) {
    // The deck loads by path, so the bytes go through a scratch file that lives until the render
    // is done.
    ScratchFile file(bytes);
    std::ostringstream console;
    Deck deck(console);
    // The tempo is reached by the deck's own step up, repeated. The loop can only raise: a target
    // below the starting setting changes nothing, and one between two steps is overshot.
    while (deck.settings.accelTempo < tempo) {
        deck.control.raiseAccelTempo();
    }
    deck.control.loadAndStartSong(file.path());
    FrameRecorder sink;
    renderPlayingSong(deck, length, sink);
    return sink.samples;
}

// Takes a call that gives fewer frames than asked as the end of the render. When the length is an
// exact multiple of step, one more call returning 0 ends the loop. A step of 0, or a player
// without an end, would keep it going for ever.
std::vector<int16_t> pullAll(SongPlayer& player, size_t step) {
    std::vector<int16_t> all;
    std::vector<int16_t> block(2 * step);
    for (;;) {
        const size_t got = player.render(block.data(), step);
        // Frames are stereo, two samples each. Only the 2 * got samples just written are taken, as
        // the rest of the block still holds an earlier call's frames.
        all.insert(all.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(2 * got));
        if (got < step) {
            return all;
        }
    }
}

TEST(SongPlayer, ChipFramesAreTheProgramsRenderWhateverTheCallsAsk) {
    const std::vector<uint8_t> bytes = song(false);
    for (int passes : {1, 2}) {
        const std::vector<int16_t> expected = programRender(bytes, {passes, std::nullopt});
        // An empty reference would let a player that renders nothing pass the comparison below.
        ASSERT_GT(expected.size(), 0u);
        // From one frame a call to blocks of 100000: how the caller slices the render must not
        // change a sample.
        for (size_t step : {1u, 777u, 4096u, 100000u}) {
            SongPlayer player(chip_frames_per_second);
            ASSERT_EQ(player.loadBytes(bytes), LoadResult::loaded);
            player.setPasses(passes);
            EXPECT_EQ(pullAll(player, step), expected) << passes << " passes, " << step;
            EXPECT_EQ(player.outcome().songEnds, passes);
            int16_t more[2];
            EXPECT_EQ(player.render(more, 1), 0u) << "the end stays the end";
        }
    }
}

// The chip's frames of the program's render through the render resampler,
// in the blocks that the offline back-end hands on.
std::vector<int16_t> resampled(const std::vector<int16_t>& chipFrames, int rateHz) {
    RenderResampler resampler(chip_frames_per_second, rateHz);
    std::vector<int16_t> out;
    // The index counts samples, so a step of 2 * 1024 is 1024 frames; the last block is whatever
    // remains, halved back to frames.
    for (size_t at = 0; at < chipFrames.size(); at += 2 * 1024) {
        resampler.process(chipFrames.data() + at,
                          std::min<size_t>(1024, (chipFrames.size() - at) / 2), out);
    }
    // The resampler still holds frames back after the last block; without the flush the tail would
    // be missing.
    resampler.flush(out);
    return out;
}

TEST(SongPlayer, AtAnotherRateFramesAreTheResampledFramesOfTheSameRender) {
    const std::vector<uint8_t> bytes = song(true, 0x7C3);
    const std::vector<int16_t> expected = resampled(programRender(bytes, {1, std::nullopt}), 44100);
    // One step is smaller and one larger than the 1024 frame blocks of the reference, so the
    // result may not hang on where blocks meet.
    for (size_t step : {333u, 8192u}) {
        SongPlayer player(44100);
        ASSERT_EQ(player.loadBytes(bytes), LoadResult::loaded);
        player.setPasses(1);
        EXPECT_EQ(pullAll(player, step), expected) << step;
    }
}

TEST(SongPlayer, ASongStandingStillEndsWhereTheProgramsRenderEnds) {
    // Tempo 0 at tick 30 stops the sequencer; the render by passes ends at
    // the next look.
    const std::vector<uint8_t> bytes =
        SopBuilder()
            .ticksPerBeat(48)
            .addTrack({SopEvent::note(0, 60, 9), SopEvent::note(100, 62, 9)})
            .controlTrack({SopEvent::tempo(30, 0)})
            .bytes();
    const std::vector<int16_t> expected = programRender(bytes, {1, std::nullopt});
    SongPlayer player(chip_frames_per_second);
    ASSERT_EQ(player.loadBytes(bytes), LoadResult::loaded);
    player.setPasses(1);
    EXPECT_EQ(pullAll(player, 1000), expected);
    EXPECT_TRUE(player.outcome().stoodStill);
    // Both sides divide the same whole frame count by 49716, so exact equality can be asked for.
    EXPECT_EQ(player.passSeconds(), static_cast<double>(expected.size() / 2) / 49716);
}

TEST(SongPlayer, AfterASeekTheFramesAreThoseOfTheWholeRenderFromThere) {
    const std::vector<uint8_t> bytes = song(true, 0x1FFFF);
    const std::vector<int16_t> whole = programRender(bytes, {2, std::nullopt});
    const auto frames = static_cast<int64_t>(whole.size() / 2);
    SongPlayer player(chip_frames_per_second);
    ASSERT_EQ(player.loadBytes(bytes), LoadResult::loaded);
    // The pass count sets the end that seeks are held to, here the length of two passes.
    player.setPasses(2);
    std::vector<int16_t> block(2 * 3000);
    // Forward, back, to the start, into the second pass, past the end.
    for (double seconds : {1.5, 0.25, 0.0, 1.75, 4.0, 1e9, -3.0}) {
        ASSERT_TRUE(player.seekSeconds(seconds));
        // Seconds become the nearest chip frame, held within the render: 0.25 gives frame 12429,
        // -3.0 gives 0, and 1e9 gives the end, where the render below returns 0 frames and the
        // comparison is of an empty range.
        const int64_t at = std::clamp<int64_t>(std::llround(seconds * 49716), 0, frames);
        EXPECT_DOUBLE_EQ(player.positionSeconds(), static_cast<double>(at) / 49716) << seconds;
        const size_t got = player.render(block.data(), 3000);
        ASSERT_EQ(got, static_cast<size_t>(std::min<int64_t>(3000, frames - at))) << seconds;
        EXPECT_TRUE(std::equal(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(2 * got),
                               whole.begin() + 2 * at))
            << "frames after a seek to " << seconds;
    }
    // NaN has no place to be held to, so it is refused, while points outside the song are
    // accepted.
    EXPECT_FALSE(player.seekSeconds(std::nan("")));
}

// At another rate the resampler is run in from before the point: the frames
// after a seek are still the whole render's.
TEST(SongPlayer, AfterASeekAtAnotherRateTheFramesAreThoseOfTheWholeRenderFromThere) {
    const std::vector<uint8_t> bytes = song(true, 0x1FFFF);
    const std::vector<int16_t> chip = programRender(bytes, {1, std::nullopt});
    for (const int rate : {44100, 48000, 22050}) {
        const std::vector<int16_t> whole = resampled(chip, rate);
        const auto frames = static_cast<int64_t>(whole.size() / 2);
        SongPlayer player(rate);
        ASSERT_EQ(player.loadBytes(bytes), LoadResult::loaded);
        player.setPasses(1);
        // Within the first window, later, back, and into the last frames.
        for (double seconds : {0.001, 1.5, 0.3, 2.2, static_cast<double>(frames - 10) / rate}) {
            ASSERT_TRUE(player.seekSeconds(seconds));
            // Positions are whole output frames: 0.001 s at 44100 is 44.1, so the player stands at
            // frame 44. No clamp is needed, as the points lie inside the pass.
            const int64_t at = std::llround(seconds * rate);
            EXPECT_NEAR(player.positionSeconds(), static_cast<double>(at) / rate, 1e-9) << seconds;
            // Draining to the end also checks the resampler's last frames, and makes the next seek
            // start from a player that has already ended.
            const std::vector<int16_t> got = pullAll(player, 4000);
            ASSERT_EQ(static_cast<int64_t>(got.size() / 2), frames - at) << rate << " " << seconds;
            EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin() + 2 * at))
                << "frames after a seek to " << seconds << " at " << rate;
        }
    }
}

// Renders the song once per track with the others muted and adds the results sample by sample. The
// sum can equal the full mix only if muting a track leaves the others and the timing untouched.
TEST(SongPlayer, SoloRendersOfTheTracksAddUpToTheFullRender) {
    for (bool rhythm : {false, true}) {
        const uint32_t tracks = 0xFFFFF;
        const std::vector<uint8_t> bytes = song(rhythm, tracks);
        auto renderMuted = [&](uint32_t muted) {
            SongPlayer player(chip_frames_per_second);
            EXPECT_EQ(player.loadBytes(bytes), LoadResult::loaded);
            player.setPasses(1);
            player.setMutedTracks(muted);
            return pullAll(player, 4096);
        };
        const std::vector<int16_t> full = renderMuted(0);
        ASSERT_EQ(full, programRender(bytes, {1, std::nullopt}));
        // Twenty 16-bit samples can add up to 655340 at most, which needs the wider type.
        std::vector<int32_t> sum(full.size());
        int heard = 0;
        for (int track = 0; track < trackCount; ++track) {
            // A set bit mutes, so the solo of track 0 mutes 0xFFFFE.
            const std::vector<int16_t> solo = renderMuted(tracks & ~(uint32_t{1} << track));
            ASSERT_EQ(solo.size(), full.size());
            bool silent = true;
            for (size_t i = 0; i < solo.size(); ++i) {
                sum[i] += solo[i];
                silent = silent && solo[i] == 0;
            }
            // In melodic mode tracks 9 and 10 have no channel.
            heard += silent ? 0 : 1;
        }
        EXPECT_EQ(heard, rhythm ? 20 : 18) << "each track is heard in its solo";
        // A mix limited to 16 bits would no longer equal the sum of its parts, so a sum out of
        // range has to stop the test before the comparison.
        bool clipped = false;
        for (size_t i = 0; i < full.size(); ++i) {
            clipped = clipped || std::abs(sum[i]) > 32767;
        }
        ASSERT_FALSE(clipped) << "the fixture must not clip";
        EXPECT_TRUE(std::equal(full.begin(), full.end(), sum.begin()))
            << (rhythm ? "rhythm" : "melodic");
        // Muting does not shorten the render: the silence is as long as the full song.
        EXPECT_EQ(renderMuted(tracks), std::vector<int16_t>(full.size(), 0))
            << "all muted is silence";
    }
}

TEST(SongPlayer, LengthsComeFromTheSequencersTimingAtTheTempoSetting) {
    const std::vector<uint8_t> bytes = song(false);
    for (int tempo : {100, 150}) {
        // The player puts out 48000 Hz, yet the lengths below must match chip frames over 49716
        // exactly, so they may not be derived from rounded output frames.
        SongPlayer player(48000);
        ASSERT_EQ(player.loadBytes(bytes), LoadResult::loaded);
        ASSERT_TRUE(player.setTempo(tempo));
        for (int passes : {1, 3}) {
            const std::vector<int16_t> expected =
                programRender(bytes, {passes, std::nullopt}, tempo);
            const double seconds = static_cast<double>(expected.size() / 2) / 49716;
            if (passes == 1) {
                EXPECT_EQ(player.passSeconds(), seconds);
                EXPECT_EQ(player.info().passSeconds, seconds);
            }
            player.setPasses(passes);
            EXPECT_EQ(player.durationSeconds(), seconds) << passes << " passes at " << tempo;
        }
        // 0 passes means a render without end, which has no duration to give.
        player.setPasses(0);
        EXPECT_EQ(player.durationSeconds(), std::nullopt) << "no end";
    }
}

TEST(SongPlayer, FewerPassesSetDuringTheRenderEndItWhereItStands) {
    const std::vector<uint8_t> bytes = song(false);
    const std::vector<int16_t> twoPasses = programRender(bytes, {2, std::nullopt});
    const std::vector<int16_t> onePass = programRender(bytes, {1, std::nullopt});
    SongPlayer player(chip_frames_per_second);
    ASSERT_EQ(player.loadBytes(bytes), LoadResult::loaded);
    player.setPasses(1);
    std::vector<int16_t> got = pullAll(player, 5000);
    EXPECT_EQ(got, onePass);
    // No seek comes between: the player has to go on from exactly where the first pass ended for
    // the two parts to join into the two-pass render.
    player.setPasses(2);  // past the old end: on to the second
    const std::vector<int16_t> rest = pullAll(player, 5000);
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(got, twoPasses);
    // The player stands at the end of the second pass and has to go back before it can render
    // again.
    EXPECT_TRUE(player.seekSeconds(0));
    // One pass and 100 frames more, so that the render stops just inside the second pass.
    std::vector<int16_t> part(2 * (onePass.size() / 2 + 100));
    ASSERT_EQ(player.render(part.data(), part.size() / 2), part.size() / 2);
    player.setPasses(1);  // already in the second pass: ends here
    int16_t frame[2];
    EXPECT_EQ(player.render(frame, 1), 0u);
}

TEST(SongPlayer, TheSettingsMoveInTheirKeysSteps) {
    SongPlayer player(chip_frames_per_second);
    EXPECT_TRUE(player.setMasterVolume(64));
    EXPECT_FALSE(player.setMasterVolume(63));
    EXPECT_FALSE(player.setMasterVolume(102));
    // A refused value leaves the last accepted one in place, in the player and in its deck alike.
    EXPECT_EQ(player.masterVolume(), 64);
    EXPECT_EQ(player.deck().settings.masterVol, 64);
    EXPECT_TRUE(player.setTempo(200));
    EXPECT_FALSE(player.setTempo(35));
    EXPECT_FALSE(player.setTempo(101));
    EXPECT_EQ(player.deck().settings.accelTempo, 200);
    EXPECT_THROW(SongPlayer(7999), std::invalid_argument);
    EXPECT_THROW(SongPlayer(192001), std::invalid_argument);
}

TEST(SongPlayer, LoadsFailWithTheirReasonAndPrintNothing) {
    ScratchFolder folder;
    ASSERT_TRUE(folder.add_fifo("pipe.sop"));
    ScratchFile corrupt(SopBuilder().signature("vanteuX").bytes());
    ScratchFile shortHeader(SopBuilder().truncateAt(60).bytes());
    // Capturing starts once the fixtures are made and runs to the last check, so it covers the
    // loads from files and the one from bytes.
    testing::internal::CaptureStdout();
    struct Case {
        std::string path;
        LoadResult result;
    };
    for (const Case& c :
         {Case{folder / "missing.sop", LoadResult::cannotOpen},
          Case{folder.path(), LoadResult::cannotOpen}, Case{corrupt.path(), LoadResult::notSop},
          Case{shortHeader.path(), LoadResult::notSop}}) {
        SongPlayer player(chip_frames_per_second);
        EXPECT_EQ(player.load(c.path), c.result) << c.path;
        // After a failed load the player can still be called: it renders 0 frames and has no pass
        // length.
        EXPECT_FALSE(player.loaded());
        int16_t frame[2];
        EXPECT_EQ(player.render(frame, 1), 0u);
        EXPECT_EQ(player.passSeconds(), std::nullopt);
    }
    SongPlayer fromBytes(chip_frames_per_second);
    // No bytes at all count as a wrong format, the same reason as a bad signature or a cut header.
    EXPECT_EQ(fromBytes.loadBytes({}), LoadResult::notSop);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(SongPlayer, AFileAndItsBytesPlayAlike) {
    const std::vector<uint8_t> bytes = song(false);
    ScratchFile file(bytes);
    SongPlayer fromFile(chip_frames_per_second);
    SongPlayer fromBytes(chip_frames_per_second);
    ASSERT_EQ(fromFile.load(file.path()), LoadResult::loaded);
    ASSERT_EQ(fromBytes.loadBytes(bytes), LoadResult::loaded);
    fromFile.setPasses(1);
    fromBytes.setPasses(1);
    EXPECT_EQ(pullAll(fromFile, 4096), pullAll(fromBytes, 4096));
    EXPECT_EQ(fromFile.info().title, bandSongTitle);
}

}  // namespace
}  // namespace fmdeck
