// Playback control: the foreground side of playback. The main program calls
// it to start a song, to stop it, and to change the user's master volume and
// tempo acceleration while it plays.
//
// Starting ties the other parts together in a fixed order: the song's lists
// are emptied and filled by the loader, the sequencer is rewound, the chip is
// initialised and its voices silenced, and only then is the timer service
// installed with the sequencer on slot 0 and the meter decay on slot 1.
// Stopping undoes it the other way round: timer first, then the voices, then
// the memory. So the timer interrupt never sees a list while it is built or
// freed, and no interrupt-side register write falls among those of a start
// or a stop.
//
// The four adjustments run while the interrupt plays the song, and both sides
// write the same registers, slot rates and values. Each holds the machine
// lock (the timer callbacks are held off) from reading the current song value
// to its last register write.
//
// Foreground only.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/fm/opl_access.h"
#include "engine/fm/voices.h"
#include "engine/playback/sequencer.h"
#include "engine/playback/timer_service.h"
#include "engine/song/song.h"
#include "platform/dos/dos_console.h"
#include "platform/dos/dos_files.h"
#include "platform/pc/machine_lock.h"
#include "platform/pc/routine.h"

namespace fmdeck {

// Where the player looks for its chip.
inline constexpr uint16_t songChipPort = 0x388;

// Loaded into every voice when a song starts and when it stops: every byte
// 0xFF, so both operators sit at total level 63, the quietest the chip has,
// with the fastest release.
inline constexpr std::array<uint8_t, fm_instrument_bytes> silentInstrument = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The user's settings move in these steps between these bounds.
inline constexpr int masterVolStep = 2;
inline constexpr int masterVolMin = 0;
inline constexpr int masterVolMax = 100;
inline constexpr int accelTempoStep = 5;
inline constexpr int accelTempoMin = 40;
inline constexpr int accelTempoMax = 200;

class PlaybackControl {
public:
    PlaybackControl(Song& song, DosFiles& dos, DosConsole& console, Sequencer& sequencer,
                    PlayerSettings& settings, OplAccess& opl, FmVoices& voices, TimerService& timer,
                    MachineLock& lock);
    PlaybackControl(const PlaybackControl&) = delete;
    PlaybackControl& operator=(const PlaybackControl&) = delete;

    // Empties all 102 list headers without freeing and puts every playback
    // value to its reset value. Only while the lists hold no events.
    void resetSongState();
    // Frees every event of every list.
    void freeSongEvents();
    // If a song plays: its timer callbacks off, all 20 voices silenced, OPL3
    // mode off, its events freed.
    void stopSong();
    // Stops any song, loads the file and, if it loaded, starts playing it.
    // Whether a song plays afterwards is the sequencer's songPlaying.
    void loadAndStartSong(const std::string& path);

    // Within their bounds, change the setting by one step and re-apply the
    // song's current value (whether or not a song plays); at a bound,
    // nothing happens at all.
    void raiseMasterVol();
    void lowerMasterVol();
    void raiseAccelTempo();
    void lowerAccelTempo();

    // Draws the player screen's frame at column 6, row 8 when a song starts.
    // Until the player screen sets it, and again once it is cleared, it is
    // a routine that does nothing. The object the routine works on must
    // outlive its use.
    void setFrameDrawing(const Routine& drawFrame) { drawFrame_ = drawFrame; }
    void clearFrameDrawing() { drawFrame_ = {&PlaybackControl::drawNothing, nullptr}; }

private:
    static void drawNothing(void*) {}
    // fm_set_instrument with the silent instrument, key-off and volume 0 on
    // all 20 voices, whatever the mode: a melodic song's tracks 18 and 19
    // sound on bank 1's channels 7 and 8, and a stop that passed them over
    // would leave their last notes ringing. In melodic mode voices 9 and 10
    // have no channel, so their calls write nothing.
    void silenceVoices();

    Song& song_;
    DosFiles& dos_;
    DosConsole& console_;
    Sequencer& sequencer_;
    PlayerSettings& settings_;
    OplAccess& opl_;
    FmVoices& voices_;
    TimerService& timer_;
    MachineLock& lock_;
    Routine drawFrame_{&PlaybackControl::drawNothing, nullptr};
};

}  // namespace fmdeck
