/*
 * Compares the player's frames sample for sample with those of an engine driven directly, and its
 * lengths with frame counts worked out from the sequencer's timing. Song bytes go through
 * referenceRender, and through resampled when the player runs at another rate, while pullAll
 * drains a player loaded with the same bytes. Seeks, solo renders, stems and changed pass counts
 * are then held against slices or sums of such renders. Further tests cover settings, failing
 * loads, a tone's pitch and level, and malformed songs. A loaded player needs passes or a fixed
 * length set before a helper drains it, since the helpers stop only at a short read.
 */
#include "engine/song_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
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

// The reference the player is held to: an engine with the song started as
// the program starts it, its machine run straight on in blocks of 4096
// frames and cut where the sequencer's song-end observer hears the N-th
// end, or at the first block's start where the song stands still.
std::vector<int16_t> referenceRender(const std::vector<uint8_t>& bytes, int passes,
                                     int tempo = 100) {
    // The engine takes a path here, so the bytes go to a scratch file, which lives until the
    // function returns.
    ScratchFile file(bytes);
    std::ostringstream console;
    Engine engine(console);
    // The setting moves by its key's steps, so a tempo between two steps would end the loop on the
    // step above it. Callers pass values that lie on a step.
    while (engine.settings.accelTempo < tempo) {
        engine.control.raiseAccelTempo();
    }
    engine.control.loadAndStartSong(file.path());
    // Whichever observer is called first sets the end, and the check of end in both keeps it. The
    // machine runs on to the end of its block after that, so later song ends may still be heard;
    // the short circuit leaves them uncounted.
    struct Ends {
        void ended() {
            if (!end && ++count == passes) {
                end = engine.machine.clock.frames();
            }
        }
        void stood() {
            if (!end) {
                end = engine.machine.clock.frames();
            }
        }
        Engine& engine;
        int passes;
        int count = 0;
        // The clock's frame at which to cut, empty while neither observer has reported.
        std::optional<int64_t> end;
    } ends{engine, passes, 0, std::nullopt};
    // The sequencer is handed the addresses of these two routines, and they call into ends, so
    // none of the three may go away while the observers are set.
    const Routine observer = Routine::of<&Ends::ended>(ends);
    const Routine stop = Routine::of<&Ends::stood>(ends);
    engine.sequencer.setSongEndObserver(&observer);
    engine.sequencer.setStandStillObserver(&stop);
    std::vector<int16_t> frames;
    constexpr int block = 4096;
    // A song that stands still from the start never enters the loop and gives an empty render. One
    // that stops within a block is caught by the observer, which knows the exact frame.
    while (!ends.end && !engine.songStandsStill()) {
        const size_t at = frames.size();
        // Frames are stereo pairs, so a block of 4096 takes 8192 samples. The pointer is formed
        // after the resize because growing the vector may move its storage.
        frames.resize(at + 2 * block);
        engine.machine.clock.run(block, frames.data() + at);
    }
    // The engine is declared before the observers and is destroyed after them, so the pointers are
    // taken back before the locals go.
    engine.sequencer.setSongEndObserver(nullptr);
    engine.sequencer.setStandStillObserver(nullptr);
    // The end counts frames and the vector counts samples. An end at frame 5000 falls in the
    // second block: 16384 samples were computed and 10000 stay.
    if (ends.end) {
        frames.resize(2 * static_cast<size_t>(*ends.end));
    }
    return frames;
}

// Reads until a call gives fewer frames than asked, which is how the player reports its end. With
// 10000 frames and a step of 4096 the calls give 4096, 4096 and 1808; a length that is a multiple
// of the step takes one more call, giving 0. The step must be above 0, or no read would ever count
// as short.
std::vector<int16_t> pullAll(SongPlayer& player, size_t step) {
    std::vector<int16_t> all;
    std::vector<int16_t> block(2 * step);
    for (;;) {
        const size_t got = player.render(block.data(), step);
        // Only the first 2 * got samples belong to this call; after a short read the rest of the
        // block still holds the samples of the call before.
        all.insert(all.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(2 * got));
        if (got < step) {
            return all;
        }
    }
}

// The steps are a single frame, a size that does not divide the reference's blocks, exactly such a
// block, and more than a block in one call. The same frames must come out each time, so where a
// caller cuts its reads may not show in the sound.
TEST(SongPlayer, ChipFramesAreTheMachinesOwnWhateverTheCallsAsk) {
    const std::vector<uint8_t> bytes = song(false);
    for (int passes : {1, 2}) {
        const std::vector<int16_t> expected = referenceRender(bytes, passes);
        // Two empty renders would compare equal, so the reference must hold something first.
        ASSERT_GT(expected.size(), 0u);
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

// The chip's frames of a render through the render resampler, in blocks of
// 1024 frames.
std::vector<int16_t> resampled(const std::vector<int16_t>& chipFrames, int rateHz) {
    RenderResampler resampler(chip_frames_per_second, rateHz);
    std::vector<int16_t> out;
    // The index counts samples, 2048 to a block of 1024 frames. For 2500 frames the calls take
    // 1024, 1024 and 452 frames.
    for (size_t at = 0; at < chipFrames.size(); at += 2 * 1024) {
        resampler.process(chipFrames.data() + at,
                          std::min<size_t>(1024, (chipFrames.size() - at) / 2), out);
    }
    // The flush comes once, after the last block, and appends to the same vector, so the
    // resampler's tail is part of the expected frames.
    resampler.flush(out);
    return out;
}

// The expected frames went through the resampler in blocks of 1024, while the player is read in
// steps of 333 and 8192. Equality therefore also requires that the resampled frames do not depend
// on how the input or the reads are cut.
TEST(SongPlayer, AtAnotherRateFramesAreTheResampledFramesOfTheSameRender) {
    const std::vector<uint8_t> bytes = song(true, 0x7C3);
    const std::vector<int16_t> expected = resampled(referenceRender(bytes, 1), 44100);
    for (size_t step : {333u, 8192u}) {
        SongPlayer player(44100);
        ASSERT_EQ(player.loadBytes(bytes), LoadResult::loaded);
        player.setPasses(1);
        EXPECT_EQ(pullAll(player, step), expected) << step;
    }
}

TEST(SongPlayer, ASongStoppedByATempoOfZeroEndsWhereItStops) {
    // Tempo 0 at tick 30 stops the sequencer; the render by passes ends
    // after that tick's interrupt.
    const std::vector<uint8_t> bytes =
        SopBuilder()
            .ticksPerBeat(48)
            .addTrack({SopEvent::note(0, 60, 9), SopEvent::note(100, 62, 9)})
            .controlTrack({SopEvent::tempo(30, 0)})
            .bytes();
    // No song end is heard in this song, so the reference is cut by the stand-still observer
    // although one pass is asked for.
    const std::vector<int16_t> expected = referenceRender(bytes, 1);
    SongPlayer player(chip_frames_per_second);
    ASSERT_EQ(player.loadBytes(bytes), LoadResult::loaded);
    player.setPasses(1);
    EXPECT_EQ(pullAll(player, 1000), expected);
    EXPECT_TRUE(player.outcome().stoodStill);
    // The length of a pass that never ends is the time up to where the song stops. Both sides
    // divide the same whole number of frames, so they can be compared exactly.
    EXPECT_EQ(player.passSeconds(), static_cast<double>(expected.size() / 2) / 49716);
}

// The whole two passes are rendered once, and after each seek the next frames must equal the slice
// of that render at the same place. The seeks run on one player, so each starts from where the
// previous seek and its read left it.
TEST(SongPlayer, AfterASeekTheFramesAreThoseOfTheWholeRenderFromThere) {
    const std::vector<uint8_t> bytes = song(true, 0x1FFFF);
    const std::vector<int16_t> whole = referenceRender(bytes, 2);
    const auto frames = static_cast<int64_t>(whole.size() / 2);
    SongPlayer player(chip_frames_per_second);
    ASSERT_EQ(player.loadBytes(bytes), LoadResult::loaded);
    player.setPasses(2);
    std::vector<int16_t> block(2 * 3000);
    // Forward, back, to the start, into the second pass, past the end.
    for (double seconds : {1.5, 0.25, 0.0, 1.75, 4.0, 1e9, -3.0}) {
        ASSERT_EQ(player.seekSeconds(seconds), SeekResult::done);
        // A point is rounded to the nearest frame and held within the render: 1.5 seconds is frame
        // 74574, -3 becomes frame 0 and 1e9 becomes the frame count.
        const int64_t at = std::clamp<int64_t>(std::llround(seconds * 49716), 0, frames);
        EXPECT_DOUBLE_EQ(player.positionSeconds(), static_cast<double>(at) / 49716) << seconds;
        const size_t got = player.render(block.data(), 3000);
        // Close to the end fewer than 3000 frames are left, and at the end itself 0, where the
        // comparison below is of an empty range.
        ASSERT_EQ(got, static_cast<size_t>(std::min<int64_t>(3000, frames - at))) << seconds;
        EXPECT_TRUE(std::equal(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(2 * got),
                               whole.begin() + 2 * at))
            << "frames after a seek to " << seconds;
    }
    // A NaN cannot be clamped to a place in the render, so it has a result of its own.
    EXPECT_EQ(player.seekSeconds(std::nan("")), SeekResult::invalid);
}

// At another rate the resampler is run in from before the point: the frames
// after a seek are still the whole render's.
TEST(SongPlayer, AfterASeekAtAnotherRateTheFramesAreThoseOfTheWholeRenderFromThere) {
    const std::vector<uint8_t> bytes = song(true, 0x1FFFF);
    const std::vector<int16_t> chip = referenceRender(bytes, 1);
    for (const int rate : {44100, 48000, 22050}) {
        const std::vector<int16_t> whole = resampled(chip, rate);
        const auto frames = static_cast<int64_t>(whole.size() / 2);
        SongPlayer player(rate);
        ASSERT_EQ(player.loadBytes(bytes), LoadResult::loaded);
        // With one pass the render has an end, so pullAll can drain it after each seek. That
        // checks the tail too: a seek may neither drop nor add frames at the end of the resampled
        // render.
        player.setPasses(1);
        // Within the first window, later, back, and into the last frames.
        for (double seconds : {0.001, 1.5, 0.3, 2.2, static_cast<double>(frames - 10) / rate}) {
            ASSERT_EQ(player.seekSeconds(seconds), SeekResult::done);
            const int64_t at = std::llround(seconds * rate);
            EXPECT_NEAR(player.positionSeconds(), static_cast<double>(at) / rate, 1e-9) << seconds;
            const std::vector<int16_t> got = pullAll(player, 4000);
            ASSERT_EQ(static_cast<int64_t>(got.size() / 2), frames - at) << rate << " " << seconds;
            EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin() + 2 * at))
                << "frames after a seek to " << seconds << " at " << rate;
        }
    }
}

// With a reach set, a seek runs the machine at most that far from where it
// starts (where the render stands for a point ahead, the song's start for
// one behind); one that would run farther is refused and changes nothing.
TEST(SongPlayer, ASeekBeyondTheReachIsRefusedAndChangesNothing) {
    const std::vector<uint8_t> bytes = song(true, 0x1FFFF);
    // The player has no pass count and plays on from pass to pass, so the reference takes three
    // passes to reach past the furthest point that is compared.
    const std::vector<int16_t> chip = referenceRender(bytes, 3);
    for (const int rate : {chip_frames_per_second, 44100}) {
        const std::vector<int16_t> whole =
            rate == chip_frames_per_second ? chip : resampled(chip, rate);
        SongPlayer player(rate);
        ASSERT_EQ(player.loadBytes(bytes), LoadResult::loaded);
        player.setSeekReachFrames(chip_frames_per_second);  // one second
        struct Step {
            double seconds;
            SeekResult result;
        };
        // Distances count from where the last read stopped. After the seek to 0.8 and its 100
        // frames the render stands at about 0.802 s, so 1.7 lies 0.898 s ahead and is within
        // reach; from about 1.702 s, 2.9 is refused.
        const Step steps[] = {
            {0.8, SeekResult::done},         // from the start
            {1.7, SeekResult::done},         // ahead by 0.9 s
            {2.9, SeekResult::beyondReach},  // ahead by 1.2 s
            {1e9, SeekResult::beyondReach},  // 0 passes: no end to stop at
            {0.5, SeekResult::done},         // behind: run from the checkpoint at 0
            {2.6, SeekResult::beyondReach},  // ahead by 2.0 s
            {1.4, SeekResult::done},
            {1.2, SeekResult::done},  // behind: 0.2 s from the checkpoint at 1 s
        };
        int64_t at = 0;  // the next frame, at the player's rate
        for (const Step& step : steps) {
            EXPECT_EQ(player.seekSeconds(step.seconds), step.result) << step.seconds;
            // A refused seek leaves the expected place alone, so the frames read next must carry
            // straight on from the previous read.
            if (step.result == SeekResult::done) {
                at = std::llround(step.seconds * rate);
            }
            EXPECT_NEAR(player.positionSeconds(), static_cast<double>(at) / rate, 1e-9);
            std::vector<int16_t> next(2 * 100);
            ASSERT_EQ(player.render(next.data(), 100), 100u);
            EXPECT_TRUE(std::equal(next.begin(), next.end(), whole.begin() + 2 * at))
                << "frames after a seek to " << step.seconds << " at " << rate;
            // Frames are read after refused seeks as well, so the place moves on by 100 in either
            // case.
            at += 100;
        }
        // A render by passes has an end, measured for the purpose: a point
        // past it costs the run to the end alone.
        SongPlayer onePass(rate);
        ASSERT_EQ(onePass.loadBytes(bytes), LoadResult::loaded);
        onePass.setPasses(1);
        const double pass = *onePass.passSeconds();
        onePass.setSeekReachFrames(chip_frames_per_second);
        // The pass is longer than a second and a half, so a point half a second before its end is
        // out of reach from the start.
        ASSERT_EQ(onePass.seekSeconds(pass - 0.5), SeekResult::beyondReach);
        // Hops of 0.9 seconds each stay within the reach of one second, which brings the player
        // close to the end without a refusal.
        for (double point = 0.9; point < pass; point += 0.9) {
            ASSERT_EQ(onePass.seekSeconds(point), SeekResult::done) << "a seek at a time";
        }
        // The same point is refused above for a player without an end. Here it is cut to the end
        // of the pass, which lies less than 0.9 seconds past the last hop.
        EXPECT_EQ(onePass.seekSeconds(1e9), SeekResult::done);
        int16_t frame[2];
        EXPECT_EQ(onePass.render(frame, 1), 0u) << "at the end";
    }
}

// A player that only keeps time measures on itself, with the lengths of a
// player that renders, and stands at its song's start after.
TEST(SongPlayer, ATimingOnlyPlayerMeasuresAsOneThatRenders) {
    const std::vector<uint8_t> bytes = song(false);
    SongPlayer rendering(chip_frames_per_second);
    SongPlayer timing(SongPlayer::TimingOnly{});
    for (SongPlayer* player : {&rendering, &timing}) {
        ASSERT_EQ(player->loadBytes(bytes), LoadResult::loaded);
        player->setTempo(150);
        player->setLengthFrames(1000);
    }
    int16_t frames[2 * 100];
    // Moves the timing player off its start, so that the position of 0 checked below shows that
    // measuring put it back.
    ASSERT_EQ(timing.render(frames, 100), 100u);
    for (const int passes : {1, 3}) {
        EXPECT_EQ(timing.passesChipFrames(passes), rendering.passesChipFrames(passes)) << passes;
    }
    EXPECT_EQ(timing.positionSeconds(), 0);
    EXPECT_EQ(timing.durationSeconds(), 1000.0 / chip_frames_per_second) << "its own length kept";
    // The player still renders after measuring, from its start and within its own length.
    EXPECT_EQ(timing.render(frames, 100), 100u);
}

// A count beyond int64_t's range is a count like any other: the render
// ends at its end and says how many frames it gave.
TEST(SongPlayer, AHugeCountRendersToTheEnd) {
    const std::vector<uint8_t> bytes = song(false);
    for (const int rate : {chip_frames_per_second, 44100}) {
        SongPlayer player(rate);
        ASSERT_EQ(player.loadBytes(bytes), LoadResult::loaded);
        player.setPasses(1);
        // The division rounds down and 2 frames are added as a margin. At the chip's rate a pass
        // of N frames gives N + 2, exactly the tolerance that the comparison below allows.
        const int64_t frames = *player.passesChipFrames(1) * rate / chip_frames_per_second + 2;
        // Room for the frames of the block that the end falls in, which the
        // machine computes before it hears the end.
        std::vector<int16_t> all(2 * static_cast<size_t>(frames) + 2 * 4096);
        // The count promises far more room than the buffer has. The call stays within the buffer
        // because the pass ends first, which is why the buffer is sized from the measured pass.
        const size_t got = player.render(all.data(), SIZE_MAX);
        EXPECT_NEAR(static_cast<double>(got), static_cast<double>(frames), 2) << rate;
        EXPECT_NEAR(player.positionSeconds(), static_cast<double>(got) / rate, 1e-9);
    }
}

// Renders each track with the others muted and adds the solos up sample by sample. The sum equals
// the full render only if muting leaves timing and the other voices alone and the mix is a plain
// addition.
TEST(SongPlayer, SoloRendersOfTheTracksAddUpToTheFullRender) {
    for (bool rhythm : {false, true}) {
        const uint32_t tracks = 0xFFFFF;
        const std::vector<uint8_t> bytes = song(rhythm, tracks);
        auto renderMuted = [&](uint32_t muted) {
            SongPlayer player(chip_frames_per_second);
            // googletest's ASSERT macros need a function that returns void, so a helper that
            // returns frames checks with EXPECT.
            EXPECT_EQ(player.loadBytes(bytes), LoadResult::loaded);
            player.setPasses(1);
            player.setMutedTracks(muted);
            return pullAll(player, 4096);
        };
        const std::vector<int16_t> full = renderMuted(0);
        ASSERT_EQ(full, referenceRender(bytes, 1));
        // Twenty samples of 16 bits can add up to 655360 in size, so the sum needs 32 bits.
        std::vector<int32_t> sum(full.size());
        int heard = 0;
        for (int track = 0; track < trackCount; ++track) {
            // Mutes the tracks other than this one: for track 6 the mask is 0xFFFFF without 0x40,
            // which is 0xFFFBF.
            const std::vector<int16_t> solo = renderMuted(tracks & ~(uint32_t{1} << track));
            // The sum is indexed by the solo's samples, so a solo of another length would make the
            // additions meaningless or run past the end.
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
        // A sum beyond 16 bits could not equal the full render's samples however right the player
        // was, so such a fixture is reported as the cause, ahead of the comparison.
        bool clipped = false;
        for (size_t i = 0; i < full.size(); ++i) {
            clipped = clipped || std::abs(sum[i]) > 32767;
        }
        ASSERT_FALSE(clipped) << "the fixture must not clip";
        EXPECT_TRUE(std::equal(full.begin(), full.end(), sum.begin()))
            << (rhythm ? "rhythm" : "melodic");
        // Muting takes away the sound but not the time: the render keeps its full length in zeros.
        EXPECT_EQ(renderMuted(tracks), std::vector<int16_t>(full.size(), 0))
            << "all muted is silence";
    }
}

// Each stem is compared with a separate render that has the other tracks muted. The groups share
// no track and together cover all 20: the first six make up 0xDC3, and the last takes what is
// left.
TEST(SongPlayer, EachStemIsTheRenderWithTheOtherTracksMuted) {
    // Tracks alone and together (the drums among them), the rest in one, in
    // rhythm mode and melodic, at the chip's rate and another, by passes and
    // from a start point.
    const std::vector<uint32_t> groups = {
        0x1, 0x2, 0x40, 0x400, 0x80 | 0x100, 0x800, 0xFFFFF & ~0xDC3u};
    for (const bool rhythm : {true, false}) {
        const std::vector<uint8_t> bytes = song(rhythm, 0xFFF);
        for (const int rate : {49716, 44100}) {
            for (const double start : {0.0, 1.3}) {
                // Renders with a new player, with stems or without, and gives the mix at index 0
                // and the stem of group g at g + 1. Mutes and stems are set before the load here,
                // so they must outlast it.
                const auto render = [&](uint32_t muted, bool withStems, bool playedOn = false) {
                    SongPlayer player(rate);
                    player.setMutedTracks(muted);
                    if (withStems) {
                        player.setStems(groups);
                    }
                    EXPECT_EQ(player.loadBytes(bytes), LoadResult::loaded);
                    player.setPasses(1);
                    if (playedOn) {
                        // Back to the start point from further on: the
                        // chip's state from a checkpoint, its stems its own.
                        std::vector<int16_t> ahead(2 * 4000);
                        std::vector<std::vector<int16_t>> stemsAhead(groups.size(), ahead);
                        // Render takes one buffer per stem, in the order of the groups, each with
                        // room for as many frames as the mix.
                        std::vector<int16_t*> to;
                        for (std::vector<int16_t>& stem : stemsAhead) {
                            to.push_back(stem.data());
                        }
                        player.seekSeconds(start + 2);
                        player.render(ahead.data(), 4000, to);
                    }
                    player.seekSeconds(start);
                    std::vector<std::vector<int16_t>> out(withStems ? groups.size() + 1 : 1);
                    std::vector<std::vector<int16_t>> block(out.size(),
                                                            std::vector<int16_t>(2 * 3000));
                    std::vector<int16_t*> stems;
                    // Starts at 1 because block 0 is the mix. Without stems the list stays empty.
                    for (size_t g = 1; g < block.size(); ++g) {
                        stems.push_back(block[g].data());
                    }
                    // This loop ends on a read of 0 frames, not on a short one, so a short last
                    // block is still appended first.
                    while (const size_t got = player.render(block[0].data(), 3000, stems)) {
                        for (size_t g = 0; g < out.size(); ++g) {
                            out[g].insert(out[g].end(), block[g].begin(),
                                          block[g].begin() + 2 * static_cast<ptrdiff_t>(got));
                        }
                    }
                    return out;
                };
                // Track 4 is muted in the mix but belongs to the last group. That group's stem
                // must still carry it, since the solo it is compared with mutes only the tracks
                // outside the group.
                const std::vector<std::vector<int16_t>> stems = render(0x10, true);
                EXPECT_EQ(stems[0], render(0x10, false)[0]) << "the mix, with its own mutes";
                EXPECT_EQ(stems, render(0x10, true, true)) << "after a seek back to " << start;
                for (size_t g = 0; g < groups.size(); ++g) {
                    const std::vector<int16_t> solo = render(~groups[g] & 0xFFFFF, false)[0];
                    // Voice 10 plays in rhythm mode alone (the hi-hat).
                    EXPECT_EQ(std::any_of(solo.begin(), solo.end(), [](int16_t v) { return v; }),
                              rhythm || groups[g] != 0x400)
                        << "group " << g << (rhythm ? " rhythm" : " melodic");
                    EXPECT_EQ(stems[g + 1], solo) << "group " << g << (rhythm ? " rhythm " : " ")
                                                  << rate << " Hz from " << start;
                }
            }
        }
    }
}

// Measured lengths are compared without a tolerance. The reference's chip frames are turned into
// whole frames at 48000 Hz before the division, so both sides divide the same integer.
TEST(SongPlayer, LengthsComeFromTheSequencersTimingAtTheTempoSetting) {
    const std::vector<uint8_t> bytes = song(false);
    for (int tempo : {100, 150}) {
        SongPlayer player(48000);
        ASSERT_EQ(player.loadBytes(bytes), LoadResult::loaded);
        ASSERT_TRUE(player.setTempo(tempo));
        for (int passes : {1, 3}) {
            const std::vector<int16_t> expected = referenceRender(bytes, passes, tempo);
            // The frames of the render at its own rate.
            const double seconds = static_cast<double>(RenderResampler::render_output_frames(
                                       static_cast<int64_t>(expected.size() / 2), 49716, 48000)) /
                                   48000;
            if (passes == 1) {
                EXPECT_EQ(player.passSeconds(), seconds);
                EXPECT_EQ(player.info().passSeconds, seconds);
            }
            player.setPasses(passes);
            EXPECT_EQ(player.durationSeconds(), seconds) << passes << " passes at " << tempo;
        }
        // Zero passes means playing on without end, so there is no duration to give, as opposed to
        // a duration of 0.
        player.setPasses(0);
        EXPECT_EQ(player.durationSeconds(), std::nullopt) << "no end";
    }
}

// Changes the pass count on a player that has already rendered. Raising it after the end lets the
// render go on without a gap, so the two pieces joined equal one render of two passes; lowering it
// cannot take back frames already given.
TEST(SongPlayer, FewerPassesSetDuringTheRenderEndItWhereItStands) {
    const std::vector<uint8_t> bytes = song(false);
    const std::vector<int16_t> twoPasses = referenceRender(bytes, 2);
    const std::vector<int16_t> onePass = referenceRender(bytes, 1);
    SongPlayer player(chip_frames_per_second);
    ASSERT_EQ(player.loadBytes(bytes), LoadResult::loaded);
    player.setPasses(1);
    std::vector<int16_t> got = pullAll(player, 5000);
    EXPECT_EQ(got, onePass);
    player.setPasses(2);  // past the old end: on to the second
    const std::vector<int16_t> rest = pullAll(player, 5000);
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(got, twoPasses);
    EXPECT_EQ(player.seekSeconds(0), SeekResult::done);
    // The first pass and 100 frames more, so the read stops inside the second pass.
    std::vector<int16_t> part(2 * (onePass.size() / 2 + 100));
    ASSERT_EQ(player.render(part.data(), part.size() / 2), part.size() / 2);
    // The new end lies 100 frames behind the player, so the next read gives nothing.
    player.setPasses(1);  // already in the second pass: ends here
    int16_t frame[2];
    EXPECT_EQ(player.render(frame, 1), 0u);
}

// A value off the setting's steps or out of its range is refused, not rounded: master volume moves
// by 2 up to 100, so 63 and 102 fail and the 64 set before stays. The setters must also reach the
// engine's own settings.
TEST(SongPlayer, TheSettingsMoveInTheirKeysSteps) {
    SongPlayer player(chip_frames_per_second);
    EXPECT_TRUE(player.setMasterVolume(64));
    EXPECT_FALSE(player.setMasterVolume(63));
    EXPECT_FALSE(player.setMasterVolume(102));
    EXPECT_EQ(player.masterVolume(), 64);
    EXPECT_EQ(player.engine().settings.masterVol, 64);
    EXPECT_TRUE(player.setTempo(200));
    EXPECT_FALSE(player.setTempo(35));
    EXPECT_FALSE(player.setTempo(101));
    EXPECT_EQ(player.engine().settings.accelTempo, 200);
    // These two rates lie outside the range the constructor takes, and it throws instead of
    // building a player.
    EXPECT_THROW(SongPlayer(7999), std::invalid_argument);
    EXPECT_THROW(SongPlayer(192001), std::invalid_argument);
}

TEST(SongPlayer, LoadsFailWithTheirReasonAndPrintNothing) {
    ScratchFolder folder;
    ASSERT_TRUE(folder.add_fifo("pipe.sop"));
    ScratchFile corrupt(SopBuilder().signature("vanteuX").bytes());
    ScratchFile shortHeader(SopBuilder().truncateAt(60).bytes());
    // The capture covers the failing loads and the checks after them, and is read at the end,
    // where it must be empty.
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
        // A player whose load failed can still be asked for things: it gives 0 frames and has no
        // pass length.
        EXPECT_FALSE(player.loaded());
        int16_t frame[2];
        EXPECT_EQ(player.render(frame, 1), 0u);
        EXPECT_EQ(player.passSeconds(), std::nullopt);
    }
    SongPlayer fromBytes(chip_frames_per_second);
    // No bytes at all count as a wrong format, not as a file that cannot be opened.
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

// A song of 48 ticks a beat at tempo 120 (96 ticks a second), a note on
// track 0 and a last event at `length`.
SopBuilder tickSong(uint16_t length, uint8_t ticksPerBeat = 48) {
    // The volume event is there for its time: it is the last event, so it sets the song's length,
    // whereas the note alone would leave the length at 0.
    return std::move(SopBuilder()
                         .ticksPerBeat(ticksPerBeat)
                         .addTrack({SopEvent::note(0, 60, 24), SopEvent::volume(length, 100)}));
}

// A player at the chip's rate with the song loaded.
std::unique_ptr<SongPlayer> playing(const SopBuilder& song) {
    auto player = std::make_unique<SongPlayer>(chip_frames_per_second);
    // A failed load is reported, but the player is still returned, because a function that returns
    // a value cannot use googletest's ASSERT macros.
    EXPECT_EQ(player->loadBytes(song.bytes()), LoadResult::loaded);
    return player;
}

// The frames a player gives to its end, counted, in blocks of 4096, with its
// progress after each block.
int64_t framesToTheEnd(SongPlayer& player, std::vector<double>* progress = nullptr) {
    std::vector<int16_t> block(2 * 4096);
    int64_t frames = 0;
    for (;;) {
        const size_t got = player.render(block.data(), 4096);
        frames += static_cast<int64_t>(got);
        // Taken before the check for the end, so the last entry is the progress at the end itself.
        if (progress != nullptr) {
            progress->push_back(player.progress());
        }
        if (got < 4096) {
            return frames;
        }
    }
}

// The chip frame at which the sequencer's `call`-th call runs, from a song
// start at frame 0: the slot fires on the interrupt whose accumulated rate
// passes another 1024, and interrupt i falls after the frame in which PIT
// clock 1165 x i passes (24 clocks a frame).
int64_t frameOfCall(int64_t call, int64_t rate) {
    const int64_t interrupt = (1024 * call + rate - 1) / rate;
    return (1165 * interrupt + 23) / 24;
}

TEST(SongPlayer, ByPassesEndsWhereTheLastPassRewindsTheSong) {
    // A pass of a song of length 96 is 107 calls: the rewind, 10 ticks of
    // delay, ticks 0 to 95. The first ends on call 107 after the start.
    for (int passes : {1, 3}) {
        const auto player = playing(tickSong(96));
        std::vector<int64_t> ends;
        int lastEnds = 0;
        player->setPasses(passes);
        // The hook runs while the machine is at the song end, so the frame it is given must be the
        // clock's own at that moment. The last flag comes with the end that closes the render and
        // with no earlier one.
        player->setSongEndHook([&](int64_t frame, bool last) {
            EXPECT_EQ(frame, player->engine().machine.clock.frames());
            ends.push_back(frame);
            lastEnds += last ? 1 : 0;
        });
        const int64_t frames = framesToTheEnd(*player);
        const RenderOutcome outcome = player->outcome();
        EXPECT_EQ(outcome.songEnds, passes);
        // Calls are counted from the start of the song, not pass by pass. Three passes are 321
        // calls and end at frame 166207, while three times the first pass's 55435 would give
        // 166305, because rounding up would be repeated.
        EXPECT_EQ(outcome.frames, frameOfCall(107 * passes, 96)) << passes << " passes";
        EXPECT_EQ(frames, outcome.frames);
        ASSERT_EQ(ends.size(), static_cast<size_t>(passes));
        EXPECT_EQ(ends.back(), outcome.frames);
        EXPECT_EQ(outcome.firstSongEndFrame, ends.front());
        EXPECT_EQ(lastEnds, 1);
        EXPECT_FALSE(outcome.stoodStill);
    }
}

// The length is 149155 frames. Passes end at frames 55435, 110821 and 166207, so two ends fall
// within it and the third does not. The song ends may not stop the render.
TEST(SongPlayer, AFixedLengthIsExactAndCountsTheEndsWithin) {
    const auto player = playing(tickSong(96));
    player->setLengthFrames(3 * 49716 + 7);
    std::vector<double> progress;
    EXPECT_EQ(framesToTheEnd(*player, &progress), 3 * 49716 + 7);
    EXPECT_EQ(player->outcome().songEnds, 2);  // each pass about 1.11 seconds
    ASSERT_FALSE(progress.empty());
    // The progress may not fall back when the song starts over.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
}

// A song whose time stops never reaches its pass count, so a render by passes would go on forever
// if standing still did not end it. A fixed length does not depend on the song and is filled all
// the same.
TEST(SongPlayer, ASongStandingStillEndsARenderByPasses) {
    struct Case {
        const char* name;
        SopBuilder song;
        // An upper bound, not the exact count. With tempo 0 at tick 5 the stop comes on call 16,
        // since tick 0 runs on call 11 after 10 calls of delay; that is frame 8301, and a block of
        // 4096 is allowed on top.
        int64_t framesAtMost;
        // The tick the sequencer stands at when it stops: 6 for an event at tick 5, as the count
        // has already moved past the tick that was played.
        uint32_t stillAtTick;
    };
    Case cases[] = {
        {"0 ticks per beat", tickSong(96, 0), 0, 0},
        {"a tempo event of 0 at tick 5",
         std::move(tickSong(96).controlTrack({SopEvent::tempo(5, 0)})), frameOfCall(16, 96) + 4096,
         6},
    };
    for (const Case& c : cases) {
        const auto byPasses = playing(c.song);
        byPasses->setPasses(3);
        framesToTheEnd(*byPasses);
        const RenderOutcome outcome = byPasses->outcome();
        EXPECT_TRUE(outcome.stoodStill) << c.name;
        EXPECT_EQ(outcome.stillAtTick, c.stillAtTick) << c.name;
        EXPECT_LE(outcome.frames, c.framesAtMost) << c.name;
        EXPECT_EQ(outcome.songEnds, 0) << c.name;

        const auto fixed = playing(c.song);
        // Longer than the 8301 frames up to the stop in the second case, so both songs come to
        // stand still within the length.
        fixed->setLengthFrames(10000);
        framesToTheEnd(*fixed);
        const RenderOutcome fixedOutcome = fixed->outcome();
        EXPECT_EQ(fixedOutcome.frames, 10000) << c.name << ": a fixed length is rendered whole";
        EXPECT_TRUE(fixedOutcome.stoodStill) << c.name;
    }
}

// The song's length is the time of its last event, and the 24 ticks the note lasts do not count. A
// single note at tick 0 therefore gives length 0, and the song starts over on each call.
TEST(SongPlayer, ASongOfLengthZeroEndsAPassOnEveryCall) {
    const auto player =
        playing(SopBuilder().ticksPerBeat(48).addTrack({SopEvent::note(0, 60, 24)}));
    ASSERT_EQ(player->engine().song.length, 0u);
    player->setPasses(3);
    framesToTheEnd(*player);
    const RenderOutcome outcome = player->outcome();
    EXPECT_EQ(outcome.songEnds, 3);
    // The third call runs at interrupt 32, since 3072 / 96 comes out even, and so at frame 1554.
    EXPECT_EQ(outcome.frames, frameOfCall(3, 96));
}

// Compares the duration a player gives before rendering with the frames another one then renders.
TEST(SongPlayer, AMeasureAheadGivesTheRendersOwnLength) {
    struct Case {
        const char* name;
        SopBuilder song;
        int passes;  // 0: a fixed length
        int tempoPercent;
    };
    Case cases[] = {
        {"one pass", tickSong(96), 1, 100},
        {"tempo changes over three passes at 135 percent",
         std::move(tickSong(300).controlTrack(
             {SopEvent::tempo(0, 90), SopEvent::tempo(100, 200), SopEvent::tempo(150, 61)})),
         3, 135},
        {"a fixed length", tickSong(96), 0, 100},
        {"standing still", tickSong(96, 0), 2, 100},
    };
    for (const Case& c : cases) {
        // Builds the same player anew for each use, so that measuring cannot influence the player
        // that renders.
        const auto start = [&c] {
            auto player = playing(c.song);
            EXPECT_TRUE(player->setTempo(c.tempoPercent));
            if (c.passes == 0) {
                player->setLengthFrames(2 * 49716 + 5);
            } else {
                player->setPasses(c.passes);
            }
            return player;
        };
        const std::optional<double> measured = start()->durationSeconds();
        const auto rendered = start();
        framesToTheEnd(*rendered);
        // Checks that there is a duration, not that it is above 0: a song with 0 ticks per beat
        // measures 0 frames.
        ASSERT_TRUE(measured) << c.name;
        // The duration is in seconds, and rounding its product with the rate gives back the whole
        // number of frames.
        EXPECT_EQ(std::llround(*measured * 49716), rendered->outcome().frames) << c.name;
    }
}

// The fundamental of the left side of frames first..last-1, in Hz at the
// chip's rate: from the first to the last rising zero crossing, each placed
// between its two samples by linear interpolation.
double fundamentalHz(const std::vector<int16_t>& samples, size_t first, size_t last) {
    // A negative value stands for no crossing yet; real places are 0 or more.
    double firstCrossing = -1;
    double lastCrossing = -1;
    int crossings = 0;
    for (size_t frame = first + 1; frame < last; ++frame) {
        const double before = samples[2 * (frame - 1)];
        const double now = samples[2 * frame];
        // A strictly negative sample followed by one of 0 or more. Their difference is above 0, so
        // the interpolation never divides by 0.
        if (before < 0 && now >= 0) {
            // With -30 at frame 99 and 10 at frame 100 the crossing lies at 99 + 30 / 40 = 99.75.
            const double at = static_cast<double>(frame - 1) + -before / (now - before);
            if (firstCrossing < 0) {
                firstCrossing = at;
            }
            lastCrossing = at;
            ++crossings;
        }
    }
    // N crossings enclose N - 1 periods. With fewer than two there is no period to measure, and
    // the result is 0.
    return crossings < 2 ? 0 : (crossings - 1) * 49716.0 / (lastCrossing - firstCrossing);
}

// The largest magnitude of both sides over frames first to last - 1, or 0 for an empty range.
// Widening to int first lets -32768 become 32768 without overflow.
int peakOf(const std::vector<int16_t>& samples, size_t first, size_t last) {
    int peak = 0;
    for (size_t i = 2 * first; i < 2 * last; ++i) {
        peak = std::max(peak, std::abs(int{samples[i]}));
    }
    return peak;
}

TEST(SongPlayer, AToneComesOutAtItsPitchAndLevel) {
    // A sine carrier that holds its level; the modulator is silent. The note
    // starts after the 10 ticks of delay (0.1 s) and lasts a second.
    const std::array<uint8_t, 11> sine = {0x21, 0x3F, 0xF0, 0x0F, 0x00, 0x00,
                                          0x21, 0x00, 0xF0, 0x0F, 0x00};
    struct Case {
        uint8_t note;
        int lowerMasterVolSteps;
        double hz;  // F-number x 49716 / 2^(20 - block)
        double peak;
    };
    const Case cases[] = {
        {69, 0, 580 * 49716.0 / 65536, 4086},  // A 440 at full level
        {60, 0, 345 * 49716.0 / 65536, 4086},  // middle C
        {81, 0, 580 * 49716.0 / 32768, 4086},  // an octave up: block 5
        // Master volume 50: volume 63, total level 32, 24 dB down.
        {69, 25, 580 * 49716.0 / 65536, 4086 * 0.0631},
    };
    for (const Case& c : cases) {
        SongPlayer player(chip_frames_per_second);
        // Each step lowers the master volume by 2, so 25 steps give 50. Nothing is measured until
        // the song has been loaded with that setting.
        ASSERT_TRUE(player.setMasterVolume(100 - 2 * c.lowerMasterVolSteps));
        ASSERT_EQ(player.loadBytes(
                      SopBuilder()
                          .ticksPerBeat(48)
                          .addInstrument(SopInstrument::withFm("Sine", sine))
                          .addTrack({SopEvent::instrument(0, 0), SopEvent::volume(0, 127),
                                     SopEvent::note(0, c.note, 96), SopEvent::volume(96, 127)})
                          .bytes()),
                  LoadResult::loaded);
        player.setPasses(1);
        const std::vector<int16_t> samples = pullAll(player, 4096);
        // The window runs from 0.3 to 0.9 seconds, frames 14914 to 44743. The note sounds from
        // about 0.10 to 1.10 seconds, so neither its start nor its end falls in the measurement.
        const size_t first = 49716 * 3 / 10;
        const size_t last = 49716 * 9 / 10;
        // The helpers index the samples without a check of their own, so the render must reach
        // past the window before they are called.
        ASSERT_GT(samples.size(), 2 * last);
        EXPECT_NEAR(fundamentalHz(samples, first, last), c.hz, 0.05) << "note " << int{c.note};
        // The tolerance follows the expected peak, 3 percent of it, so the quiet case at about 258
        // is held as tightly as the loud ones at 4086.
        EXPECT_NEAR(peakOf(samples, first, last), c.peak, c.peak * 0.03)
            << "note " << int{c.note} << ", master volume " << player.engine().settings.masterVol;
        // The first 2485 frames lie within the delay of about 0.1 seconds before the note.
        EXPECT_LT(peakOf(samples, 0, 49716 / 20), 10) << "silence during the start delay";
    }
}

// A song the builder makes that a player must live with, and how long to
// play it.
struct MalformedSong {
    // The constructor lets emplace_back build a song in place and leave the length out.
    MalformedSong(std::string what, std::vector<uint8_t> song, int64_t length = 49716)
        : name(std::move(what)), bytes(std::move(song)), frames(length) {}

    std::string name;
    std::vector<uint8_t> bytes;
    int64_t frames;  // a second unless given
};

std::vector<MalformedSong> malformedSongs() {
    const std::array<uint8_t, 11> fm = {0x21, 0x31, 0x4F, 0x00, 0xF2, 0xF2,
                                        0x52, 0x73, 0x00, 0x00, 0x06};
    std::vector<SopEvent> everything = {SopEvent::instrument(0, 0), SopEvent::volume(0, 255)};
    // Steps of 3 from 0 to 255 give 86 values, both ends of the byte's range among them.
    for (int value = 0; value < 256; value += 3) {
        const auto v = static_cast<uint8_t>(value);
        everything.push_back(SopEvent::instrument(1, v));  // 128 and more: no such instrument
        // The remainder gives note lengths from 0 to 4 ticks, so notes without any length are
        // included.
        everything.push_back(SopEvent::note(0, v, static_cast<uint16_t>(value % 5)));
        everything.push_back(SopEvent::pan(0, v));  // 3 and more, and negative
        everything.push_back(SopEvent::pitch(0, v));
        everything.push_back(SopEvent::volume(0, v));
        // Even values write event code 1; odd ones write a code from 9 up, such as 12 for 3 and
        // 252 for 243. The remainder keeps the sum at 255 at most, so the cast to a byte loses
        // nothing.
        everything.push_back(
            SopEvent::raw(0, static_cast<uint8_t>(value % 2 == 0 ? 1 : 9 + value % 247), v));
    }
    std::vector<SopEvent> control;
    for (int value : {0, 1, 255, 60, 0, 250}) {
        control.push_back(SopEvent::tempo(7, static_cast<uint8_t>(value)));
        // Taking the value from 255 pairs the lowest tempo with the highest master volume and the
        // other way round, and stays within a byte.
        control.push_back(SopEvent::masterVolume(3, static_cast<uint8_t>(255 - value)));
    }
    const SopBuilder full = std::move(SopBuilder()
                                          .title(std::string(40, 'x'))
                                          .percussive(255)
                                          .ticksPerBeat(255)
                                          .addInstrument(SopInstrument::withFm("Piano", fm))
                                          .addInstrument(SopInstrument::withoutFm("Drum"))
                                          .addTrack(SopTrack(everything))
                                          .controlTrack(SopTrack(control)));

    std::vector<MalformedSong> songs;
    songs.emplace_back("every value of every event, in rhythm mode", full.bytes());
    songs.emplace_back("melodic, every voice", [&] {
        // Works on a copy, because the original song is still used for the cuts and variants
        // below. It already has one track, so 19 more make 20.
        SopBuilder b = full;
        b.percussive(0).ticksPerBeat(48);
        for (int track = 1; track < 20; ++track) {
            b.addTrack(SopTrack(everything));
        }
        return b.bytes();
    }());
    const size_t size = full.layout().size;
    // Cuts every 3 bytes over the first 120, then every 61 through the rest: 0, 3 and so on to
    // 120, then 181, 242 and further. There are many of these songs, so each plays for a quarter
    // of a second only.
    for (size_t cut = 0; cut < size; cut += cut < 120 ? 3 : 61) {
        songs.emplace_back("cut after " + std::to_string(cut) + " bytes",
                           SopBuilder(full).truncateAt(cut).bytes(), 49716 / 4);
    }
    songs.emplace_back("a wrong signature", SopBuilder(full).signature("vanteuL").bytes());
    songs.emplace_back("an empty file", std::vector<uint8_t>{});
    songs.emplace_back("0 ticks per beat", SopBuilder(full).ticksPerBeat(0).bytes());
    SopTrack lying{SopEvent::note(1, 60, 2), SopEvent::volume(1, 2)};
    // The track holds two events but claims 65535, with a length field of 3. The header below
    // likewise claims 255 tracks and 255 instruments where one track and no instrument were added.
    lying.eventCount = 65535;
    lying.lengthField = 3;
    songs.emplace_back("counts that lie", SopBuilder()
                                              .ticksPerBeat(24)
                                              .addTrack(lying)
                                              .channelTrackCount(255)
                                              .instrumentCount(255)
                                              .bytes());
    songs.emplace_back("a chunk passed over",
                       SopBuilder()
                           .ticksPerBeat(24)
                           .addTrack(SopTrack::passedOver({SopEvent::note(1, 2, 3)}))
                           .addTrack({SopEvent::note(4, 60, 4)})
                           .bytes());
    SopBuilder crowded;
    crowded.ticksPerBeat(96);
    for (int i = 0; i < 130; ++i) {
        crowded.addInstrument(i % 3 == 0 ? SopInstrument::withoutFm("drum")
                                         : SopInstrument::withFm("tone", fm));
    }
    // There are 23 tracks, three more than the 20 that the track masks above cover. The instrument
    // numbers go up to 110; every third track picks one without FM data, as 5 x track is then a
    // multiple of 3.
    for (int track = 0; track < 23; ++track) {
        crowded.addTrack({SopEvent::instrument(0, static_cast<uint8_t>(track * 5)),
                          SopEvent::note(static_cast<uint16_t>(track), 40, 1)});
    }
    songs.emplace_back("130 instruments and 23 tracks", crowded.bytes());
    songs.emplace_back("times past 65535",
                       SopBuilder()
                           .ticksPerBeat(255)
                           .addTrack({SopEvent::note(65535, 60, 65535),
                                      SopEvent::note(65535, 62, 1), SopEvent::note(10, 64, 0)})
                           .controlTrack({SopEvent::tempo(65535, 255), SopEvent::tempo(2, 255)})
                           .bytes());
    songs.emplace_back("length 0",
                       SopBuilder().ticksPerBeat(48).addTrack({SopEvent::note(0, 60, 9)}).bytes());
    return songs;
}

// A refusal is as good as a load here, as long as the call returns. A song that does load must
// fill its fixed length whatever it contains, and must then stop when told to.
TEST(SongPlayer, EveryMalformedSongLoadsPlaysAndRenders) {
    int played = 0;
    for (const MalformedSong& song : malformedSongs()) {
        SongPlayer player(chip_frames_per_second);
        if (player.loadBytes(song.bytes) != LoadResult::loaded) {
            continue;  // nothing loaded, nothing to play
        }
        ++played;
        // A fixed length gives a song that stands still or starts over without end the same exact
        // frame count as any other.
        player.setLengthFrames(song.frames);
        EXPECT_EQ(framesToTheEnd(player), song.frames) << song.name;
        EXPECT_EQ(player.outcome().frames, song.frames) << song.name;
        Engine& engine = player.engine();
        // The render ended by its length and not through the sequencer, so the song is stopped
        // explicitly before its state is checked.
        engine.control.stopSong();
        EXPECT_EQ(engine.sequencer.playback().songPlaying, 0) << song.name;
    }
    // Refused songs are skipped without a word, so this keeps the test from passing when nearly
    // nothing was played.
    EXPECT_GT(played, 50);
}

}  // namespace
}  // namespace fmdeck
