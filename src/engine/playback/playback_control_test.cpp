/*
 * Checks PlaybackControl by comparing port accesses: a twin driver and timer get directly the
 * calls that control should make, and the two logs must be equal. Reading a log also empties it,
 * so a comparison covers only what happened since the last reading, and some tests read a log
 * merely to discard a start. Song ticks are made by calling sequencerTick by hand. Slot rates,
 * settings, live heap blocks and console text are checked beside the logs.
 */
#include "engine/playback/playback_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "engine/song/sop_builder.h"
#include "testing/playback_rig.h"
#include "testing/scratch_folder.h"

namespace fmdeck {
namespace {

struct Counter {
    int calls = 0;
    void call() { ++calls; }
};

const std::array<uint8_t, 11> piano = {0x21, 0x4A, 0xF2, 0x34, 0xFD, 0x0B,
                                       0x31, 0x8F, 0xE3, 0x45, 0x0E};

// A song file, melodic or in rhythm mode, 48 ticks a beat. Tick 0 sets
// track 0's instrument and volume and starts a note.
ScratchFile songFile(uint8_t percussive) {
    // An event's first number is its distance from the one before, so the second note starts on
    // tick 24, exactly where the first one ends.
    return ScratchFile(SopBuilder()
                           .percussive(percussive)
                           .ticksPerBeat(48)
                           .beatsPerMeasure(4)
                           .addInstrument(SopInstrument::withFm("Piano", piano))
                           .addTrack({SopEvent::instrument(0, 0), SopEvent::volume(0, 100),
                                      SopEvent::note(0, 60, 24), SopEvent::note(24, 64, 24)})
                           .bytes());
}

// A melodic song whose tick 0 holds only a tempo event.
ScratchFile tempoSongFile(uint8_t tempo) {
    // The note waits until tick 24, so playing tick 0 changes the tempo without keying any voice.
    return ScratchFile(SopBuilder()
                           .ticksPerBeat(48)
                           .addTrack({SopEvent::note(24, 60, 24)})
                           .controlTrack({SopEvent::tempo(0, tempo)})
                           .bytes());
}

// Playback control over a recording chip and timer, as at program start:
// no chip initialised yet and the song state reset.
struct ControlRig {
    // Runs after all members below are built, so the control, the counter and the routine exist by
    // now although the routine is declared last.
    ControlRig() {
        control.setFrameDrawing(drawFrameRoutine);
        control.resetSongState();
    }
    const PlaybackState& playback() const { return sequencer.playback(); }

    PlaybackRig rig;
    // Declared before the song that allocates from it, so it is destroyed after the song.
    CountingNodeHeap heap;
    Song song{heap};
    DosFiles dos;
    std::ostringstream consoleText;
    DosConsole console{consoleText};
    PlayerSettings settings;
    Sequencer sequencer{song, rig.voices, rig.timer, settings};
    PlaybackControl control{song,    dos,        console,   sequencer, settings,
                            rig.opl, rig.voices, rig.timer, rig.lock};
    Counter framesDrawn;
    const Routine drawFrameRoutine = Routine::of<&Counter::call>(framesDrawn);
};

// The calls that control should make, handed to a twin driver and timer.
struct Expected {
    // The rewind's volumes (before the chip has a port), the chip's reset,
    // the mode, the silenced voices, the timer.
    void start(uint8_t percussive) {
        // The rewind has just set every track's volume to 0, so each voice gets 0 x 127 x 100 /
        // 12700 = 0.
        for (int voice = 0; voice < 20; ++voice) {
            twin.voices.fm_set_volume(voice, 0);
        }
        twin.opl.opl_init(0x388);
        twin.voices.fm_set_rhythm_mode(percussive);
        silence();
        // The control sets up its two slots after this. Those calls are not repeated here, so an
        // equal log also shows that they touch no port.
        twin.timer.timer_install();
    }
    void stop() {
        // Must come before the silencing, as in the control: the logs are compared in order, so
        // swapped steps would fail.
        twin.timer.timer_remove();
        silence();
        twin.opl.opl_set_opl3_mode(0);
    }
    // All 20 voices in either mode.
    void silence() {
        // The count is written out instead of taken from fm_voice_count, so a changed constant
        // would show up as a difference between the logs.
        for (int voice = 0; voice < 20; ++voice) {
            twin.voices.fm_set_instrument(voice, silentInstrument);
            twin.voices.fm_note_off(voice);
            twin.voices.fm_set_volume(voice, 0);
        }
    }
    std::vector<PortAccess> log() { return twin.log(); }

    PlaybackRig twin;
};

// The rig is a base class, so the tests name its members directly. Each test gets a new object,
// and with it fresh settings and an uninitialised chip.
class PlaybackControlTest : public ::testing::Test, public ControlRig {
protected:
    Expected expected;
};

// The expected calls use the same constant as the control, so a wrong byte in it would pass every
// log comparison. Only this test would notice.
TEST(SilentInstrument, IsElevenBytesOfFF) {
    for (uint8_t byte : silentInstrument) {
        EXPECT_EQ(byte, 0xFF);
    }
}

TEST(PlaybackControl, StartAndStopInTheirOrderOnAll20Voices) {
    for (const uint8_t percussive : {uint8_t{0}, uint8_t{1}}) {
        ControlRig p;
        Expected expected;
        const ScratchFile file = songFile(percussive);

        p.control.loadAndStartSong(file.path());
        expected.start(percussive);
        EXPECT_EQ(p.rig.log(), expected.log()) << "rhythm " << int{percussive} << ": start";
        EXPECT_EQ(p.playback().songPlaying, 1);
        EXPECT_EQ(p.framesDrawn.calls, 1);
        EXPECT_GT(p.heap.liveBlocks(), 0);
        // Kept for the checks after the stop as well, so it has to refer to the live slots and not
        // to a copy.
        const auto& slots = p.rig.timer.slots();
        EXPECT_EQ(slots[0].callback.load(), &p.sequencer.sequencerTickRoutine());
        EXPECT_EQ(slots[0].rate, 96u) << "48 ticks a beat at tempo 120";
        EXPECT_EQ(slots[0].enabled, 1u);
        EXPECT_EQ(slots[1].callback.load(), &p.sequencer.meterDecayTickRoutine());
        // Four meter ticks to a song tick: 4 x 96.
        EXPECT_EQ(slots[1].rate, 384u);
        EXPECT_EQ(slots[1].enabled, 1u);
        EXPECT_EQ(p.playback().tempo, 120);
        // No tick has run since the start, so the rewind's delay is still whole.
        EXPECT_EQ(p.playback().startDelay, 10);
        EXPECT_EQ(p.playback().tickCount, 0u);

        p.control.stopSong();
        expected.stop();
        EXPECT_EQ(p.rig.log(), expected.log()) << "rhythm " << int{percussive} << ": stop";
        EXPECT_EQ(slots[0].enabled, 0u);
        EXPECT_EQ(slots[1].enabled, 0u);
        EXPECT_FALSE(p.rig.timer.installed());
        EXPECT_EQ(p.heap.liveBlocks(), 0) << "every event freed";
        EXPECT_EQ(p.playback().songPlaying, 0);
    }
}

// A melodic song's last two tracks play on bank 1's channels 7 and 8: a stop
// keys them off like every other voice, and voices 9 and 10, which have no
// channel in melodic mode, still write nothing.
TEST(PlaybackControl, AStopOfAMelodicSongKeysOffTracks18And19) {
    // Tracks 0 to 17 stay empty and serve only to give the two sounding tracks the indices 18 and
    // 19. Their note lasts 2000 ticks, so it is still held when the song stops.
    std::vector<std::vector<SopEvent>> tracks(20);
    tracks[18] = {SopEvent::instrument(0, 0), SopEvent::volume(0, 127),
                  SopEvent::note(0, 60, 2000)};
    tracks[19] = tracks[18];
    SopBuilder builder;
    builder.ticksPerBeat(48).addInstrument(SopInstrument::withFm("Piano", piano));
    for (const auto& track : tracks) {
        builder.addTrack(SopTrack(track));
    }
    const ScratchFile file(builder.bytes());
    ControlRig p;
    p.control.loadAndStartSong(file.path());
    // Ten calls take startDelay from 10 to 0 and return early; the eleventh plays tick 0 and keys
    // the notes.
    for (int i = 0; i < 11; ++i) {  // the delay, then tick 0
        p.sequencer.sequencerTick();
    }
    // Discards the start and the key-ons, so that the writes examined below are those of the stop
    // alone.
    p.rig.log();
    p.control.stopSong();
    std::vector<PortAccess> chipAccesses = p.rig.log();
    std::erase_if(chipAccesses, [](const PortAccess& a) { return a.port < 0x388; });
    std::vector<uint8_t> keyRegistersOfBank1;
    for (const OplWrite& write : opl_writes(chipAccesses)) {
        // On the OPL3, 0x38A is the address port of the second register bank, 0xB7 and 0xB8 belong
        // to its channels 7 and 8, and bit 0x20 is key-on.
        if (write.address_port == 0x38A && (write.reg == 0xB7 || write.reg == 0xB8)) {
            EXPECT_EQ(write.value & 0x20, 0) << "key off on register " << int{write.reg};
            keyRegistersOfBank1.push_back(write.reg);
        }
    }
    // The loop above would also pass if no write had reached these registers, so both must have
    // been seen.
    EXPECT_NE(std::find(keyRegistersOfBank1.begin(), keyRegistersOfBank1.end(), 0xB7),
              keyRegistersOfBank1.end());
    EXPECT_NE(std::find(keyRegistersOfBank1.begin(), keyRegistersOfBank1.end(), 0xB8),
              keyRegistersOfBank1.end());

    PlaybackRig melodic;
    melodic.initialise(0);
    for (const int voice : {9, 10}) {
        melodic.voices.fm_set_instrument(voice, silentInstrument);
        melodic.voices.fm_note_off(voice);
        melodic.voices.fm_set_volume(voice, 0);
    }
    EXPECT_TRUE(melodic.log().empty());
}

// The control returns before its first step when songPlaying is 0, so not even the timer's removal
// reaches a port.
TEST_F(PlaybackControlTest, StopWithNoSongDoesNothing) {
    control.stopSong();
    EXPECT_TRUE(rig.log().empty());
    EXPECT_FALSE(rig.timer.installed());
    EXPECT_EQ(playback().songPlaying, 0);
}

TEST_F(PlaybackControlTest, ANewSongStopsTheOldOneAndStartsAtTempo120AfterTheDelay) {
    const ScratchFile slow = tempoSongFile(60);
    const ScratchFile rhythm = songFile(1);
    control.loadAndStartSong(slow.path());
    expected.start(0);
    for (int i = 0; i < 11; ++i) {  // the delay, then tick 0 with its tempo event
        sequencer.sequencerTick();
    }
    // The rewind leaves each track a countdown of 1. Tick 0 takes it to 0 and releases the voice,
    // whether or not a note was played.
    for (int voice = 0; voice < 20; ++voice) {
        expected.twin.voices.fm_note_off(voice);  // the rewind's countdowns run out
    }
    ASSERT_EQ(playback().tempo, 60);
    control.lowerMasterVol();
    // The adjustment sends all 20 volumes again. No track has had a volume event, so each is still
    // 0.
    for (int voice = 0; voice < 20; ++voice) {
        expected.twin.voices.fm_set_volume(voice, 0);
    }
    EXPECT_EQ(rig.log(), expected.log());

    control.loadAndStartSong(rhythm.path());
    expected.stop();
    expected.start(1);
    EXPECT_EQ(rig.log(), expected.log());
    EXPECT_EQ(playback().songPlaying, 1);
    // The reset before the load brings back 120. Had the old song's 60 remained, the rate below
    // would be 48 instead of 96.
    EXPECT_EQ(playback().tempo, 120);
    EXPECT_EQ(playback().startDelay, 10);
    EXPECT_EQ(rig.timer.slots()[0].rate, 96u);
    EXPECT_EQ(settings.masterVol, 98) << "the settings carry over";
    EXPECT_EQ(framesDrawn.calls, 2);
}

TEST_F(PlaybackControlTest, AFailedLoadLeavesNoSongPlaying) {
    const ScratchFile good = songFile(0);
    ScratchFile corrupt(SopBuilder().signature("vanteuX").bytes());
    control.loadAndStartSong(good.path());
    rig.log();
    // Brings the twin to the same state as the driver and throws its log away. Without opl_init
    // the twin would have no port, and the stop expected below would write nothing.
    expected.start(0);
    expected.log();

    control.loadAndStartSong(corrupt.path());
    expected.stop();
    EXPECT_EQ(rig.log(), expected.log()) << "the old song stopped, nothing started";
    EXPECT_EQ(consoleText.str(), "Corrupt SOP File....\n");
    EXPECT_EQ(playback().songPlaying, 0);
    EXPECT_FALSE(rig.timer.installed());
    EXPECT_EQ(heap.liveBlocks(), 0);
    EXPECT_EQ(framesDrawn.calls, 1) << "the frame is not drawn again";

    // With the old song already stopped there is nothing to stop either, so this attempt leaves
    // the log empty.
    control.loadAndStartSong("/nonexistent/song.sop");
    EXPECT_TRUE(rig.log().empty());
    EXPECT_EQ(consoleText.str(), "Corrupt SOP File....\n") << "a missing file prints nothing";
    EXPECT_EQ(playback().songPlaying, 0);
}

TEST_F(PlaybackControlTest, SettingsMoveInTheirStepsAndStopAtTheirBounds) {
    std::vector<int> masterVols;
    // Fifty steps of 2 lead from 100 to 0: index 48 holds 2, index 49 holds 0, and the last two
    // calls meet the bound.
    for (int i = 0; i < 52; ++i) {
        control.lowerMasterVol();
        masterVols.push_back(settings.masterVol);
    }
    EXPECT_EQ(masterVols.front(), 98);
    EXPECT_EQ(masterVols[48], 2);
    EXPECT_EQ(masterVols[49], 0);
    EXPECT_EQ(masterVols.back(), 0);
    // Fifty calls climb back to 100 and one more is refused.
    for (int i = 0; i < 51; ++i) {
        control.raiseMasterVol();
    }
    EXPECT_EQ(settings.masterVol, 100);

    std::vector<int> accelTempos;
    // From 100, twenty steps of 5 reach 200 at index 19; the last two calls change nothing.
    for (int i = 0; i < 22; ++i) {
        control.raiseAccelTempo();
        accelTempos.push_back(settings.accelTempo);
    }
    EXPECT_EQ(accelTempos.front(), 105);
    EXPECT_EQ(accelTempos[19], 200);
    EXPECT_EQ(accelTempos.back(), 200);
    // The way from 200 down to 40 takes 32 steps, so the remaining eight calls meet the bound.
    for (int i = 0; i < 40; ++i) {
        control.lowerAccelTempo();
    }
    EXPECT_EQ(settings.accelTempo, 40);
    // The volume steps did call the driver, but without a base port it only stores the values.
    EXPECT_TRUE(rig.log().empty()) << "before any song no port is written";
}

TEST_F(PlaybackControlTest, AtTheirBoundsTheAdjustmentsSendNothingAndChangeNoRate) {
    const ScratchFile file = songFile(0);
    control.loadAndStartSong(file.path());
    rig.log();
    struct Case {
        const char* name;
        void (PlaybackControl::*adjust)();
        int masterVol, accelTempo;
    };
    const Case cases[] = {
        {"raiseMasterVol at 100", &PlaybackControl::raiseMasterVol, 100, 100},
        {"lowerMasterVol at 0", &PlaybackControl::lowerMasterVol, 0, 100},
        {"raiseAccelTempo at 200", &PlaybackControl::raiseAccelTempo, 100, 200},
        {"lowerAccelTempo at 40", &PlaybackControl::lowerAccelTempo, 100, 40},
    };
    for (const Case& c : cases) {
        // Set directly instead of through the control, so nothing is re-applied and the slots keep
        // the rates of 100 percent.
        settings.masterVol = c.masterVol;
        settings.accelTempo = c.accelTempo;
        (control.*c.adjust)();
        EXPECT_TRUE(rig.log().empty()) << c.name;
        // Shows that the tempo was not re-applied: at 200 percent the rate would have become 48 x
        // 120 x 200 / 6000 = 192.
        EXPECT_EQ(rig.timer.slots()[0].rate, 96u) << c.name;
        EXPECT_EQ(rig.timer.slots()[1].rate, 384u) << c.name;
        EXPECT_EQ(settings.masterVol, c.masterVol) << c.name;
        EXPECT_EQ(settings.accelTempo, c.accelTempo) << c.name;
    }
}

TEST_F(PlaybackControlTest, AdjustmentsReapplyTheSongsTempoAndVolume) {
    const ScratchFile file = songFile(0);
    control.loadAndStartSong(file.path());
    expected.start(0);
    for (int i = 0; i < 11; ++i) {  // the delay, then tick 0
        sequencer.sequencerTick();
    }
    FmVoices& twin = expected.twin.voices;
    // The order follows trackTick: instrument, volume, countdown, then the note.
    twin.fm_set_instrument(0, piano);
    twin.fm_set_volume(0, 100);  // 100 x 127 x 100 / 12700
    // Two key-offs: the first is the rewind's countdown running out, the second is the one that
    // precedes a note starting on a silent track.
    twin.fm_note_off(0);
    twin.fm_note_off(0);
    twin.fm_note_on(0, 60);
    for (int voice = 1; voice < 20; ++voice) {
        twin.fm_note_off(voice);
    }
    ASSERT_EQ(rig.log(), expected.log());

    control.lowerAccelTempo();
    EXPECT_EQ(rig.timer.slots()[0].rate, 91u) << "48 x 120 x 95 / 6000 = 91.2";
    // Four times the already truncated 91.
    EXPECT_EQ(rig.timer.slots()[1].rate, 364u);
    EXPECT_TRUE(rig.log().empty());

    control.lowerMasterVol();
    // Every voice is sent again, though only track 0 has a volume to scale.
    for (int voice = 0; voice < 20; ++voice) {
        twin.fm_set_volume(voice, voice == 0 ? 98 : 0);  // 100 x 127 x 98 / 12700
    }
    EXPECT_EQ(rig.log(), expected.log());
}

}  // namespace
}  // namespace fmdeck
