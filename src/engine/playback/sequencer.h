// The sequencer: it turns the loaded Song into voice commands, tick by tick,
// from the timer interrupt. Slot 0 of the timer service calls sequencerTick
// once per song tick; slot 1 calls meterDecayTick at four times that rate. On
// each tick every list's next unplayed event is compared with the tick
// counter and the events that are due are applied, at most one per list, in a
// fixed order. Track n always plays on voice n. When the tick counter reaches
// the song's length the song is rewound, 10 ticks pass, and it plays again,
// without end.
//
// The sequencer owns the playback values: one TrackState per track and the
// PlaybackState. The player screen reads them for display at any moment;
// playback control resets them between songs and re-applies the tempo and
// the global volume when the user changes a setting.
//
// Threads: sequencerTick and meterDecayTick run on the machine thread inside
// the timer interrupt, with the machine lock held. Everything else is called
// by playback control in the foreground, either while the timer service is
// removed (start and stop) or with the machine lock held (the user's
// adjustments). The values that the screen reads are SharedWords; the
// cursors belong to the interrupt and are set by the foreground only while
// the timer service is removed.
#pragma once

#include <array>
#include <cstdint>

#include "engine/fm/voices.h"
#include "engine/playback/timer_service.h"
#include "engine/song/song.h"
#include "platform/pc/routine.h"
#include "platform/pc/shared_word.h"

namespace fmdeck {

// Ticks skipped before tick 0 of every pass.
inline constexpr int startDelayTicks = 10;
inline constexpr int initialTempo = 120;         // beats per minute
inline constexpr int initialGlobalVolume = 127;  // the song's own master volume
inline constexpr int centrePan = 1;              // 0 right, 1 centre, 2 left
// Timer slots: the song tick, and the level meters at four times its rate.
inline constexpr int sequencerSlot = 0;
inline constexpr int meterSlot = 1;
inline constexpr int meterTicksPerSongTick = 4;

// One track's playback values. Every field is one word, written whole.
struct TrackState {
    // The next unplayed event of each of the track's lists, or null.
    const NoteEvent* noteCursor = nullptr;
    const VolumeEvent* volumeCursor = nullptr;
    const PitchEvent* pitchCursor = nullptr;
    const InstrumentEvent* instrumentCursor = nullptr;
    const PanEvent* panCursor = nullptr;

    SharedWord<int32_t> note{0};         // last note started on the voice; 0 shows as none
    SharedWord<int32_t> volume{0};       // 0..255, from the last volume event
    SharedWord<int32_t> pitch{0};        // -100..155, from the last pitch event
    SharedWord<int32_t> pan{centrePan};  // from the last pan event
    SharedWord<int32_t> instrument{0};   // from the last instrument event
    // Ticks until the sounding note is released; 0: no countdown runs.
    SharedWord<int32_t> noteTicksLeft{0};
    // 1 while the sounding note was started over one whose countdown still
    // ran (no key-off between them).
    SharedWord<int32_t> legato{0};
    // Set to the volume by every pitch, volume and note event; lowered by 1
    // per meter tick down to 0.
    SharedWord<int32_t> meterLevel{0};
    // Set by an instrument event; the player screen clears it before it
    // draws the instrument. The one field that both sides write.
    SharedWord<int32_t> instrumentChanged{0};
};

// The song-wide playback values.
struct PlaybackState {
    SharedWord<uint32_t> tickCount{0};  // the tick that the next sequencerTick plays
    SharedWord<int32_t> tempo{initialTempo};
    SharedWord<int32_t> globalVolume{initialGlobalVolume};  // 0..255
    const TempoEvent* tempoCursor = nullptr;
    const MasterVolumeEvent* masterVolumeCursor = nullptr;
    SharedWord<int32_t> startDelay{startDelayTicks};  // ticks still to skip before tick 0
    SharedWord<int32_t> songPlaying{0};               // set and cleared by playback control only
};

// The user's settings. They outlive songs and no reset touches them; playback
// control changes the two percentages, the main loop the meter style.
struct PlayerSettings {
    SharedWord<int32_t> masterVol{100};   // percent, 0..100 in steps of 2
    SharedWord<int32_t> accelTempo{100};  // percent, 40..200 in steps of 5
    // 1: the meters spread from the centre by the track's pan at half
    // length; 0: plain bars.
    SharedWord<int32_t> meterByPan{1};
};

// Volume of a voice as the chip gets it: track volume x global volume x
// master volume / 12700, multiplied in that order in signed 32 bits. The
// nominal maxima (127, 127, 100) give 127; more is possible and the voice
// takes it as 127.
int32_t effectiveVolume(int32_t volume, int32_t globalVolume, int32_t masterVol);
// sequencerTick calls per second: ticks per beat x tempo x acceleration /
// 6000 (tempo / 60 beats a second, scaled by acceleration / 100), truncated.
int32_t tickRate(int32_t ticksPerBeat, int32_t tempo, int32_t accelTempo);
// meterDecayTick calls per second: four times the truncated tick rate.
int32_t meterRate(int32_t ticksPerBeat, int32_t tempo, int32_t accelTempo);

class Sequencer {
public:
    Sequencer(const Song& song, FmVoices& voices, TimerService& timer,
              const PlayerSettings& settings);
    Sequencer(const Sequencer&) = delete;
    Sequencer& operator=(const Sequencer&) = delete;

    // Timer slot 0: one song tick.
    void sequencerTick();
    // Timer slot 1: every meter above 0 goes down by 1.
    void meterDecayTick();
    // The per-track step of sequencerTick, for track 0..19.
    void trackTick(int track);
    // Prepares a new pass: every cursor at the head of its list, the track
    // values reset, the start delay at 10, the global volume back to 127
    // (which sends volume 0 to every voice). The tick counter, the tempo,
    // the timer rates and the voices' instruments, pitch and pan stay.
    void rewindSong();

    // One event applied to track = voice.
    void applyInstrument(int track, int number);
    void applyNoteOn(int track, int note);
    void applyNoteOff(int track);
    void applyPitch(int track, int value);
    void applyVolume(int track, int value);
    void applyPan(int track, int value);
    // Song-wide: the tempo with both timer rates, the global volume with
    // every voice's effective volume.
    void applyTempo(int tempo);
    void applyGlobalVolume(int value);

    // The derived values, from the current state.
    int32_t effectiveVolume(int voice) const;
    int32_t tickRate() const;
    int32_t meterRate() const;

    // The playback values of an emptied song, for playback control's
    // resetSongState: every cursor null and every track value at its reset
    // value, tempo 120, global volume 127, tick 0, no song end passed. The
    // start delay, the song flag and the instrument flags stay.
    void resetPlaybackValues();
    // Playback control's flag: 1 while a song is loaded and driven by the
    // timer. Setting it counts another song start first.
    void setSongPlaying(bool playing);
    // For the player screen, once it has seen the flag set.
    void clearInstrumentChanged(int track);
    // Sets the flag as an instrument event does: the host that put the song
    // elsewhere (a seek) has the screen draw the instrument playing there.
    void markInstrumentChanged(int track);

    // Called from the interrupt each time the song's end rewinds it (not for
    // the rewind of a song start); null for nobody. The routine must stay
    // alive while it is set. Renders end there and VGM files loop there.
    void setSongEndObserver(const Routine* observer) { songEndObserver_ = observer; }
    // Called from the interrupt when a tempo event brings the tick rate to
    // 0, so that the song stands still from the end of this tick on; null
    // for nobody. The routine must stay alive while it is set. Renders by
    // passes end there.
    void setStandStillObserver(const Routine* observer) { standStillObserver_ = observer; }

    // The routines for timer slots 0 and 1.
    const Routine& sequencerTickRoutine() const { return sequencerTickRoutine_; }
    const Routine& meterDecayTickRoutine() const { return meterDecayTickRoutine_; }

    const std::array<TrackState, trackCount>& tracks() const { return tracks_; }
    const PlaybackState& playback() const { return playback_; }

    // For the host around the program, read from any thread: the song ends
    // passed since the song started (its passes played), and the songs
    // started since the engine was made, which tells one song's play from
    // the next. A thread that has read songPlaying at 1 and then, after an
    // acquire fence, reads songStarts sees the start that set it.
    int32_t songEnds() const { return songEnds_; }
    uint32_t songStarts() const { return songStarts_; }

    // The playback values with the cursors and the song ends, for a
    // checkpoint and its restore. The cursors point into the song's lists,
    // which a checkpoint shares: a state is put back only while the song it
    // was taken from is still the one loaded.
    struct State {
        std::array<TrackState, trackCount> tracks;
        PlaybackState playback;
        int32_t songEnds = 0;
    };
    State state() const { return {tracks_, playback_, songEnds_}; }
    void restoreState(const State& state);

private:
    static bool isTrack(int track) { return static_cast<unsigned>(track) < trackCount; }

    const Song& song_;
    FmVoices& voices_;
    TimerService& timer_;
    const PlayerSettings& settings_;
    std::array<TrackState, trackCount> tracks_;
    PlaybackState playback_;
    SharedWord<const Routine*> songEndObserver_{nullptr};
    SharedWord<const Routine*> standStillObserver_{nullptr};
    SharedWord<int32_t> songEnds_{0};
    SharedWord<uint32_t> songStarts_{0};
    const Routine sequencerTickRoutine_ = Routine::of<&Sequencer::sequencerTick>(*this);
    const Routine meterDecayTickRoutine_ = Routine::of<&Sequencer::meterDecayTick>(*this);
};

}  // namespace fmdeck
