// The player screen: the program's main display. A panel with the song's
// title, one row per track (note, volume, pitch bend, pan, instrument and a
// level meter), a status line (position, tempo, the song's global volume and
// the user's two percentages) and a progress bar.
//
// drawPlayerFrame draws the whole screen in its idle look once: at start-up,
// and again each time a song starts (playback control calls it through its
// frame-drawing routine). refreshPlayerScreen redraws every changing field
// from the playback state and flushes; the main loop calls it on every pass
// while a song plays.
//
// Main thread only. The screen reads the sequencer's track and song-wide
// values and the user's settings without a lock while the interrupt changes
// them; a tick half applied shows for one pass. Its one write to playback
// state is a track's instrumentChanged, which it clears before it reads the
// instrument, so an instrument event landing in between is drawn next pass.
// Without a ShadowScreen (an offline render) nothing it draws goes anywhere.
#pragma once

#include <array>
#include <cstdint>

#include "engine/playback/sequencer.h"
#include "engine/song/song.h"
#include "platform/pc/routine.h"
#include "ui/text_video.h"
#include "ui/ui_primitives.h"

namespace fmdeck {

// Where the program puts the panel's top-left corner.
inline constexpr int playerFrameX = 6;
inline constexpr int playerFrameY = 8;

// Note names by note number modulo 12; the octave is the number / 12.
// clang-format off
inline constexpr std::array<const char*, 12> noteNames = {
    "C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};

// Pan markers by pan value (0 right, 1 centre, 2 left): 0x9D and 0x9E are the
// font's half discs, flat side right and flat side left, so the discs point
// to the side the track sounds on.
inline constexpr std::array<const char*, 3> panLabels = {" R\x9E", "\x9DM\x9E", "\x9DL "};

// The column header over the track rows: the panel's full inner width.
inline constexpr char columnHeader[] =
    " Not Vol Pitc Pan Ins                      LevelMeter            ";
static_assert(sizeof columnHeader - 1 == 65);

// Where a tick lies in the song, as the status line counts it from 1: the
// measure, the beat in it and the tick in the beat (a song's count of 0
// taken as 1).
struct SongPosition {
    uint32_t measure = 1;
    uint32_t beat = 1;
    uint32_t tick = 0;
    bool operator==(const SongPosition&) const = default;
};
SongPosition songPosition(uint32_t tick, const Song& song);

inline constexpr int meterCells = 20;        // per track row
inline constexpr int panMeterSideCells = 10;  // each half of the pan meter
inline constexpr int progressBarCells = 63;

class PlayerScreen {
public:
    PlayerScreen(TextVideo& video, UiPrimitives& ui, const Song& song, Sequencer& sequencer,
                 const PlayerSettings& settings);
    PlayerScreen(const PlayerScreen&) = delete;
    PlayerScreen& operator=(const PlayerScreen&) = delete;

    // The whole screen in its idle look with the panel's corner at (x0, y0),
    // into the ShadowScreen; no flush.
    void drawPlayerFrame(int x0, int y0);
    // The title, the 20 track rows, the status line and the progress bar
    // from the playback state, then screenFlush.
    void refreshPlayerScreen(int x0, int y0);
    // The plain level meter: 20 cells from (x, y), count lit from the left
    // (at most 20).
    void drawMeterBar(int x, int y, int count);
    // The pan meter: 20 cells from (x, y), count lit outwards from the middle
    // on the right half (pan 0), the left half (pan 2) or both (pan 1), at
    // most 10 on a side; any other pan lights nothing.
    void drawMeterPan(int x, int y, int count, int pan);

    // drawPlayerFrame at (6, 8): playback control's frame-drawing routine
    // when a song starts. It works on this object, which must outlive its use.
    const Routine& frameDrawingRoutine() const { return frameDrawingRoutine_; }

private:
    void drawHomeFrame() { drawPlayerFrame(playerFrameX, playerFrameY); }
    void refreshTrackRow(int x0, int y0, int track);
    void refreshStatusLine(int x0, int y0);
    void refreshProgressBar(int x0, int y0);

    TextVideo& video_;
    UiPrimitives& ui_;
    const Song& song_;
    Sequencer& sequencer_;
    const PlayerSettings& settings_;
    const Routine frameDrawingRoutine_ = Routine::of<&PlayerScreen::drawHomeFrame>(*this);
};
// clang-format on

}  // namespace fmdeck
