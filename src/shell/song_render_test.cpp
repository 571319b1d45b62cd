#include "shell/song_render.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "platform/scratch_file.h"
#include "song/sop_builder.h"

namespace fmdeck {
namespace {

struct FrameCount : FrameSink {
    void write(const int16_t*, int count) override { frames += count; }
    int64_t frames = 0;
};

// A Deck playing a song: 48 ticks a beat at tempo 120 (96 ticks a second),
// a note on track 0 and a last event at `length`.
struct PlayingDeck {
    explicit PlayingDeck(const SopBuilder& builder) : file(builder.bytes()) {
        deck.control.loadAndStartSong(file.path());
    }
    static SopBuilder song(uint16_t length, uint8_t ticksPerBeat = 48) {
        return std::move(SopBuilder()
                             .ticksPerBeat(ticksPerBeat)
                             .addTrack({SopEvent::note(0, 60, 24), SopEvent::volume(length, 100)}));
    }

    ScratchFile file;
    std::ostringstream console;
    Deck deck{console};
};

// The chip frame at which the sequencer's `call`-th call runs, from a song
// start at frame 0: the slot fires on the interrupt whose accumulated rate
// passes another 1024, and interrupt i falls after the frame in which PIT
// clock 1165 x i passes (24 clocks a frame).
int64_t frameOfCall(int64_t call, int64_t rate) {
    const int64_t interrupt = (1024 * call + rate - 1) / rate;
    return (1165 * interrupt + 23) / 24;
}

TEST(SongRender, ByPassesEndsWhereTheLastPassRewindsTheSong) {
    // A pass of a song of length 96 is 107 calls: the rewind, 10 ticks of
    // delay, ticks 0 to 95. The first ends on call 107 after the start.
    for (int passes : {1, 2, 5}) {
        PlayingDeck playing(PlayingDeck::song(96));
        FrameCount sink;
        std::vector<int64_t> ends;
        const RenderOutcome outcome =
            renderPlayingSong(playing.deck, {passes, std::nullopt}, sink, {},
                              [&] { ends.push_back(playing.deck.machine.clock.frames()); });
        EXPECT_EQ(outcome.songEnds, passes);
        EXPECT_EQ(outcome.frames, frameOfCall(107 * passes, 96)) << passes << " passes";
        EXPECT_EQ(sink.frames, outcome.frames);
        ASSERT_EQ(ends.size(), static_cast<size_t>(passes));
        EXPECT_EQ(ends.back(), outcome.frames);
        EXPECT_EQ(outcome.firstSongEndFrame, ends.front());
        EXPECT_FALSE(outcome.stoodStill);
    }
}

TEST(SongRender, AFixedLengthIsExactAndCountsTheEndsWithin) {
    PlayingDeck playing(PlayingDeck::song(96));
    FrameCount sink;
    std::vector<double> progress;
    const RenderOutcome outcome = renderPlayingSong(playing.deck, {1, 3 * 49716 + 7}, sink,
                                                    [&](double done) { progress.push_back(done); });
    EXPECT_EQ(sink.frames, 3 * 49716 + 7);
    EXPECT_EQ(outcome.songEnds, 2);  // each pass about 1.11 seconds
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
}

TEST(SongRender, ASongStandingStillEndsARenderByPasses) {
    struct Case {
        const char* name;
        SopBuilder song;
        int64_t framesAtMost;
        uint32_t stillAtTick;
    };
    Case cases[] = {
        {"0 ticks per beat", PlayingDeck::song(96, 0), 0, 0},
        {"a tempo event of 0 at tick 5",
         std::move(PlayingDeck::song(96).controlTrack({SopEvent::tempo(5, 0)})),
         frameOfCall(16, 96) + 4096, 6},
    };
    for (const Case& c : cases) {
        PlayingDeck playing(c.song);
        FrameCount sink;
        const RenderOutcome outcome = renderPlayingSong(playing.deck, {3, std::nullopt}, sink);
        EXPECT_TRUE(outcome.stoodStill) << c.name;
        EXPECT_EQ(outcome.stillAtTick, c.stillAtTick) << c.name;
        EXPECT_LE(outcome.frames, c.framesAtMost) << c.name;
        EXPECT_EQ(outcome.songEnds, 0) << c.name;

        PlayingDeck fixed(c.song);
        const RenderOutcome fixedOutcome = renderPlayingSong(fixed.deck, {1, 10000}, sink);
        EXPECT_EQ(fixedOutcome.frames, 10000) << c.name << ": a fixed length is rendered whole";
        EXPECT_TRUE(fixedOutcome.stoodStill) << c.name;
    }
}

TEST(SongRender, ASongOfLengthZeroEndsAPassOnEveryCall) {
    PlayingDeck playing(SopBuilder().ticksPerBeat(48).addTrack({SopEvent::note(0, 60, 24)}));
    ASSERT_EQ(playing.deck.song.length, 0u);
    FrameCount sink;
    const RenderOutcome outcome = renderPlayingSong(playing.deck, {3, std::nullopt}, sink);
    EXPECT_EQ(outcome.songEnds, 3);
    EXPECT_EQ(outcome.frames, frameOfCall(3, 96));
}

}  // namespace
}  // namespace fmdeck
