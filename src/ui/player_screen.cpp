#include "ui/player_screen.h"

#include <algorithm>
#include <atomic>
#include <string_view>

namespace fmdeck {

namespace {

// This file's own names stay in here: an inline constant of the namespace is
// one object for the whole program, so another file's constant of the same
// name would silently take its place.

// The screen around the panel's corner (x0, y0), as offsets from it, with the
// colour pairs background/foreground:
//   whole screen       spaces in 3/0
//   (1, 1)-(67, 29)    drop shadow, thin box in 0/0
//   (0, 0)-(66, 28)    panel, thin box in 11/2
//   (2, 1)             title line, 11/15
//   (1, 3)             column header, 65 cells in 8/2
//   columns 5, 9, 14, 18, 43, rows 4-23   separators, 0xB3 in 0/11
//   row 4 + track, 0-19:
//     2-4    note          "---" in 0/5; a name and octave in 0/4, 0/9 legato
//     6-8    volume        0/15
//     10-13  pitch bend    0/4 below 0, 0/15 at 0, 0/9 above
//     15-17  pan           0/4 right, 0/15 centre, 0/9 left
//     19-21  instrument    number in 0/4
//     22-42  its name      "(" name ")" in 0/15
//     44-63  level meter   0xAA: 0/12 unlit, 0/2 lit, 0/10 the outermost lit
//     64     note indicator 0xAD sounding, 0xFA silent, in 0/9
//   (2, 25)            status line, 11/9
//   (2, 27)-(64, 27)   progress bar: 5/0 to come, 15/0 played
constexpr int titleColumn = 2;
constexpr int titleRow = 1;
constexpr int headerColumn = 1;
constexpr int headerRow = 3;
constexpr int firstTrackRow = 4;
constexpr std::array<int, 5> separatorColumns = {5, 9, 14, 18, 43};
constexpr int noteColumn = 2;
constexpr int volumeColumn = 6;
constexpr int pitchColumn = 10;
constexpr int panColumn = 15;
constexpr int instrumentColumn = 19;
constexpr int instrumentNameColumn = 22;
constexpr int meterColumn = 44;
constexpr int indicatorColumn = 64;
constexpr int statusColumn = 2;
constexpr int statusRow = 25;
constexpr int progressColumn = 2;
constexpr int progressRow = 27;
static_assert(meterColumn + meterCells == indicatorColumn);

constexpr uint8_t separatorGlyph = 0xB3;
constexpr uint8_t meterGlyph = 0xAA;
constexpr uint8_t soundingGlyph = 0xAD;
constexpr uint8_t silentGlyph = 0xFA;

// The meter's lit cells turn bright for the last two of a plain bar, and of
// each half of a pan meter.
constexpr int meterBrightFrom = 18;
constexpr int panMeterBrightFrom = 8;

// Foreground colour of the pan label by pan value.
constexpr std::array<int, 3> panColours = {4, 15, 9};

// Lit meter cells, 0 to 20 for the nominal maxima (127, 127, 100):
// meterLevel x globalVolume x masterVol scaled to 20 cells, truncating at
// each step as the arithmetic is written. A volume above 127 gives more, which
// the meters clamp. The product stays below 2^23 for bytes and percents.
int meterCount(int32_t meterLevel, int32_t globalVolume, int32_t masterVol) {
    const int32_t a = meterLevel * globalVolume;
    const int32_t b = masterVol * a;
    return ((b / 12700) * meterCells) / 127;
}

// A song can leave its ticks per beat or beats per measure at 0; the
// position then counts as if it were 1.
uint32_t countOrOne(int value) {
    return value != 0 ? static_cast<uint32_t>(value) : 1;
}

// Played cells of the progress bar, rounded down; none for a song of length
// 0. Counted in 64 bits so that a very long song cannot wrap the product.
int progressCells(uint32_t tickCount, uint32_t length) {
    if (length == 0) {
        return 0;
    }
    const uint64_t cells = (uint64_t{tickCount} * progressBarCells + 1) / length;
    return static_cast<int>(std::min<uint64_t>(cells, progressBarCells));
}

}  // namespace

PlayerScreen::PlayerScreen(TextVideo& video, UiPrimitives& ui, const Song& song,
                           Sequencer& sequencer, const PlayerSettings& settings)
    : video_(video), ui_(ui), song_(song), sequencer_(sequencer), settings_(settings) {}

void PlayerScreen::drawPlayerFrame(int x0, int y0) {
    video_.setColor(3, 0);
    video_.clearScreen(' ');
    video_.setColor(0, 0);
    ui_.drawBox(x0 + 1, y0 + 1, x0 + 67, y0 + 29, BOX_THIN);
    video_.setColor(11, 2);
    ui_.drawBox(x0, y0, x0 + 66, y0 + 28, BOX_THIN);
    video_.setColor(11, 15);
    video_.putString(x0 + titleColumn, y0 + titleRow, "Title: Designed by doruvex");
    video_.setColor(8, 2);
    video_.putString(x0 + headerColumn, y0 + headerRow, columnHeader);
    video_.setColor(0, 11);
    for (const int column : separatorColumns) {
        video_.fillColumn(x0 + column, y0 + firstTrackRow, trackCount, separatorGlyph);
    }
    for (int track = 0; track < trackCount; ++track) {
        const int row = y0 + firstTrackRow + track;
        video_.setColor(0, 5);
        video_.putString(x0 + noteColumn, row, "---");
        video_.setColor(0, 15);
        ui_.printAt(x0 + volumeColumn, row, "%3d", 0);
        ui_.printAt(x0 + pitchColumn, row, "+%-3d", 0);
        video_.putString(x0 + panColumn, row, panLabels[centrePan]);
        video_.putString(x0 + instrumentColumn, row, " Designed by doruvex :) ");
        video_.setColor(0, 12);
        video_.fillRow(x0 + meterColumn, row, meterCells, meterGlyph);
    }
    // The template goes through the formatter, so each %% shows as one sign.
    video_.setColor(11, 9);
    ui_.printAt(x0 + statusColumn, y0 + statusRow,
                "0000:00:00 Tempo:000 GVolume:000 AccelTempo:000%% MasterVol:000%%");
    video_.setColor(5, 0);
    video_.fillRow(x0 + progressColumn, y0 + progressRow, progressBarCells, ' ');
}

void PlayerScreen::refreshPlayerScreen(int x0, int y0) {
    // Read up to the title's NUL and never past its field.
    const std::string_view title = fieldText(song_.title);
    video_.setColor(11, 15);
    ui_.printAt(x0 + titleColumn, y0 + titleRow, "Title: %-30.*s", static_cast<int>(title.size()),
                title.data());
    for (int track = 0; track < trackCount; ++track) {
        refreshTrackRow(x0, y0, track);
    }
    refreshStatusLine(x0, y0);
    refreshProgressBar(x0, y0);
    video_.screenFlush();
}

void PlayerScreen::drawMeterBar(int x, int y, int count) {
    video_.setColor(0, 12);
    video_.fillRow(x, y, meterCells, meterGlyph);
    const int lit = std::min(count, meterCells);
    for (int i = 0; i < lit; ++i) {
        video_.setColor(0, i < meterBrightFrom ? 2 : 10);
        video_.putCell(x + i, y, meterGlyph);
    }
}

void PlayerScreen::drawMeterPan(int x, int y, int count, int pan) {
    video_.setColor(0, 12);
    video_.fillRow(x, y, meterCells, meterGlyph);
    const bool right = pan == 0 || pan == 1;
    const bool left = pan == 1 || pan == 2;
    const int lit = std::min(count, panMeterSideCells);
    for (int i = 0; i < lit; ++i) {
        video_.setColor(0, i < panMeterBrightFrom ? 2 : 10);
        if (right) {
            video_.putCell(x + panMeterSideCells + i, y, meterGlyph);
        }
        if (left) {
            video_.putCell(x + panMeterSideCells - 1 - i, y, meterGlyph);
        }
    }
}

void PlayerScreen::refreshTrackRow(int x0, int y0, int track) {
    const TrackState& t = sequencer_.tracks()[static_cast<size_t>(track)];
    const int row = y0 + firstTrackRow + track;
    // Each value is read once, so the row agrees with itself even when the
    // interrupt changes a value during the pass.
    const int32_t note = t.note;
    const int32_t pitch = t.pitch;
    const int32_t pan = t.pan;

    if (note != 0) {
        video_.setColor(0, t.legato == 1 ? 9 : 4);
        ui_.printAt(x0 + noteColumn, row, "%s%d", noteNames[static_cast<uint32_t>(note) % 12],
                    note / 12);
    } else {
        video_.setColor(0, 5);
        video_.putString(x0 + noteColumn, row, "---");
    }

    video_.setColor(0, 15);
    ui_.printAt(x0 + volumeColumn, row, "%3d", static_cast<int>(t.volume));

    if (pitch < 0) {
        video_.setColor(0, 4);
        ui_.printAt(x0 + pitchColumn, row, "%-4d", pitch);
    } else {
        video_.setColor(0, pitch == 0 ? 15 : 9);
        ui_.printAt(x0 + pitchColumn, row, "+%-3d", pitch);
    }

    // A pan the voices do not know has no label: its cells stay as they are.
    if (pan >= 0 && pan < static_cast<int32_t>(panLabels.size())) {
        video_.setColor(0, panColours[static_cast<size_t>(pan)]);
        ui_.printAt(x0 + panColumn, row, "%s", panLabels[static_cast<size_t>(pan)]);
    }

    // Cleared before the number is read: an instrument event that the
    // interrupt applies after this point sets the flag again and is drawn on
    // the next pass. The interrupt runs on another processor here, and a
    // processor may let a read overtake its own earlier store; the fence
    // makes the clear visible before the number is read, or the interrupt's
    // new flag could land under the clear and the event be lost. Until a
    // track's first instrument event its cells keep the frame's text.
    if (t.instrumentChanged != 0) {
        sequencer_.clearInstrumentChanged(track);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        const int32_t number = t.instrument;
        // A number past the 128 entries of the table (the file stores a
        // byte) has no name to show.
        std::string_view name;
        if (number >= 0 && number < instrumentCount) {
            name = fieldText(song_.instruments[static_cast<size_t>(number)].name);
        }
        video_.setColor(0, 4);
        ui_.printAt(x0 + instrumentColumn, row, "%3d", number);
        video_.setColor(0, 15);
        ui_.printAt(x0 + instrumentNameColumn, row, "(%-19.*s)", static_cast<int>(name.size()),
                    name.data());
    }

    video_.setColor(0, 9);
    video_.putCell(x0 + indicatorColumn, row, note != 0 ? soundingGlyph : silentGlyph);

    const int level =
        meterCount(t.meterLevel, sequencer_.playback().globalVolume, settings_.masterVol);
    if (settings_.meterByPan == 1) {
        drawMeterPan(x0 + meterColumn, row, level / 2, pan);
    } else {
        drawMeterBar(x0 + meterColumn, row, level);
    }
}

SongPosition songPosition(uint32_t tick, const Song& song) {
    const uint32_t ticksPerBeat = countOrOne(song.ticksPerBeat);
    const uint32_t beatsPerMeasure = countOrOne(song.beatsPerMeasure);
    return {tick / (beatsPerMeasure * ticksPerBeat) + 1, tick / ticksPerBeat % beatsPerMeasure + 1,
            tick % ticksPerBeat};
}

void PlayerScreen::refreshStatusLine(int x0, int y0) {
    const PlaybackState& p = sequencer_.playback();
    const SongPosition at = songPosition(p.tickCount, song_);
    video_.setColor(11, 9);
    ui_.printAt(x0 + statusColumn, y0 + statusRow,
                "%04u:%02u:%02u Tempo:%-3d GVolume:%-3d AccelTempo:%03d%% MasterVol:%03d%%",
                at.measure, at.beat, at.tick, static_cast<int>(p.tempo),
                static_cast<int>(p.globalVolume), static_cast<int>(settings_.accelTempo),
                static_cast<int>(settings_.masterVol));
}

void PlayerScreen::refreshProgressBar(int x0, int y0) {
    video_.setColor(5, 0);
    video_.fillRow(x0 + progressColumn, y0 + progressRow, progressBarCells, ' ');
    video_.setColor(15, 0);
    video_.fillRow(x0 + progressColumn, y0 + progressRow,
                   progressCells(sequencer_.playback().tickCount, song_.length), ' ');
}

}  // namespace fmdeck
