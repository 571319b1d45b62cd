#include "engine/playback/playback_control.h"

#include <mutex>

#include "engine/song/sop_loader.h"

namespace fmdeck {

PlaybackControl::PlaybackControl(Song& song, DosFiles& dos, DosConsole& console,
                                 Sequencer& sequencer, PlayerSettings& settings, OplAccess& opl,
                                 FmVoices& voices, TimerService& timer, MachineLock& lock)
    : song_(song),
      dos_(dos),
      console_(console),
      sequencer_(sequencer),
      settings_(settings),
      opl_(opl),
      voices_(voices),
      timer_(timer),
      lock_(lock) {}

void PlaybackControl::resetSongState() {
    song_.clearAllLists();
    sequencer_.resetPlaybackValues();
}

void PlaybackControl::freeSongEvents() {
    song_.freeAllLists();
}

void PlaybackControl::stopSong() {
    if (sequencer_.playback().songPlaying == 0) {
        return;
    }
    // The timer goes first: once it is removed no sequencer call can see a
    // freed event or put its register writes among the ones below.
    timer_.timer_slot_disable(sequencerSlot);
    timer_.timer_slot_disable(meterSlot);
    timer_.timer_remove();
    silenceVoices();
    opl_.opl_set_opl3_mode(0);
    freeSongEvents();
    sequencer_.setSongPlaying(false);
}

void PlaybackControl::loadAndStartSong(const std::string& path) {
    if (sequencer_.playback().songPlaying == 1) {
        stopSong();
    }
    resetSongState();
    if (loadSop(path, song_, dos_, console_) != 1) {
        return;
    }
    // Before the first opl_init the driver has no base port: the volumes
    // that the rewind sends only change its stored values.
    sequencer_.rewindSong();
    drawFrame_();
    opl_.opl_init(songChipPort);  // a missing chip is no error: the song plays silently
    voices_.fm_set_rhythm_mode(static_cast<uint8_t>(song_.percussive));
    silenceVoices();
    // The timer comes last, once the song is loaded, rewound and silent. The
    // rates are those of tempo 120 until the song's first tempo event.
    timer_.timer_install();
    timer_.timer_slot_set_callback(sequencerSlot, sequencer_.sequencerTickRoutine());
    timer_.timer_slot_set_rate(sequencerSlot, static_cast<uint32_t>(sequencer_.tickRate()));
    timer_.timer_slot_enable(sequencerSlot);
    timer_.timer_slot_set_callback(meterSlot, sequencer_.meterDecayTickRoutine());
    timer_.timer_slot_set_rate(meterSlot, static_cast<uint32_t>(sequencer_.meterRate()));
    timer_.timer_slot_enable(meterSlot);
    sequencer_.setSongPlaying(true);
}

void PlaybackControl::raiseMasterVol() {
    std::lock_guard holdTimerOff(lock_);
    if (settings_.masterVol < masterVolMax) {
        settings_.masterVol = settings_.masterVol + masterVolStep;
        sequencer_.applyGlobalVolume(sequencer_.playback().globalVolume);
    }
}

void PlaybackControl::lowerMasterVol() {
    std::lock_guard holdTimerOff(lock_);
    if (settings_.masterVol > masterVolMin) {
        settings_.masterVol = settings_.masterVol - masterVolStep;
        sequencer_.applyGlobalVolume(sequencer_.playback().globalVolume);
    }
}

void PlaybackControl::raiseAccelTempo() {
    std::lock_guard holdTimerOff(lock_);
    if (settings_.accelTempo < accelTempoMax) {
        settings_.accelTempo = settings_.accelTempo + accelTempoStep;
        sequencer_.applyTempo(sequencer_.playback().tempo);
    }
}

void PlaybackControl::lowerAccelTempo() {
    std::lock_guard holdTimerOff(lock_);
    if (settings_.accelTempo > accelTempoMin) {
        settings_.accelTempo = settings_.accelTempo - accelTempoStep;
        sequencer_.applyTempo(sequencer_.playback().tempo);
    }
}

void PlaybackControl::silenceVoices() {
    for (int voice = 0; voice < fm_voice_count; ++voice) {
        voices_.fm_set_instrument(voice, silentInstrument);
        voices_.fm_note_off(voice);
        voices_.fm_set_volume(voice, 0);
    }
}

}  // namespace fmdeck
