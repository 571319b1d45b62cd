/*
 * Drives a Sequencer by hand, one call per song tick, and checks what reaches the chip and what
 * state it leaves. In most fixture tests the expected result is a list of voice calls made on a
 * twin driver, whose register writes must equal those of the sequencer's own rig. Reading a rig's
 * writes also empties its log, so each comparison covers what happened since the last read. Both
 * drivers keep voice state between calls, so the twin has to get the same calls in the same order
 * from the first rewind on. The last two tests check the volume and rate formulas alone.
 */
#include "engine/playback/sequencer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "testing/playback_rig.h"

namespace fmdeck {
namespace {

using Writes = std::vector<OplWrite>;

// Target for a Routine, which is bound to this one object; the counter therefore has to outlive
// the routine made from it.
struct Counter {
    int calls = 0;
    void call() { ++calls; }
};

// A sequencer on a recording chip, and a twin driver that the tests hand the
// voice calls they expect, to compare the register writes of both. The song
// is built by appending to its lists, as the loader does.
class SequencerTest : public ::testing::Test {
protected:
    SequencerTest() {
        rig.initialise();
        twin.initialise();
        // Matters only for the timer rates: event times are in ticks and the tests make the calls
        // themselves, so no beat length enters into when an event plays.
        song.ticksPerBeat = 48;
        sequencer.setSongEndObserver(&songEndRoutine);
    }

    // Rewinds as a song start does and runs the 10 ticks of start delay, so
    // that the next call plays tick 0.
    void start() {
        // The rewind sends volume 0 to every voice. The twin gets the same calls, so that both
        // drivers start from equal voice state and the later comparisons show only differences
        // made by the ticks.
        sequencer.rewindSong();
        for (int voice = 0; voice < 20; ++voice) {
            twin.voices.fm_set_volume(voice, 0);
        }
        // Reading both logs here leaves them empty for the start delay. A failed ASSERT returns
        // from this helper only; the test body still goes on.
        ASSERT_EQ(rig.writes(), twin.writes()) << "the rewind's volume 0 on every voice";
        for (int i = 0; i < 10; ++i) {
            sequencer.sequencerTick();
        }
        ASSERT_EQ(sequencer.playback().startDelay, 0);
        ASSERT_TRUE(rig.writes().empty()) << "the start delay plays nothing";
    }
    // One sequencer call; its register writes.
    Writes tick() {
        sequencer.sequencerTick();
        return rig.writes();
    }
    // The register writes of the voice calls that `expected` makes on the twin.
    Writes expect(const std::function<void(FmVoices&)>& expected) {
        // The twin's voices carry over from one expectation to the next, so a tick's expectation
        // must be complete and must be built in tick order.
        expected(twin.voices);
        return twin.writes();
    }
    // The first played tick of a pass releases every voice (the rewind left
    // each countdown at 1); these are the releases of the voices from `first`.
    static void releaseFrom(FmVoices& voices, int first) {
        for (int voice = first; voice < 20; ++voice) {
            voices.fm_note_off(voice);
        }
    }
    const TrackState& track(int n) const { return sequencer.tracks()[n]; }

    // The order of these members matters. The sequencer keeps references to the rig's parts, the
    // song and the settings, so they are declared before it and destroyed after it, and the
    // counter comes before the routine bound to it. Tests may still fill the song and change the
    // settings, because the sequencer sees the same objects.
    PlaybackRig rig;
    PlaybackRig twin;
    Song song;
    PlayerSettings settings;
    Sequencer sequencer{song, rig.voices, rig.timer, settings};
    Counter songEnds;
    const Routine songEndRoutine = Routine::of<&Counter::call>(songEnds);
};

const std::array<uint8_t, 11> piano = {0x21, 0x4A, 0xF2, 0x34, 0xFD, 0x0B,
                                       0x31, 0x8F, 0xE3, 0x45, 0x0E};

// The order of the expected voice calls is the point here, as each one leaves its own writes. The
// tempo event makes no voice call, so its place in the order does not show; only its result is
// checked.
TEST_F(SequencerTest, EventsOfOneTickApplyInTheirFixedOrder) {
    song.length = 8;
    song.instruments[1].fmData = piano;
    song.tempoList.append(0, 90);
    song.masterVolumeList.append(0, 100);
    song.instrumentLists[0].append(0, 1);
    song.pitchLists[0].append(0, 30);
    song.volumeLists[0].append(0, 100);
    song.noteLists[0].append(0, 60, 4);
    song.panLists[0].append(0, 2);
    // A second track with a note shows that the tracks are served one after the other: everything
    // of track 0, pan included, comes before the first key-off of voice 1.
    song.noteLists[1].append(0, 64, 0);
    start();

    const Writes expected = expect([](FmVoices& v) {
        for (int voice = 0; voice < 20; ++voice) {  // the master volume: all still at 0
            v.fm_set_volume(voice, 0);
        }
        v.fm_set_instrument(0, piano);
        v.fm_set_pitch(0, 7);    // 30 / 4
        // The product is 78.7, truncated. The master volume event of this same tick is already in
        // force; with the 127 left by the rewind the result would be 100.
        v.fm_set_volume(0, 78);  // 100 x 100 x 100 / 12700
        v.fm_note_off(0);        // the countdown of the rewind
        v.fm_note_off(0);        // no countdown runs: a new attack
        v.fm_note_on(0, 60);
        v.fm_set_pan(0, 2);
        v.fm_note_off(1);
        v.fm_note_off(1);
        v.fm_note_on(1, 64);
        releaseFrom(v, 2);
    });
    EXPECT_EQ(tick(), expected);

    EXPECT_EQ(sequencer.playback().tempo, 90);
    EXPECT_EQ(rig.timer.slots()[0].rate, 72u);  // 48 x 90 x 100 / 6000
    EXPECT_EQ(rig.timer.slots()[1].rate, 288u);
    EXPECT_EQ(sequencer.playback().globalVolume, 100);
    EXPECT_EQ(sequencer.playback().tickCount, 1u);
    const TrackState& t = track(0);
    EXPECT_EQ(t.instrument, 1);
    EXPECT_EQ(t.instrumentChanged, 1);
    EXPECT_EQ(t.pitch, 30);
    EXPECT_EQ(t.volume, 100);
    // The pitch event set the meter to the volume of that moment, still 0; the volume event and
    // then the note event brought it to 100.
    EXPECT_EQ(t.meterLevel, 100);
    EXPECT_EQ(t.note, 60);
    // Still the full duration: the countdown step of a tick runs before its note event, so the
    // first of the 4 ticks is counted off on the next call.
    EXPECT_EQ(t.noteTicksLeft, 4);
    // The rewind's countdown of 1 ran out earlier in this tick, so the note found none running and
    // counts as a new attack.
    EXPECT_EQ(t.legato, 0);
    EXPECT_EQ(t.pan, 2);
    EXPECT_EQ(track(1).note, 64);
    EXPECT_EQ(track(1).noteTicksLeft, 0);
}

TEST_F(SequencerTest, EachListAppliesAtMostOneEventPerTick) {
    // Two events at tick 0 and one at tick 1: the first is applied at tick 0;
    // the second is behind the counter from then on and holds its list up,
    // so the one at tick 1 is not applied either.
    struct Case {
        const char* list;
        std::function<void(Song&)> add;
        std::function<int(const Sequencer&)> value;
        int first = 3;  // the value of the first event
    };
    const Case cases[] = {
        {"instrument",
         [](Song& s) {
             s.instrumentLists[0].append(0, 3);
             s.instrumentLists[0].append(0, 4);
             s.instrumentLists[0].append(1, 5);
         },
         [](const Sequencer& q) { return q.tracks()[0].instrument.load(); }},
        {"pitch",
         [](Song& s) {
             s.pitchLists[0].append(0, 3);
             s.pitchLists[0].append(0, 4);
             s.pitchLists[0].append(1, 5);
         },
         [](const Sequencer& q) { return q.tracks()[0].pitch.load(); }},
        {"volume",
         [](Song& s) {
             s.volumeLists[0].append(0, 3);
             s.volumeLists[0].append(0, 4);
             s.volumeLists[0].append(1, 5);
         },
         [](const Sequencer& q) { return q.tracks()[0].volume.load(); }},
        {"note",
         [](Song& s) {
             s.noteLists[0].append(0, 3, 0);
             s.noteLists[0].append(0, 4, 0);
             s.noteLists[0].append(1, 5, 0);
         },
         [](const Sequencer& q) { return q.tracks()[0].note.load(); }},
        {"pan",
         [](Song& s) {
             // The first pan is 0 because the reset value is 1, the centre; a first value of 1
             // would pass even if no event were applied.
             s.panLists[0].append(0, 0);
             s.panLists[0].append(0, 2);
             s.panLists[0].append(1, 1);
         },
         [](const Sequencer& q) { return q.tracks()[0].pan.load(); }, 0},
        {"tempo",
         [](Song& s) {
             s.tempoList.append(0, 3);
             s.tempoList.append(0, 4);
             s.tempoList.append(1, 5);
         },
         [](const Sequencer& q) { return q.playback().tempo.load(); }},
        {"master volume",
         [](Song& s) {
             s.masterVolumeList.append(0, 3);
             s.masterVolumeList.append(0, 4);
             s.masterVolumeList.append(1, 5);
         },
         [](const Sequencer& q) { return q.playback().globalVolume.load(); }},
    };
    for (const Case& c : cases) {
        // Each case gets its own rig, song and sequencer, so that no value or held-up list carries
        // over from the case before.
        PlaybackRig own;
        own.initialise();
        Song s;
        s.ticksPerBeat = 48;
        // Ticks 0 to 2 play on calls 11 to 13. Call 14 would rewind and reset the track values, so
        // the last check comes just before that.
        s.length = 3;
        c.add(s);
        PlayerSettings ownSettings;
        Sequencer q(s, own.voices, own.timer, ownSettings);
        q.rewindSong();
        // Ten calls of start delay and one that plays tick 0.
        for (int i = 0; i < 11; ++i) {
            q.sequencerTick();
        }
        EXPECT_EQ(c.value(q), c.first) << c.list << " at tick 0";
        q.sequencerTick();
        q.sequencerTick();
        EXPECT_EQ(c.value(q), c.first) << c.list << " at tick 2";
    }
}

// Each tick first lowers a running countdown and releases the voice at 0, then applies the note
// event. In the last case the 3 of note 60 drops to 2 on tick 1, so note 62 starts without a
// key-off and sets legato; its own 2 runs out on tick 3, which releases the voice and clears
// legato.
TEST_F(SequencerTest, NoteCountdownsAgainstNoteEvents) {
    // Track 0's voice calls on ticks 0, 1, 2, ... and its legato after each.
    struct Case {
        const char* name;
        std::vector<NoteEvent> notes;
        std::vector<std::vector<std::string>> calls;
        std::vector<int> legato;
    };
    const Case cases[] = {
        {"duration 1 is released on the next tick",
         {{0, 60, 1}},
         {{"off", "off", "on 60"}, {"off"}, {}},
         {0, 0, 0}},
        {"duration 0 sounds until the next note, which releases it",
         {{0, 60, 0}, {3, 62, 0}},
         {{"off", "off", "on 60"}, {}, {}, {"off", "on 62"}, {}},
         {0, 0, 0, 0, 0}},
        {"a countdown ending on the tick of the next note: its key-off, then key-off and key-on",
         {{0, 60, 2}, {2, 62, 1}},
         {{"off", "off", "on 60"}, {}, {"off", "off", "on 62"}, {"off"}},
         {0, 0, 0, 0}},
        {"a note over a running countdown starts without a key-off",
         {{0, 60, 3}, {1, 62, 2}},
         {{"off", "off", "on 60"}, {"on 62"}, {}, {"off"}, {}},
         {0, 1, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        PlaybackRig own;
        PlaybackRig expected;
        own.initialise();
        expected.initialise();
        Song s;
        s.ticksPerBeat = 48;
        // Far beyond the longest case, so that no rewind adds writes of its own.
        s.length = 100;
        for (const NoteEvent& note : c.notes) {
            s.noteLists[0].append(note.time, note.note, note.duration);
        }
        PlayerSettings ownSettings;
        Sequencer q(s, own.voices, own.timer, ownSettings);
        q.rewindSong();
        // Nothing is read until tick 0, so the first comparison covers the rewind, the start delay
        // and tick 0 together. Any write during the delay would fail it.
        for (int voice = 0; voice < 20; ++voice) {
            expected.voices.fm_set_volume(voice, 0);
        }
        for (int i = 0; i < 10; ++i) {
            q.sequencerTick();
        }
        for (size_t tick = 0; tick < c.calls.size(); ++tick) {
            for (const std::string& call : c.calls[tick]) {
                if (call == "off") {
                    expected.voices.fm_note_off(0);
                } else {
                    // Skips the three characters of "on " and takes the rest as the note number.
                    expected.voices.fm_note_on(0, static_cast<uint8_t>(std::stoi(call.substr(3))));
                }
            }
            // The rewind's countdowns on the other 19 voices end on tick 0 too. Their releases
            // follow all the calls of track 0, because the tracks are served in order.
            if (tick == 0) {
                releaseFrom(expected.voices, 1);
            }
            q.sequencerTick();
            EXPECT_EQ(own.writes(), expected.writes()) << c.name << ", tick " << tick;
            EXPECT_EQ(q.tracks()[0].legato, c.legato[tick]) << c.name << ", tick " << tick;
        }
    }
}

TEST_F(SequencerTest, ElevenCallsPassBetweenTheLastTickAndTheNextPassAndTheTempoStays) {
    song.length = 3;
    song.noteLists[0].append(0, 60, 1);
    song.noteLists[0].append(1, 62, 1);
    song.noteLists[0].append(2, 64, 1);
    song.volumeLists[0].append(0, 100);
    // Placed on the last tick, so that the flag is set right before the rewind and the check on
    // call 4 shows the rewind clearing it.
    song.instrumentLists[0].append(2, 5);  // flags the track's instrument as changed
    song.tempoList.append(1, 60);
    song.noteLists[5].append(3, 70, 1);  // at the song's length: never played
    start();

    // On OPL chips bit 0x20 of registers 0xB0 to 0xB8 is the key-on bit of a channel. Here 0xB0
    // stands for voice 0 and 0xB5 for voice 5, both on the port pair at 0x388.
    const auto keysOn = [](const Writes& writes, uint8_t reg) {
        return std::any_of(writes.begin(), writes.end(), [reg](const OplWrite& w) {
            return w.address_port == 0x388 && w.reg == reg && (w.value & 0x20) != 0;
        });
    };
    std::vector<int> notesAt;  // the calls that key voice 0 on
    // Calls 1 to 3 play ticks 0 to 2. Call 4 finds the counter at the length and rewinds, calls 5
    // to 14 use up the start delay, and calls 15 to 17 play the three ticks again.
    for (int call = 1; call <= 17; ++call) {
        const Writes writes = tick();
        if (keysOn(writes, 0xB0)) {
            notesAt.push_back(call);
        }
        EXPECT_FALSE(keysOn(writes, 0xB5)) << "call " << call;
        if (call == 4) {
            // The rewind: the values of a new pass, the tempo of the old one.
            EXPECT_EQ(songEnds.calls, 1);
            EXPECT_EQ(sequencer.playback().tickCount, 0u);
            EXPECT_EQ(sequencer.playback().startDelay, 10);
            EXPECT_EQ(track(0).note, 0);
            EXPECT_EQ(track(0).volume, 0);
            // Note 64 started on the last tick and its release was still due. The countdown of 1
            // makes the first played tick of the next pass release it; until then the voice stays
            // keyed on at volume 0.
            EXPECT_EQ(track(0).noteTicksLeft, 1);
            EXPECT_EQ(track(0).instrument, 0);
            EXPECT_EQ(track(0).instrumentChanged, 0) << "the new pass starts with no change";
            EXPECT_EQ(sequencer.playback().tempo, 60);
            EXPECT_EQ(rig.timer.slots()[0].rate, 48u);
        }
    }
    EXPECT_EQ(notesAt, (std::vector<int>{1, 2, 3, 15, 16, 17}));
    // The second end would come on call 18, one past the loop.
    EXPECT_EQ(songEnds.calls, 1);
}

TEST_F(SequencerTest, ASongOfLengthZeroRewindsOnEveryCallAndPlaysNothing) {
    // The end of the song is tested before the start delay, and tick 0 is
    // already at a length of 0: every call rewinds, the delay never runs
    // down, and no event plays.
    song.length = 0;
    song.noteLists[0].append(0, 60, 1);
    song.volumeLists[0].append(0, 100);
    song.tempoList.append(0, 200);
    // Called directly instead of through start(), which requires the delay to run down to 0 and
    // would fail on this song.
    sequencer.rewindSong();
    // Drops the writes of this first rewind, so that call 1 is compared with its own writes only.
    // The observer is not told of this rewind either, hence the count equals the call number.
    rig.writes();
    const Writes rewindWrites = expect([](FmVoices& v) {
        for (int voice = 0; voice < 20; ++voice) {
            v.fm_set_volume(voice, 0);
        }
    });
    for (int call = 1; call <= 30; ++call) {
        EXPECT_EQ(tick(), rewindWrites) << "call " << call << ": only the rewind's volume 0";
        EXPECT_EQ(songEnds.calls, call);
        EXPECT_EQ(sequencer.playback().startDelay, 10);
    }
    EXPECT_EQ(sequencer.playback().tempo, 120);
    EXPECT_EQ(track(0).volume, 0);
}

TEST_F(SequencerTest, MasterVolumeEventReappliesAll20Voices) {
    song.length = 4;
    for (int t = 0; t < 20; ++t) {
        // Volumes run from 15 on track 0 to 243 on track 19, which still fits the byte.
        song.volumeLists[t].append(0, static_cast<uint8_t>(12 * t + 15));
    }
    song.masterVolumeList.append(1, 200);
    settings.masterVol = 50;
    start();
    // The track volumes are applied under the global volume 127, so each is halved by the 50
    // percent: 15 gives 7 and 243 gives 121. Each voice's volume comes before the release by the
    // rewind's countdown.
    EXPECT_EQ(tick(), expect([](FmVoices& v) {
                  for (int t = 0; t < 20; ++t) {
                      v.fm_set_volume(t, (12 * t + 15) * 127 * 50 / 12700);
                      v.fm_note_off(t);
                  }
              }));
    // Only volumes are sent: the countdowns are spent and no track has an event left. From track
    // 13 on the product exceeds 127, as in 171 x 200 x 50 / 12700 = 134, and the twin's driver
    // limits it in the same way.
    EXPECT_EQ(tick(), expect([](FmVoices& v) {
                  for (int t = 0; t < 20; ++t) {
                      v.fm_set_volume(t, (12 * t + 15) * 200 * 50 / 12700);
                  }
              }));
    EXPECT_EQ(rig.voices.voices()[19].volume, 127) << "243 x 200 x 50 / 12700 = 191, taken as 127";
    EXPECT_EQ(rig.voices.voices()[0].volume, 11);
}

TEST_F(SequencerTest, InstrumentPanAndNoteValuesPastTheTablesGoNoFurtherThanTheDriverTakesThem) {
    song.length = 4;
    song.instrumentLists[0].append(1, 200);
    song.panLists[0].append(1, -56);
    song.noteLists[0].append(1, 200, 0);
    start();
    // The events wait for tick 1, so the releases left by the rewind are out of the way and the
    // next tick shows the events' own calls.
    EXPECT_EQ(tick(), expect([](FmVoices& v) { releaseFrom(v, 0); }));

    // No instrument is programmed for 200: the table has 128 entries.
    const Writes expected = expect([](FmVoices& v) {
        v.fm_note_off(0);
        // The twin's driver gets the same 200, so this shows that the sequencer hands the number
        // on unchanged, not what the driver makes of it.
        v.fm_note_on(0, 200);
        v.fm_set_pan(0, -56);
    });
    EXPECT_EQ(tick(), expected);
    // The track keeps the number of the event even though no instrument was programmed, and the
    // changed flag is set as for a valid one.
    EXPECT_EQ(track(0).instrument, 200);
    EXPECT_EQ(track(0).instrumentChanged, 1);
    EXPECT_EQ(track(0).pan, -56);
    EXPECT_EQ(track(0).note, 200);
    EXPECT_EQ(rig.voices.voices()[0].output_bits, 0x30) << "the pan stays centred";
}

TEST_F(SequencerTest, AWrappedEventTimeHoldsItsListUntilTheSongLoops) {
    // The second note's accumulated time is 65540; the file holds 4.
    song.length = 70000;
    // The stored time is 65540 - 65536 = 4. Once the note at tick 10 has played, the counter is
    // past 4, and it would match again only after a rewind.
    song.noteLists[0].append(10, 60, 0);
    song.noteLists[0].append(4, 62, 0);
    song.volumeLists[0].append(65535, 90);
    start();
    // Runs one tick past 65540, so the second note is shown to play neither at its full time nor
    // where the low 16 bits of the counter come back to 4.
    for (uint32_t tick = 0; tick <= 65541; ++tick) {
        sequencer.sequencerTick();
    }
    EXPECT_EQ(track(0).note, 60);
    EXPECT_EQ(track(0).volume, 90) << "the other lists go on";
}

TEST_F(SequencerTest, MetersFallOneStepPerMeterTick) {
    song.length = 4;
    song.volumeLists[0].append(0, 127);
    start();
    tick();
    ASSERT_EQ(track(0).meterLevel, 127);
    // 126 steps take 127 down to 1. The next call reaches 0, and the one after shows that the
    // level stops there; track 1 starts at 0 and stays there throughout.
    for (int i = 0; i < 126; ++i) {
        sequencer.meterDecayTick();
    }
    EXPECT_EQ(track(0).meterLevel, 1);
    sequencer.meterDecayTick();
    sequencer.meterDecayTick();
    EXPECT_EQ(track(0).meterLevel, 0);
    EXPECT_EQ(track(1).meterLevel, 0);
}

TEST(SequencerValues, EffectiveVolume) {
    struct Case {
        int32_t volume, globalVolume, masterVol, expected;
    };
    // The division comes last and drops the fraction: 1 x 127 x 99 / 12700 is 0.99 and gives 0.
    const Case cases[] = {
        {127, 127, 100, 127},  // the nominal maximum
        {255, 255, 100, 512},  // beyond: the voice takes it as 127
        {100, 127, 50, 50},   {127, 127, 0, 0}, {1, 127, 99, 0},  // truncated
    };
    for (const Case& c : cases) {
        EXPECT_EQ(effectiveVolume(c.volume, c.globalVolume, c.masterVol), c.expected)
            << c.volume << " x " << c.globalVolume << " x " << c.masterVol;
    }
}

TEST(SequencerValues, TickAndMeterRates) {
    struct Case {
        int32_t ticksPerBeat, tempo, accelTempo, tick, meter;
    };
    // The case of 255, 255 and 200 shows that the tick rate is truncated before it is multiplied:
    // 2167.5 becomes 2167 and the meter rate 8668, where four times the exact value would be 8670.
    // Likewise 5900 / 6000 gives 0 for both rates, not a meter rate of 3.
    const Case cases[] = {
        {48, 120, 100, 96, 384},
        {48, 120, 95, 91, 364},  // 91.2 truncated; the meter is four times that
        {255, 255, 200, 2167, 8668},
        {0, 120, 100, 0, 0},
        {1, 59, 100, 0, 0},  // a product below 6000
        {48, 0, 100, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tickRate(c.ticksPerBeat, c.tempo, c.accelTempo), c.tick)
            << c.ticksPerBeat << " ticks per beat, tempo " << c.tempo << ", " << c.accelTempo
            << "%";
        EXPECT_EQ(meterRate(c.ticksPerBeat, c.tempo, c.accelTempo), c.meter)
            << c.ticksPerBeat << " ticks per beat, tempo " << c.tempo << ", " << c.accelTempo
            << "%";
    }
}

}  // namespace
}  // namespace fmdeck
