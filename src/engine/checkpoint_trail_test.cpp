#include "engine/checkpoint_trail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <tuple>
#include <vector>

#include "engine/engine.h"
#include "engine/song/dense_song.h"
#include "testing/band_song.h"
#include "testing/scratch_folder.h"

namespace fmdeck {
namespace {

// A song started on an engine, its machine run as the live pump runs it:
// in blocks of 256 frames, with a look at the checkpoints before each.
struct Playing {
    explicit Playing(const std::vector<uint8_t>& bytes) : file(bytes) {
        engine.control.loadAndStartSong(file.path());
    }
    void runTo(int64_t frame) {
        std::vector<int16_t> block(2 * 256);
        while (engine.machine.clock.frames() < frame) {
            engine.checkpoints.note();
            engine.machine.clock.run(
                static_cast<int>(std::min<int64_t>(256, frame - engine.machine.clock.frames())),
                block.data());
        }
    }
    std::vector<int16_t> frames(int count) {
        std::vector<int16_t> out(2 * static_cast<size_t>(count));
        engine.machine.clock.run(count, out.data());
        return out;
    }
    EngineCheckpoint now() {
        EngineCheckpoint checkpoint;
        takeCheckpoint(engine, checkpoint);
        return checkpoint;
    }
    ScratchFile file;
    std::ostringstream console;
    Engine engine{console};
};

// The whole of two moments of one engine's play: the chip's inner state, the
// machine's devices and the program's playback state, cursors and all.
void expectSame(const EngineCheckpoint& seen, const EngineCheckpoint& expected) {
    EXPECT_EQ(seen.frame, expected.frame);
    EXPECT_TRUE(seen.chip.same_state(expected.chip)) << "the chip";
    EXPECT_EQ(seen.vectors, expected.vectors);
    EXPECT_EQ(seen.pit.clocks_until_irq(), expected.pit.clocks_until_irq());
    EXPECT_EQ(seen.pit.reload(), expected.pit.reload());
    EXPECT_EQ(seen.pic.irq0_in_service(), expected.pic.irq0_in_service());
    EXPECT_EQ(seen.timeOfDay, expected.timeOfDay);
    EXPECT_EQ(seen.opl.base_port, expected.opl.base_port);
    EXPECT_EQ(seen.opl.shadow, expected.opl.shadow);
    EXPECT_EQ(seen.voices.voices, expected.voices.voices);
    EXPECT_EQ(seen.voices.rhythm, expected.voices.rhythm);
    EXPECT_EQ(seen.timer.installed, expected.timer.installed);
    EXPECT_EQ(seen.timer.divisor, expected.timer.divisor);
    EXPECT_EQ(seen.timer.chain_accumulator, expected.timer.chain_accumulator);
    EXPECT_EQ(seen.timer.previous_handler, expected.timer.previous_handler);
    for (size_t s = 0; s < seen.timer.slots.size(); ++s) {
        const TimerSlot& a = seen.timer.slots[s];
        const TimerSlot& b = expected.timer.slots[s];
        EXPECT_EQ(a.enabled, b.enabled) << "slot " << s;
        EXPECT_EQ(a.rate, b.rate) << "slot " << s;
        EXPECT_EQ(a.accumulator, b.accumulator) << "slot " << s;
        EXPECT_EQ(a.callback, b.callback) << "slot " << s;
    }
    for (size_t n = 0; n < seen.sequencer.tracks.size(); ++n) {
        const TrackState& a = seen.sequencer.tracks[n];
        const TrackState& b = expected.sequencer.tracks[n];
        EXPECT_EQ(std::tuple(a.noteCursor, a.volumeCursor, a.pitchCursor, a.instrumentCursor,
                             a.panCursor),
                  std::tuple(b.noteCursor, b.volumeCursor, b.pitchCursor, b.instrumentCursor,
                             b.panCursor))
            << "track " << n;
        const auto values = [](const TrackState& t) {
            return std::vector<int32_t>{t.note,   t.volume,     t.pitch,
                                        t.pan,    t.instrument, t.noteTicksLeft,
                                        t.legato, t.meterLevel, t.instrumentChanged};
        };
        EXPECT_EQ(values(a), values(b)) << "track " << n;
    }
    const PlaybackState& a = seen.sequencer.playback;
    const PlaybackState& b = expected.sequencer.playback;
    EXPECT_EQ(a.tickCount, b.tickCount);
    EXPECT_EQ(a.tempo, b.tempo);
    EXPECT_EQ(a.globalVolume, b.globalVolume);
    EXPECT_EQ(a.tempoCursor, b.tempoCursor);
    EXPECT_EQ(a.masterVolumeCursor, b.masterVolumeCursor);
    EXPECT_EQ(a.startDelay, b.startDelay);
    EXPECT_EQ(a.songPlaying, b.songPlaying);
    EXPECT_EQ(seen.sequencer.songEnds, expected.sequencer.songEnds);
}

// Back to a point, forward to a point already played and forward into
// song not played yet: each leaves the engine as playing straight through
// to the point does, and the frames after the seek into song not played
// yet are those of playing through. The band song's passes are a few seconds long, so the
// points lie in several passes.
TEST(CheckpointTrail, ASeekLeavesTheEngineAsPlayingThroughToThePointDoes) {
    for (const std::vector<uint8_t>& song : {band_song(true), denseSong()}) {
        constexpr int64_t second = chip_frames_per_second;
        const int64_t back = 7 * second + 12345;
        const int64_t ahead = 15 * second + 777;
        Playing playing(song);
        playing.runTo(back);
        const EngineCheckpoint atBack = playing.now();
        playing.runTo(ahead);
        const EngineCheckpoint atAhead = playing.now();
        playing.runTo(20 * second);

        EXPECT_FALSE(atBack.chip.same_state(atAhead.chip));
        ASSERT_EQ(playing.engine.checkpoints.seek(back), back);
        expectSame(playing.now(), atBack);
        ASSERT_EQ(playing.engine.checkpoints.seek(ahead), ahead);
        expectSame(playing.now(), atAhead);

        Playing through(song);
        through.runTo(31 * second + 5);
        Playing seeking(song);
        seeking.runTo(2 * second);
        ASSERT_EQ(seeking.engine.checkpoints.seek(31 * second + 5), 31 * second + 5);
        EXPECT_TRUE(seeking.now().chip.same_state(through.now().chip));
        EXPECT_EQ(seeking.engine.sequencer.playback().tickCount,
                  through.engine.sequencer.playback().tickCount);
        EXPECT_EQ(seeking.engine.sequencer.songEnds(), through.engine.sequencer.songEnds());
        EXPECT_GT(through.engine.sequencer.songEnds(), 0);
        // The chip ran ahead without its sound: what it plays next is the
        // same, and so after a seek back to a checkpoint taken on the way.
        const std::vector<int16_t> after = through.frames(second);
        EXPECT_TRUE(seeking.frames(second) == after);
        ASSERT_EQ(seeking.engine.checkpoints.seek(31 * second + 5), 31 * second + 5);
        EXPECT_TRUE(seeking.frames(second) == after);
    }
}

// Ten minutes of a song with a chip that only keeps time (the trail is the
// same): the checkpoints stay within their count, evenly spread, the first
// at the song's start, the farthest a seek runs the machine about a span.
TEST(CheckpointTrail, TheTrailStaysBoundedAndEvenlySpread) {
    Playing playing(band_song(true));
    playing.engine.chip.set_timing_only(true);
    const int64_t end = int64_t{600} * chip_frames_per_second;
    playing.runTo(end);
    CheckpointTrail& trail = playing.engine.checkpoints;
    EXPECT_LE(trail.count(), CheckpointTrail::capacity);
    EXPECT_GE(trail.count(), CheckpointTrail::capacity / 2);
    EXPECT_EQ(trail.spanFrames(), CheckpointTrail::firstSpanFrames * 8);
    EXPECT_LE(trail.bytes(), (CheckpointTrail::capacity + 1) * sizeof(EngineCheckpoint));
    ASSERT_TRUE(trail.songStart());
    EXPECT_LE(*trail.songStart(), 256);

    // Each point's latest checkpoint lies within a span and a block of it.
    for (int64_t point = end - 1; point > 0; point -= chip_frames_per_second / 3) {
        const std::optional<int64_t> at = trail.restoreAtOrBefore(point);
        ASSERT_TRUE(at) << point;
        EXPECT_LE(point - *at, trail.spanFrames() + 256) << point;
    }
}

TEST(CheckpointTrail, AnotherSongBeginsTheTrailAnew) {
    Playing playing(band_song(true));
    playing.runTo(3 * chip_frames_per_second);
    const int64_t restarted = playing.engine.machine.clock.frames();
    playing.engine.control.loadAndStartSong(playing.file.path());
    EXPECT_FALSE(playing.engine.checkpoints.restoreAtOrBefore(restarted));
    EXPECT_FALSE(playing.engine.checkpoints.seek(restarted - 1));
    playing.runTo(restarted + chip_frames_per_second);
    EXPECT_EQ(playing.engine.checkpoints.songStart(), restarted);
    EXPECT_EQ(playing.engine.checkpoints.restoreAtOrBefore(restarted + 10), restarted);

    playing.engine.control.stopSong();
    EXPECT_FALSE(playing.engine.checkpoints.seek(restarted));
}

}  // namespace
}  // namespace fmdeck
