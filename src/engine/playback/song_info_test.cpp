/*
 * Checks the song facts on small songs that are built in memory, turned into bytes and loaded
 * through SongPlayer, so the loader takes part as well. The first test compares the tallies of
 * played and unplayed events with a table of songs. The second renders a song that a tempo event
 * stops, and checks that the announced pass length, the rendered frames and the reported stop tick
 * agree.
 */
#include "engine/playback/song_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/song/sop_builder.h"
#include "engine/song_player.h"

namespace fmdeck {
namespace {

// A failed load is reported but does not end the test, since EXPECT is used in a function that
// returns a value.
SongInfo infoOf(const SopBuilder& song) {
    SongPlayer player(chip_frames_per_second);
    EXPECT_EQ(player.loadBytes(song.bytes()), LoadResult::loaded);
    return player.info();
}

TEST(SongInfo, OnlyTheEventsThatPlayAreCountedAsUsed) {
    struct Case {
        const char* what;
        SopBuilder song;
        uint32_t tracks;
        int highNotes;
        std::vector<int> instruments;
        EventTally neverPlayed;
        int neverPlayedControl;
        std::optional<uint32_t> stillAtTick;
    };
    // Builds a song at 48 ticks per beat; without a second argument its control track is empty.
    const auto band = [](std::vector<SopTrack> tracks, SopTrack control = SopTrack({})) {
        SopBuilder builder;
        builder.ticksPerBeat(48);
        for (SopTrack& track : tracks) {
            builder.addTrack(std::move(track));
        }
        builder.controlTrack(std::move(control));
        return builder;
    };
    // An event's first argument is the wait since the event before it in its track, not its tick.
    // In the tempo case the notes thus fall on ticks 0, 30 and 31 and the volume on 31; the stop
    // after tick 30 leaves the last two unplayed, and the high note 112 is not counted. The
    // control events after the stop fall on tick 35, which makes the other 2.
    const Case cases[] = {
        {"every event before the length plays, the last one (on the length) never",
         band({SopTrack({SopEvent::instrument(0, 4), SopEvent::note(0, 110, 5),
                         SopEvent::pitch(12, 100)}),
               SopTrack({SopEvent::volume(9, 1)})}),
         0b11,
         1,
         {4},
         {1, 0b1},
         0,
         std::nullopt},
        {"an event on the length never plays, nor does a track that has only it",
         band({SopTrack({SopEvent::note(0, 60, 5), SopEvent::note(20, 110, 5),
                         SopEvent::instrument(0, 7)}),
               SopTrack({SopEvent::volume(20, 1)})}),
         0b01,
         0,
         {},
         {3, 0b11},
         0,
         std::nullopt},
        {"a second event of a list at one tick stops the list for the pass",
         band({SopTrack({SopEvent::instrument(0, 1), SopEvent::instrument(0, 2),
                         SopEvent::instrument(5, 3), SopEvent::note(10, 60, 1)})}),
         0b1,
         0,
         {1},
         {3, 0b1},
         0,
         std::nullopt},
        {"a tempo event of 0 stops the song after its tick",
         band({SopTrack({SopEvent::note(0, 60, 5), SopEvent::note(30, 61, 5),
                         SopEvent::note(1, 112, 5), SopEvent::volume(0, 9)})},
              SopTrack({SopEvent::tempo(30, 0), SopEvent::tempo(5, 120),
                        SopEvent::masterVolume(0, 50)})),
         0b1,
         0,
         {},
         {2, 0b1},
         2,
         31},
        {"no ticks per beat: nothing ever plays",
         std::move(SopBuilder().ticksPerBeat(0).addTrack(
             {SopEvent::instrument(0, 1), SopEvent::note(0, 60, 5), SopEvent::volume(9, 1)})),
         0,
         0,
         {},
         {3, 0b1},
         0,
         0},
    };
    for (const Case& c : cases) {
        const SongInfo info = infoOf(c.song);
        EXPECT_EQ(info.tracksWithEvents, c.tracks) << c.what;
        EXPECT_EQ(info.highNotes.events, c.highNotes) << c.what;
        // Only the numbers are compared, in the ascending order that describeSong gives.
        std::vector<int> instruments;
        for (const UsedInstrument& used : info.instruments) {
            instruments.push_back(used.number);
        }
        EXPECT_EQ(instruments, c.instruments) << c.what;
        EXPECT_EQ(info.neverPlayed, c.neverPlayed) << c.what;
        EXPECT_EQ(info.neverPlayedControl, c.neverPlayedControl) << c.what;
        EXPECT_EQ(info.stillAtTick, c.stillAtTick) << c.what;
    }
}

TEST(SongInfo, ASongThatStandsStillEndsItsPassWhereItStands) {
    // The pass, the render by passes and the sequencer agree on the stop.
    const SopBuilder song =
        std::move(SopBuilder()
                      .ticksPerBeat(48)
                      .addTrack({SopEvent::note(0, 60, 5), SopEvent::volume(200, 100)})
                      .controlTrack({SopEvent::tempo(30, 0)}));
    SongPlayer player(chip_frames_per_second);
    ASSERT_EQ(player.loadBytes(song.bytes()), LoadResult::loaded);
    // Asked for one pass, while three are set below: the render must still end after this many
    // frames, because the song stands still in its first pass.
    const std::optional<int64_t> pass = player.passesChipFrames(1);
    ASSERT_TRUE(pass);
    player.setPasses(3);
    // Two samples for each of the 4096 frames.
    std::vector<int16_t> frames(2 * 4096);
    int64_t rendered = 0;
    // A render that returns 0 frames marks the end; without the stop, the volume event at tick 200
    // would keep the song going.
    while (const size_t got = player.render(frames.data(), 4096)) {
        rendered += static_cast<int64_t>(got);
    }
    EXPECT_EQ(rendered, *pass);
    EXPECT_EQ(player.outcome().stillAtTick, 31u);
    EXPECT_TRUE(player.outcome().stoodStill);
    // Tick 30 plays at the 41st call of the sequencer (10 of them the start
    // delay) at 96 a second, within a millisecond of the timer's interrupt.
    EXPECT_NEAR(static_cast<double>(*pass) / chip_frames_per_second, 41.0 / 96, 0.002);
}

}  // namespace
}  // namespace fmdeck
