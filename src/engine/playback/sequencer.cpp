/*
 * Plays a loaded song one tick at a time. Each track keeps a cursor into each of its event lists;
 * when the event under a cursor is due, an apply method stores its value and passes it to the FM
 * driver, and the cursor moves on. Tempo and global volume work the same way for the whole song,
 * with the tempo setting the rates of the two timer slots. The foreground resets, rewinds and
 * starts the song and may re-apply tempo and volume, so it shares this state with the timer
 * callbacks.
 */
#include "engine/playback/sequencer.h"

#include <atomic>

namespace fmdeck {

namespace {

// The products of the derived values fit signed 32 bits: at most
// 255 x 255 x 100 for the volume, 255 x 255 x 200 for the rate.
constexpr int32_t volumeDivisor = 12700;  // 127 x 100 percent
constexpr int32_t rateDivisor = 6000;     // 60 seconds x 100 percent
// A pitch event's value moves the F-number by a quarter of it.
constexpr int pitchValuesPerFnumberStep = 4;

// A cursor's event is due when its 16-bit time, zero-extended, is the tick.
template <typename Node>
bool isDue(const Node* cursor, uint32_t tick) {
    // A null cursor is the end of a list. The test is for equality, so an event whose time has
    // gone by is not caught up.
    return cursor != nullptr && uint32_t{cursor->time} == tick;
}

}  // namespace

int32_t effectiveVolume(int32_t volume, int32_t globalVolume, int32_t masterVol) {
    // Dividing last keeps the precision: 100 x 127 x 98 / 12700 gives 98.
    return volume * globalVolume * masterVol / volumeDivisor;
}

int32_t tickRate(int32_t ticksPerBeat, int32_t tempo, int32_t accelTempo) {
    // The fraction is dropped: 48 x 120 x 95 / 6000 is 91.2 and gives 91. A product below 6000
    // gives 0.
    return ticksPerBeat * tempo * accelTempo / rateDivisor;
}

int32_t meterRate(int32_t ticksPerBeat, int32_t tempo, int32_t accelTempo) {
    return meterTicksPerSongTick * tickRate(ticksPerBeat, tempo, accelTempo);
}

Sequencer::Sequencer(const Song& song, FmVoices& voices, TimerService& timer,
                     const PlayerSettings& settings)
    : song_(song), voices_(voices), timer_(timer), settings_(settings) {}

void Sequencer::sequencerTick() {
    PlaybackState& p = playback_;
    // The end is tested before the delay, so the call that finds it plays nothing. The tick count
    // is cleared here because rewindSong leaves it alone; the tempo also stays as it was until a
    // tempo event changes it.
    if (p.tickCount >= song_.length) {
        rewindSong();
        p.tickCount = 0;
        p.startDelay = startDelayTicks;
        songEnds_ = songEnds_ + 1;
        // Read once into a local, so the test and the call use the same routine. It runs when the
        // song is already rewound and the end counted.
        if (const Routine* observer = songEndObserver_) {
            (*observer)();
        }
        return;
    }
    // The tick count stands still during the delay: with 10 to go, ten calls return here and the
    // eleventh plays tick 0.
    if (p.startDelay != 0) {
        p.startDelay = p.startDelay - 1;
        return;
    }
    const uint32_t tick = p.tickCount;
    if (isDue(p.tempoCursor, tick)) {
        applyTempo(p.tempoCursor->value);
        p.tempoCursor = p.tempoCursor->next;
    }
    // Comes before the tracks, so a volume event on the same tick is already scaled by the new
    // global volume.
    if (isDue(p.masterVolumeCursor, tick)) {
        applyGlobalVolume(p.masterVolumeCursor->value);
        p.masterVolumeCursor = p.masterVolumeCursor->next;
    }
    for (int track = 0; track < trackCount; ++track) {
        trackTick(track);
    }
    // Only after the last track, since trackTick reads the count itself.
    p.tickCount = tick + 1;
}

void Sequencer::meterDecayTick() {
    for (TrackState& track : tracks_) {
        if (track.meterLevel > 0) {
            track.meterLevel = track.meterLevel - 1;
        }
    }
}

void Sequencer::trackTick(int track) {
    if (!isTrack(track)) {
        return;
    }
    TrackState& t = tracks_[static_cast<size_t>(track)];
    const uint32_t tick = playback_.tickCount;
    // The instrument comes first, so a note on the same tick sounds with it.
    if (isDue(t.instrumentCursor, tick)) {
        applyInstrument(track, t.instrumentCursor->value);
        t.instrumentCursor = t.instrumentCursor->next;
        t.instrumentChanged = 1;
    }
    if (isDue(t.pitchCursor, tick)) {
        applyPitch(track, t.pitchCursor->value);
        t.pitchCursor = t.pitchCursor->next;
        // The meter takes the track's own volume, not the effective one, so global and master
        // volume don't move it.
        t.meterLevel = t.volume.load();
    }
    if (isDue(t.volumeCursor, tick)) {
        applyVolume(track, t.volumeCursor->value);
        t.volumeCursor = t.volumeCursor->next;
        t.meterLevel = t.volume.load();
    }
    // The countdown runs before the note of this tick is looked at, so a
    // note ending on the tick where the next one starts is released first.
    if (t.noteTicksLeft != 0) {
        t.noteTicksLeft = t.noteTicksLeft - 1;
        if (t.noteTicksLeft == 0) {
            applyNoteOff(track);
            t.legato = 0;
        }
    }
    if (isDue(t.noteCursor, tick)) {
        const NoteEvent& event = *t.noteCursor;
        // A note of 24 ticks from tick 0 has 4 left on tick 20, so a note there is legato. On tick
        // 24 the countdown has just reached 0, and a note there is keyed anew.
        if (t.noteTicksLeft != 0) {
            // Over a note still sounding: no key-off, so a melodic voice
            // changes pitch without a new attack.
            applyNoteOn(track, event.note);
            t.legato = 1;
        } else {
            applyNoteOff(track);
            applyNoteOn(track, event.note);
            t.legato = 0;
        }
        t.meterLevel = t.volume.load();
        // Replaces what was left of the previous note. A duration of 0 starts no countdown, so
        // that note holds until the next one or a rewind.
        t.noteTicksLeft = event.duration;
        t.noteCursor = event.next;
    }
    if (isDue(t.panCursor, tick)) {
        applyPan(track, t.panCursor->value);
        t.panCursor = t.panCursor->next;
    }
}

void Sequencer::rewindSong() {
    for (size_t n = 0; n < tracks_.size(); ++n) {
        TrackState& t = tracks_[n];
        t.noteCursor = song_.noteLists[n].head();
        t.volumeCursor = song_.volumeLists[n].head();
        t.pitchCursor = song_.pitchLists[n].head();
        t.instrumentCursor = song_.instrumentLists[n].head();
        t.panCursor = song_.panLists[n].head();
        t.note = 0;
        t.volume = 0;
        t.pitch = 0;
        t.instrument = 0;
        t.pan = centrePan;
        // Every voice is released on the first played tick of the pass.
        t.noteTicksLeft = 1;
        t.meterLevel = 0;
        t.legato = 0;
        t.instrumentChanged = 0;
    }
    playback_.startDelay = startDelayTicks;
    playback_.tempoCursor = song_.tempoList.head();
    playback_.masterVolumeCursor = song_.masterVolumeList.head();
    // Has to follow the loop: it computes from the track volumes just cleared, and so sends 0 to
    // every voice.
    applyGlobalVolume(initialGlobalVolume);
}

void Sequencer::applyInstrument(int track, int number) {
    if (!isTrack(track)) {
        return;
    }
    tracks_[static_cast<size_t>(track)].instrument = number;
    // The table has 128 entries; a number past it (the file stores a byte)
    // is shown but programs nothing.
    if (number >= 0 && number < instrumentCount) {
        voices_.fm_set_instrument(track, song_.instruments[static_cast<size_t>(number)].fmData);
    }
}

void Sequencer::applyNoteOn(int track, int note) {
    if (!isTrack(track)) {
        return;
    }
    voices_.fm_note_on(track, static_cast<uint8_t>(note));
    tracks_[static_cast<size_t>(track)].note = note;
}

void Sequencer::applyNoteOff(int track) {
    if (!isTrack(track)) {
        return;
    }
    voices_.fm_note_off(track);
    tracks_[static_cast<size_t>(track)].note = 0;
}

void Sequencer::applyPitch(int track, int value) {
    if (!isTrack(track)) {
        return;
    }
    tracks_[static_cast<size_t>(track)].pitch = value;
    // Division truncates toward zero: 7 gives 1, -7 gives -1.
    voices_.fm_set_pitch(track, static_cast<int8_t>(value / pitchValuesPerFnumberStep));
}

void Sequencer::applyVolume(int track, int value) {
    if (!isTrack(track)) {
        return;
    }
    // Stored first, because effectiveVolume reads it back from the track.
    tracks_[static_cast<size_t>(track)].volume = value;
    voices_.fm_set_volume(track, effectiveVolume(track));
}

void Sequencer::applyPan(int track, int value) {
    if (!isTrack(track)) {
        return;
    }
    tracks_[static_cast<size_t>(track)].pan = value;
    voices_.fm_set_pan(track, value);
}

void Sequencer::applyTempo(int tempo) {
    // Stored first, because both rates are computed from it.
    playback_.tempo = tempo;
    timer_.timer_slot_set_rate(sequencerSlot, static_cast<uint32_t>(tickRate()));
    timer_.timer_slot_set_rate(meterSlot, static_cast<uint32_t>(meterRate()));
    // Reached when the product is below 6000: 10 ticks a beat at tempo 5 and 100 percent give
    // 5000, hence rate 0.
    if (tickRate() == 0) {
        if (const Routine* observer = standStillObserver_) {
            (*observer)();
        }
    }
}

void Sequencer::applyGlobalVolume(int value) {
    playback_.globalVolume = value;
    for (int voice = 0; voice < trackCount; ++voice) {
        voices_.fm_set_volume(voice, effectiveVolume(voice));
    }
}

int32_t Sequencer::effectiveVolume(int voice) const {
    if (!isTrack(voice)) {
        return 0;
    }
    return fmdeck::effectiveVolume(tracks_[static_cast<size_t>(voice)].volume,
                                   playback_.globalVolume, settings_.masterVol);
}

int32_t Sequencer::tickRate() const {
    return fmdeck::tickRate(song_.ticksPerBeat, playback_.tempo, settings_.accelTempo);
}

int32_t Sequencer::meterRate() const {
    return fmdeck::meterRate(song_.ticksPerBeat, playback_.tempo, settings_.accelTempo);
}

// Changes stored values only and sends nothing to the driver or timer. With null cursors no event
// is due, and none points into lists that were emptied. Unlike a rewind it leaves no countdown
// running, and it doesn't touch startDelay or songPlaying.
void Sequencer::resetPlaybackValues() {
    for (TrackState& t : tracks_) {
        t.note = 0;
        t.volume = 0;
        t.pitch = 0;
        t.instrument = 0;
        t.pan = centrePan;
        t.noteTicksLeft = 0;
        t.noteCursor = nullptr;
        t.volumeCursor = nullptr;
        t.pitchCursor = nullptr;
        t.instrumentCursor = nullptr;
        t.panCursor = nullptr;
        t.meterLevel = 0;
        t.legato = 0;
    }
    playback_.tempoCursor = nullptr;
    playback_.masterVolumeCursor = nullptr;
    playback_.tempo = initialTempo;
    playback_.globalVolume = initialGlobalVolume;
    playback_.tickCount = 0;
    songEnds_ = 0;
}

void Sequencer::setSongPlaying(bool playing) {
    if (playing) {
        // The count rises before the flag is set, with a release fence between them, so a reader
        // that sees the flag and then issues an acquire fence also sees the new count.
        songStarts_ = songStarts_ + 1;
        std::atomic_thread_fence(std::memory_order_release);
    }
    playback_.songPlaying = playing ? 1 : 0;
}

// Puts back the values without replaying them: voices and slot rates stay as they are. The
// restored cursors need the lists they point into to be still alive.
void Sequencer::restoreState(const State& state) {
    tracks_ = state.tracks;
    playback_ = state.playback;
    songEnds_ = state.songEnds;
}

void Sequencer::clearInstrumentChanged(int track) {
    if (isTrack(track)) {
        tracks_[static_cast<size_t>(track)].instrumentChanged = 0;
    }
}

// Raises the same flag as an instrument event, but stores no number and programs no voice.
void Sequencer::markInstrumentChanged(int track) {
    if (isTrack(track)) {
        tracks_[static_cast<size_t>(track)].instrumentChanged = 1;
    }
}

}  // namespace fmdeck
