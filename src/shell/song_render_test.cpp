/*
 * Plays songs made by SopBuilder on a whole Deck and checks what a render reports against frames
 * worked out by hand from the timer's arithmetic. Each song goes through a scratch file, is loaded
 * and started on a deck, and is then rendered into a FrameRecorder, which counts the frames or
 * keeps the samples. The tests cover where passes and fixed lengths end, songs that stand still or
 * have length 0, a measure agreeing with its render, the pitch and level of a tone, and songs with
 * broken or extreme contents.
 */
#include "shell/song_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/song/sop_builder.h"
#include "testing/frame_recorder.h"
#include "testing/scratch_folder.h"

namespace fmdeck {
namespace {

// A Deck playing a song: 48 ticks a beat at tempo 120 (96 ticks a second),
// a note on track 0 and a last event at `length`.
struct PlayingDeck {
    // The song is already playing when the constructor is done, with the machine's clock not yet
    // run, so a test can render at once and count its frames from 0.
    explicit PlayingDeck(const SopBuilder& builder) : file(builder.bytes()) {
        deck.control.loadAndStartSong(file.path());
    }
    // The volume event gives the song its length. A note alone at tick 0 leaves the length 0
    // however long it sounds, as the test of a song of length zero relies on.
    static SopBuilder song(uint16_t length, uint8_t ticksPerBeat = 48) {
        return std::move(SopBuilder()
                             .ticksPerBeat(ticksPerBeat)
                             .addTrack({SopEvent::note(0, 60, 24), SopEvent::volume(length, 100)}));
    }

    // The order of these members matters: the file must exist before the constructor's body loads
    // it, and the console must be built before the deck that is given it, and outlive it.
    ScratchFile file;
    std::ostringstream console;
    Deck deck{console};
};

// The chip frame at which the sequencer's `call`-th call runs, from a song
// start at frame 0: the slot fires on the interrupt whose accumulated rate
// passes another 1024, and interrupt i falls after the frame in which PIT
// clock 1165 x i passes (24 clocks a frame).
int64_t frameOfCall(int64_t call, int64_t rate) {
    // Both divisions round up. Call 107 at rate 96 needs 109568 / 96 = 1141.3, so interrupt 1142;
    // that is PIT clock 1330430, and divided by 24 it gives frame 55435, about 1.115 seconds.
    const int64_t interrupt = (1024 * call + rate - 1) / rate;
    return (1165 * interrupt + 23) / 24;
}

// The expected end is exact to the frame although the render runs in blocks of 4096: the limit is
// set from inside the interrupt, and the rest of that block is dropped.
TEST(SongRender, ByPassesEndsWhereTheLastPassRewindsTheSong) {
    // A pass of a song of length 96 is 107 calls: the rewind, 10 ticks of
    // delay, ticks 0 to 95. The first ends on call 107 after the start.
    for (int passes : {1, 3}) {
        PlayingDeck playing(PlayingDeck::song(96));
        FrameRecorder sink(FrameRecorder::Keep::count_only);
        std::vector<int64_t> ends;
        int lastEnds = 0;
        const RenderOutcome outcome = renderPlayingSong(
            playing.deck, {passes, std::nullopt}, sink, {}, [&](int64_t frame, bool last) {
                // The hook runs within the interrupt, before the clock moves on, so the frame it
                // is given is still the machine's current one.
                EXPECT_EQ(frame, playing.deck.machine.clock.frames());
                ends.push_back(frame);
                lastEnds += last ? 1 : 0;
            });
        EXPECT_EQ(outcome.songEnds, passes);
        EXPECT_EQ(outcome.frames, frameOfCall(107 * passes, 96)) << passes << " passes";
        EXPECT_EQ(sink.frames, outcome.frames);
        ASSERT_EQ(ends.size(), static_cast<size_t>(passes));
        // The render starts at frame 0, so the machine frame of the last end is also the number of
        // frames rendered. Three passes end on call 321, interrupt 3424, frame 166207.
        EXPECT_EQ(ends.back(), outcome.frames);
        EXPECT_EQ(outcome.firstSongEndFrame, ends.front());
        EXPECT_EQ(lastEnds, 1);
        EXPECT_FALSE(outcome.stoodStill);
    }
}

// The given frame count overrides the pass count of 1, so the song loops on past its first end and
// the render stops in the middle of a pass.
TEST(SongRender, AFixedLengthIsExactAndCountsTheEndsWithin) {
    PlayingDeck playing(PlayingDeck::song(96));
    FrameRecorder sink(FrameRecorder::Keep::count_only);
    std::vector<double> progress;
    // 149155 frames are 36 whole blocks and one of 1699, which shows that the last block is
    // shortened. Passes end at frames 55435 and 110821; the third end, at 166207, would come too
    // late.
    const RenderOutcome outcome = renderPlayingSong(playing.deck, {1, 3 * 49716 + 7}, sink,
                                                    [&](double done) { progress.push_back(done); });
    EXPECT_EQ(sink.frames, 3 * 49716 + 7);
    EXPECT_EQ(outcome.songEnds, 2);  // each pass about 1.11 seconds
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
}

// Without a tick the sequencer is never called, so no pass could end and a render by passes would
// run for ever if it did not look at the rate before each block.
TEST(SongRender, ASongStandingStillEndsARenderByPasses) {
    struct Case {
        const char* name;
        SopBuilder song;
        int64_t framesAtMost;
        uint32_t stillAtTick;
    };
    // In the first case the rate is 0 from the start and no block is run. In the second, tick 5 is
    // played on call 16, at frame 8301, and leaves the counter at 6. The standstill is seen only
    // between blocks, at frame 12288, hence the allowance of 4096.
    Case cases[] = {
        {"0 ticks per beat", PlayingDeck::song(96, 0), 0, 0},
        {"a tempo event of 0 at tick 5",
         std::move(PlayingDeck::song(96).controlTrack({SopEvent::tempo(5, 0)})),
         frameOfCall(16, 96) + 4096, 6},
    };
    for (const Case& c : cases) {
        PlayingDeck playing(c.song);
        FrameRecorder sink(FrameRecorder::Keep::count_only);
        const RenderOutcome outcome = renderPlayingSong(playing.deck, {3, std::nullopt}, sink);
        EXPECT_TRUE(outcome.stoodStill) << c.name;
        EXPECT_EQ(outcome.stillAtTick, c.stillAtTick) << c.name;
        EXPECT_LE(outcome.frames, c.framesAtMost) << c.name;
        EXPECT_EQ(outcome.songEnds, 0) << c.name;

        // A fresh deck, since the first has already come to its standstill. 10000 frames reach
        // past frame 8301, so the tempo event has taken effect by the end in the second case too.
        PlayingDeck fixed(c.song);
        const RenderOutcome fixedOutcome = renderPlayingSong(fixed.deck, {1, 10000}, sink);
        EXPECT_EQ(fixedOutcome.frames, 10000) << c.name << ": a fixed length is rendered whole";
        EXPECT_TRUE(fixedOutcome.stoodStill) << c.name;
    }
}

// All three ends fall into the first block: the third call comes at frame 1554. Calls 4 to 7 still
// run before the block is over, and their ends must not be counted, being past the limit.
TEST(SongRender, ASongOfLengthZeroEndsAPassOnEveryCall) {
    PlayingDeck playing(SopBuilder().ticksPerBeat(48).addTrack({SopEvent::note(0, 60, 24)}));
    ASSERT_EQ(playing.deck.song.length, 0u);
    FrameRecorder sink(FrameRecorder::Keep::count_only);
    const RenderOutcome outcome = renderPlayingSong(playing.deck, {3, std::nullopt}, sink);
    EXPECT_EQ(outcome.songEnds, 3);
    EXPECT_EQ(outcome.frames, frameOfCall(3, 96));
}

// The measure runs on a deck of its own whose chip only keeps time, the render on one that
// computes sound; both are started by the same function, so a difference can come only from the
// rendering.
TEST(SongRender, AMeasureAheadGivesTheRendersOwnEnds) {
    struct Case {
        const char* name;
        SopBuilder song;
        RenderLength length;
        int tempoPercent;
    };
    Case cases[] = {
        {"one pass", PlayingDeck::song(96), {1, std::nullopt}, 100},
        {"tempo changes over three passes at 135 percent",
         std::move(PlayingDeck::song(300).controlTrack(
             {SopEvent::tempo(0, 90), SopEvent::tempo(100, 200), SopEvent::tempo(150, 61)})),
         {3, std::nullopt},
         135},
        {"a fixed length", PlayingDeck::song(96), {1, 2 * 49716 + 5}, 100},
        {"standing still", PlayingDeck::song(96, 0), {2, std::nullopt}, 100},
    };
    for (const Case& c : cases) {
        const ScratchFile file(c.song.bytes());
        const auto start = [&](Deck& deck) {
            // Raised before the song starts, so that no part of it plays at another tempo.
            while (deck.settings.accelTempo < c.tempoPercent) {
                deck.control.raiseAccelTempo();
            }
            deck.control.loadAndStartSong(file.path());
        };
        const RenderOutcome measured = measureRender(start, c.length);
        std::ostringstream console;
        Deck deck(console);
        start(deck);
        FrameRecorder sink(FrameRecorder::Keep::count_only);
        const RenderOutcome rendered = renderPlayingSong(deck, c.length, sink);
        EXPECT_EQ(measured.frames, rendered.frames) << c.name;
        EXPECT_EQ(measured.songEnds, rendered.songEnds) << c.name;
        // Both sides are optional, and two empty ones are equal: that is the expected result for
        // the song standing still, which has no end.
        EXPECT_EQ(measured.firstSongEndFrame, rendered.firstSongEndFrame) << c.name;
        EXPECT_EQ(measured.stoodStill, rendered.stoodStill) << c.name;
    }
}

// The fundamental of the left side of frames first..last-1, in Hz at the
// chip's rate: from the first to the last rising zero crossing, each placed
// between its two samples by linear interpolation.
double fundamentalHz(const std::vector<int16_t>& samples, size_t first, size_t last) {
    // -1 means no crossing found yet; a real one cannot be negative, as it lies at or after
    // `first`.
    double firstCrossing = -1;
    double lastCrossing = -1;
    int crossings = 0;
    for (size_t frame = first + 1; frame < last; ++frame) {
        const double before = samples[2 * (frame - 1)];
        const double now = samples[2 * frame];
        // The strict test on one side only counts a sample of exactly 0 once, and keeps now -
        // before above 0 for the division below. With -30 at frame 100 and 10 at frame 101 the
        // crossing is at 100.75.
        if (before < 0 && now >= 0) {
            const double at = static_cast<double>(frame - 1) + -before / (now - before);
            if (firstCrossing < 0) {
                firstCrossing = at;
            }
            lastCrossing = at;
            ++crossings;
        }
    }
    // N crossings enclose N - 1 whole periods. With fewer than two there is no period to measure,
    // and the division would be by 0.
    return crossings < 2 ? 0 : (crossings - 1) * 49716.0 / (lastCrossing - firstCrossing);
}

// Takes both sides of the frames, unlike fundamentalHz, which reads the left alone. An empty range
// gives 0.
int peakOf(const std::vector<int16_t>& samples, size_t first, size_t last) {
    int peak = 0;
    for (size_t i = 2 * first; i < 2 * last; ++i) {
        peak = std::max(peak, std::abs(int{samples[i]}));
    }
    return peak;
}

TEST(SongRender, AToneComesOutAtItsPitchAndLevel) {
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
    // The first hz is 439.99: F-number 580 in block 4, where 2^(20 - 4) is 65536. Block 5 halves
    // the divisor and so doubles the pitch. 24 dB down is a factor of 10^(-24/20) = 0.0631, which
    // makes the last peak about 258.
    const Case cases[] = {
        {69, 0, 580 * 49716.0 / 65536, 4086},  // A 440 at full level
        {60, 0, 345 * 49716.0 / 65536, 4086},  // middle C
        {81, 0, 580 * 49716.0 / 32768, 4086},  // an octave up: block 5
        // Master volume 50: volume 63, total level 32, 24 dB down.
        {69, 25, 580 * 49716.0 / 65536, 4086 * 0.0631},
    };
    for (const Case& c : cases) {
        const ScratchFile file(
            SopBuilder()
                .ticksPerBeat(48)
                .addInstrument(SopInstrument::withFm("Sine", sine))
                .addTrack({SopEvent::instrument(0, 0), SopEvent::volume(0, 127),
                           SopEvent::note(0, c.note, 96), SopEvent::volume(96, 127)})
                .bytes());
        std::ostringstream console;
        Deck deck(console);
        for (int i = 0; i < c.lowerMasterVolSteps; ++i) {
            deck.control.lowerMasterVol();
        }
        deck.control.loadAndStartSong(file.path());
        FrameRecorder sink;
        renderPlayingSong(deck, {1, std::nullopt}, sink);
        // The window from 0.3 to 0.9 seconds lies well inside the note, which sounds from about
        // 0.1 to 1.1 seconds, so neither its start nor its end disturbs the measurement.
        const size_t first = 49716 * 3 / 10;
        const size_t last = 49716 * 9 / 10;
        // Must stop the test here when it fails, because both helpers index the samples without
        // checking the size.
        ASSERT_GT(sink.samples.size(), 2 * last);
        EXPECT_NEAR(fundamentalHz(sink.samples, first, last), c.hz, 0.05) << "note " << int{c.note};
        EXPECT_NEAR(peakOf(sink.samples, first, last), c.peak, c.peak * 0.03)
            << "note " << int{c.note} << ", master volume " << deck.settings.masterVol;
        // The first 0.05 seconds are half of the start delay, so the note cannot have begun yet.
        EXPECT_LT(peakOf(sink.samples, 0, 49716 / 20), 10) << "silence during the start delay";
    }
}

// A song the builder makes that a player must live with, and how long to
// play it.
struct MalformedSong {
    MalformedSong(std::string name, std::vector<uint8_t> bytes, int64_t frames = 49716)
        : name(std::move(name)), bytes(std::move(bytes)), frames(frames) {}

    std::string name;
    std::vector<uint8_t> bytes;
    int64_t frames;  // a second unless given
};

// Most songs are variations of one builder, `full`, which is copied for each and never changed
// itself. The names serve only to tell which song failed.
std::vector<MalformedSong> malformedSongs() {
    const std::array<uint8_t, 11> fm = {0x21, 0x31, 0x4F, 0x00, 0xF2, 0xF2,
                                        0x52, 0x73, 0x00, 0x00, 0x06};
    std::vector<SopEvent> everything = {SopEvent::instrument(0, 0), SopEvent::volume(0, 255)};
    // Steps of 3 from 0 end exactly on 255, so both ends of the byte's range are among the 86
    // values.
    for (int value = 0; value < 256; value += 3) {
        const auto v = static_cast<uint8_t>(value);
        everything.push_back(SopEvent::instrument(1, v));  // 128 and more: no such instrument
        everything.push_back(SopEvent::note(0, v, static_cast<uint16_t>(value % 5)));
        everything.push_back(SopEvent::pan(0, v));  // 3 and more, and negative
        everything.push_back(SopEvent::pitch(0, v));
        everything.push_back(SopEvent::volume(0, v));
        // Even values give 1, odd ones 9 or more; the remainder keeps the sum at 255 or below, so
        // the cast loses nothing.
        everything.push_back(
            SopEvent::raw(0, static_cast<uint8_t>(value % 2 == 0 ? 1 : 9 + value % 247), v));
    }
    std::vector<SopEvent> control;
    for (int value : {0, 1, 255, 60, 0, 250}) {
        control.push_back(SopEvent::tempo(7, static_cast<uint8_t>(value)));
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
        SopBuilder b = full;
        b.percussive(0).ticksPerBeat(48);
        // `full` already has one track, so these 19 make 20.
        for (int track = 1; track < 20; ++track) {
            b.addTrack(SopTrack(everything));
        }
        return b.bytes();
    }());
    const size_t size = full.layout().size;
    // Cuts are close together at the start, every 3 bytes up to 120, then every 61. Each of these
    // songs plays for 12429 frames, a quarter of a second.
    for (size_t cut = 0; cut < size; cut += cut < 120 ? 3 : 61) {
        songs.emplace_back("cut after " + std::to_string(cut) + " bytes",
                           SopBuilder(full).truncateAt(cut).bytes(), 49716 / 4);
    }
    songs.emplace_back("a wrong signature", SopBuilder(full).signature("vanteuL").bytes());
    songs.emplace_back("an empty file", std::vector<uint8_t>{});
    songs.emplace_back("0 ticks per beat", SopBuilder(full).ticksPerBeat(0).bytes());
    SopTrack lying{SopEvent::note(1, 60, 2), SopEvent::volume(1, 2)};
    // Two events are written, but the track claims 65535 of them in 3 bytes; the song's own counts
    // below claim 255 tracks and instruments where there are one and none.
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
    // The instrument numbers run from 0 to 110 in steps of 5, all within the 130 given, and some
    // of them lead to instruments without FM data.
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

// A song may be refused or played, but what plays must give its full length and must stop when
// told to. Every song gets a deck of its own, so nothing carries over from the one before.
TEST(SongRender, EveryMalformedSongLoadsPlaysAndRenders) {
    int played = 0;
    for (const MalformedSong& song : malformedSongs()) {
        const ScratchFile file(song.bytes);
        std::ostringstream console;
        Deck deck(console);
        deck.control.loadAndStartSong(file.path());
        if (deck.sequencer.playback().songPlaying == 0) {
            continue;  // nothing loaded, nothing to play
        }
        ++played;
        FrameRecorder sink(FrameRecorder::Keep::count_only);
        // The length has to be fixed: some of these songs stand still or end a pass on every call,
        // and a render by passes would then stop early.
        const RenderOutcome outcome = renderPlayingSong(deck, {1, song.frames}, sink);
        EXPECT_EQ(outcome.frames, song.frames) << song.name;
        deck.control.stopSong();
        EXPECT_EQ(deck.sequencer.playback().songPlaying, 0) << song.name;
    }
    // Refused songs are skipped above, so without this the test would pass even if no song loaded
    // at all.
    EXPECT_GT(played, 50);
}

}  // namespace
}  // namespace fmdeck
