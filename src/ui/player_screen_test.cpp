#include "ui/player_screen.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/fm/opl_access.h"
#include "engine/fm/voices.h"
#include "engine/playback/timer_service.h"
#include "platform/pc/cpu.h"
#include "platform/pc/pc_screen.h"
#include "testing/player_rig.h"

namespace fmdeck {
namespace {

constexpr int x0 = 6;
constexpr int y0 = 8;

// Attributes as a string of bytes, from runs of (count, attribute).
std::string runs(std::initializer_list<std::pair<int, uint8_t>> parts) {
    std::string attributes;
    for (const auto& [count, attribute] : parts) {
        attributes.append(static_cast<size_t>(count), static_cast<char>(attribute));
    }
    return attributes;
}

// The player screen over a sequencer whose song the tests build, and what it
// shows.
struct PlayerScreenRig : PlayerRig {
    PlayerScreenRig() {
        EXPECT_EQ(video.shadowAlloc(), 1);
        song.ticksPerBeat = 24;
        song.beatsPerMeasure = 4;
        song.length = 1000;
    }

    // Resets and rewinds as a song start does, draws the frame, and plays up
    // to (not including) tick `tick`: after it, tickCount reads `tick`.
    void playTo(uint32_t tick) {
        sequencer.resetPlaybackValues();
        sequencer.rewindSong();
        screen.drawPlayerFrame(x0, y0);
        if (tick == 0) {
            return;  // a song of length 0 would rewind on every call
        }
        while (sequencer.playback().startDelay != 0) {
            sequencer.sequencerTick();
        }
        while (sequencer.playback().tickCount < tick) {
            sequencer.sequencerTick();
        }
    }
    void refresh() { screen.refreshPlayerScreen(x0, y0); }

    // Cells relative to the panel's corner: from the ShadowScreen, and from
    // the VGA's text memory (what the last flush showed).
    std::string shadowText(int dx, int dy, int width) const {
        return shadowBytes(dx, dy, width, 0);
    }
    std::string shadowAttributes(int dx, int dy, int width) const {
        return shadowBytes(dx, dy, width, 1);
    }
    std::string text(int dx, int dy, int width) const { return vgaBytes(dx, dy, width, false); }
    std::string attributes(int dx, int dy, int width) const {
        return vgaBytes(dx, dy, width, true);
    }

private:
    std::string shadowBytes(int dx, int dy, int width, int which) const {
        std::string bytes;
        for (int i = 0; i < width; ++i) {
            bytes += static_cast<char>(
                video.shadow()->bytes[160 * (y0 + dy) + 2 * (x0 + dx + i) + which]);
        }
        return bytes;
    }
    std::string vgaBytes(int dx, int dy, int width, bool attribute) const {
        std::string bytes;
        for (int i = 0; i < width; ++i) {
            const int cell = 80 * (y0 + dy) + x0 + dx + i;
            bytes += static_cast<char>(attribute ? pc.vga.cell_attribute(cell)
                                                 : pc.vga.cell_character(cell));
        }
        return bytes;
    }
};

// A meter as a picture: '.' unlit (0/12), 'o' lit (0/2), 'O' lit bright
// (0/10); '?' for anything that is not a meter cell in one of those.
std::string meterPicture(const PlayerScreenRig& rig, int dx, int dy) {
    const std::string text = rig.text(dx, dy, meterCells);
    const std::string attributes = rig.attributes(dx, dy, meterCells);
    std::string picture;
    for (int i = 0; i < meterCells; ++i) {
        const auto attribute = static_cast<uint8_t>(attributes[static_cast<size_t>(i)]);
        char c = '?';
        if (static_cast<uint8_t>(text[static_cast<size_t>(i)]) == 0xAA) {
            c = attribute == 0x0C ? '.' : attribute == 0x02 ? 'o' : attribute == 0x0A ? 'O' : '?';
        }
        picture += c;
    }
    return picture;
}

TEST(PlayerFrame, IdleScreenShowsTheTemplateOfEveryField) {
    PlayerScreenRig rig;
    rig.screen.drawPlayerFrame(x0, y0);

    // Outside the panel and its shadow: slate spaces.
    for (const auto& [x, y] : {std::pair{0, 0}, {79, 49}, {x0 + 68, y0 + 10}, {x0, y0 + 29}}) {
        EXPECT_EQ(rig.video.shadow()->bytes[160 * y + 2 * x], ' ') << x << ", " << y;
        EXPECT_EQ(rig.video.shadow()->bytes[160 * y + 2 * x + 1], 0x30) << x << ", " << y;
    }
    // The panel's top and bottom rows, and the shadow one cell right and below.
    EXPECT_EQ(rig.shadowText(0, 0, 68), "\xC8" + std::string(65, '\xC9') + "\xCA ");
    EXPECT_EQ(rig.shadowAttributes(0, 0, 68), runs({{67, 0xB2}, {1, 0x30}}));
    EXPECT_EQ(rig.shadowText(0, 28, 68), "\xCB" + std::string(65, '\xCC') + "\xCD\xCF");
    EXPECT_EQ(rig.shadowAttributes(0, 28, 68), runs({{67, 0xB2}, {1, 0x00}}));
    EXPECT_EQ(rig.shadowText(0, 29, 69), " \xCB" + std::string(65, '\xCC') + "\xCD ");
    EXPECT_EQ(rig.shadowAttributes(0, 29, 69), runs({{1, 0x30}, {67, 0x00}, {1, 0x30}}));

    EXPECT_EQ(rig.shadowText(0, 1, 29), "\xCE Title: Designed by doruvex ");
    EXPECT_EQ(rig.shadowAttributes(0, 1, 29), runs({{2, 0xB2}, {26, 0xBF}, {1, 0xB2}}));
    EXPECT_EQ(rig.shadowText(1, 3, 65), columnHeader);
    EXPECT_EQ(rig.shadowAttributes(1, 3, 65), runs({{65, 0x82}}));

    // Every track row, from the panel's left edge to the shadow.
    const std::string row = std::string("\xCE ---\xB3  0\xB3+0  \xB3\x9DM\x9E\xB3") +
                            " Designed by doruvex :) " + "\xB3" + std::string(20, '\xAA') +
                            "  \xCF\xCF";
    const std::string rowAttributes = runs({{2, 0xB2},
                                            {3, 0x05},
                                            {1, 0x0B},
                                            {3, 0x0F},
                                            {1, 0x0B},
                                            {4, 0x0F},
                                            {1, 0x0B},
                                            {3, 0x0F},
                                            {1, 0x0B},
                                            {24, 0x0F},
                                            {1, 0x0B},
                                            {20, 0x0C},
                                            {3, 0xB2},
                                            {1, 0x00}});
    for (int track = 0; track < 20; ++track) {
        EXPECT_EQ(rig.shadowText(0, 4 + track, 68), row) << "track " << track;
        EXPECT_EQ(rig.shadowAttributes(0, 4 + track, 68), rowAttributes) << "track " << track;
    }
    // The separators end with the track rows.
    EXPECT_EQ(rig.shadowText(0, 24, 68), "\xCE" + std::string(65, ' ') + "\xCF\xCF");

    EXPECT_EQ(rig.shadowText(2, 25, 64),
              "0000:00:00 Tempo:000 GVolume:000 AccelTempo:000% MasterVol:000% ");
    EXPECT_EQ(rig.shadowAttributes(2, 25, 64), runs({{63, 0xB9}, {1, 0xB2}}));
    EXPECT_EQ(rig.shadowText(1, 27, 65), std::string(65, ' '));
    EXPECT_EQ(rig.shadowAttributes(1, 27, 65), runs({{1, 0xB2}, {63, 0x50}, {1, 0xB2}}));
}

TEST(PlayerFrame, IsPlaybackControlsRoutineAtItsHome) {
    PlayerScreenRig rig;
    rig.screen.frameDrawingRoutine()();
    EXPECT_EQ(rig.video.shadow()->bytes[160 * 8 + 2 * 6], 0xC8);  // the panel's corner at (6, 8)
    EXPECT_EQ(rig.video.shadow()->bytes[160 * 9 + 2 * 8], 'T');
}

TEST(PlayerFrame, DrawsNothingWithoutAShadowScreen) {
    PlayerScreenRig rig;
    rig.video.shadowFree();
    const auto cells = [&rig] {
        std::vector<int> all;
        for (int cell = 0; cell < 4000; ++cell) {
            all.push_back(rig.pc.vga.cell_character(cell) << 8 | rig.pc.vga.cell_attribute(cell));
        }
        return all;
    };
    const std::vector<int> before = cells();
    rig.screen.drawPlayerFrame(x0, y0);
    rig.screen.refreshPlayerScreen(x0, y0);
    EXPECT_EQ(cells(), before);
}

TEST(PlayerRefresh, NoteNameOctaveColourAndIndicator) {
    struct Case {
        const char* what;
        std::vector<std::pair<uint16_t, uint8_t>> notes;  // time, note number
        const char* text;
        uint8_t attribute;
        uint8_t indicator;
    };
    // clang-format off
    const Case cases[] = {
        {    "note 61",           {{0, 61}}, "C#5", 0x04, 0xAD},
        {    "note 11",           {{0, 11}}, "B-0", 0x04, 0xAD},
        {    "note 60",           {{0, 60}}, "C-5", 0x04, 0xAD},
        {"note 0 played",            {{0, 0}}, "---", 0x05, 0xFA},
        {     "no note",                  {}, "---", 0x05, 0xFA},
        { "legato 107", {{0, 60}, {1, 107}}, "B-8", 0x09, 0xAD},
    };
    // clang-format on
    PlayerScreenRig rig;
    for (size_t track = 0; track < std::size(cases); ++track) {
        for (const auto& [time, note] : cases[track].notes) {
            rig.song.noteLists[track].append(time, note, 50);
        }
    }
    rig.playTo(2);
    rig.refresh();
    for (size_t track = 0; track < std::size(cases); ++track) {
        const Case& c = cases[track];
        const int row = 4 + static_cast<int>(track);
        EXPECT_EQ(rig.text(2, row, 3), c.text) << c.what;
        EXPECT_EQ(rig.attributes(2, row, 3), runs({{3, c.attribute}})) << c.what;
        EXPECT_EQ(rig.text(64, row, 1), std::string(1, static_cast<char>(c.indicator))) << c.what;
        EXPECT_EQ(rig.attributes(64, row, 1), "\x09") << c.what;
        EXPECT_EQ(rig.text(5, row, 1), "\xB3") << c.what << ": the separator stays";
    }
}

TEST(PlayerRefresh, VolumePitchAndPanFields) {
    struct Case {
        uint8_t volume;
        int16_t pitch;
        int8_t pan;
        const char* volumeText;
        const char* pitchText;
        uint8_t pitchAttribute;
        const char* panText;
        uint8_t panAttribute;
    };
    // clang-format off
    const Case cases[] = {
        {  0, -100,  0, "  0", "-100", 0x04,  " R\x9E", 0x04},
        { 64,   -5,  1, " 64", "-5  ", 0x04, "\x9DM\x9E", 0x0F},
        {127,    0,  2, "127", "+0  ", 0x0F,  "\x9DL ", 0x09},
        {255,   12,  1, "255", "+12 ", 0x09, "\x9DM\x9E", 0x0F},
        {  9,  155, 3, "  9", "+155", 0x09,    "xyz", 0x70},  // an unknown pan: no label
    };
    // clang-format on
    PlayerScreenRig rig;
    for (size_t track = 0; track < std::size(cases); ++track) {
        const Case& c = cases[track];
        rig.song.volumeLists[track].append(0, c.volume);
        rig.song.pitchLists[track].append(0, c.pitch);
        rig.song.panLists[track].append(0, c.pan);
    }
    rig.playTo(1);
    // What was in the pan cells before stays where the pan has no label.
    rig.video.setColor(7, 0);
    rig.video.putString(x0 + 15, y0 + 8, "xyz");
    rig.refresh();
    for (size_t track = 0; track < std::size(cases); ++track) {
        const Case& c = cases[track];
        const int row = 4 + static_cast<int>(track);
        EXPECT_EQ(rig.text(6, row, 3), c.volumeText) << "volume " << int{c.volume};
        EXPECT_EQ(rig.attributes(6, row, 3), runs({{3, 0x0F}})) << "volume " << int{c.volume};
        EXPECT_EQ(rig.text(10, row, 4), c.pitchText) << "pitch " << c.pitch;
        EXPECT_EQ(rig.attributes(10, row, 4), runs({{4, c.pitchAttribute}})) << "pitch " << c.pitch;
        EXPECT_EQ(rig.text(15, row, 3), c.panText) << "pan " << int{c.pan};
        EXPECT_EQ(rig.attributes(15, row, 3), runs({{3, c.panAttribute}})) << "pan " << int{c.pan};
    }
}

TEST(PlayerRefresh, MetersInBothStylesWithTheirColours) {
    // Tracks 0-3 sound at volume 127, panned centre, right, left and to an
    // unknown 5; the global volume is 127.
    PlayerScreenRig rig;
    const int8_t pans[] = {1, 0, 2, 5};
    for (size_t track = 0; track < std::size(pans); ++track) {
        rig.song.volumeLists[track].append(0, 127);
        rig.song.panLists[track].append(0, pans[track]);
    }
    rig.playTo(1);
    struct Case {
        int masterVol;
        int meterByPan;
        const char* meters[4];  // tracks 0-3
    };
    // Level 20 at master volume 100; at 50, 127 x 127 x 50 / 12700 = 63 and
    // 63 x 20 / 127 = 9. The pan meter gets half: 10 and 4 cells a side.
    const Case cases[] = {
        {100,
         0,
         {"ooooooooooooooooooOO", "ooooooooooooooooooOO", "ooooooooooooooooooOO",
          "ooooooooooooooooooOO"}},
        {100,
         1,
         {"OOooooooooooooooooOO", "..........ooooooooOO", "OOoooooooo..........",
          "...................."}},
        {50,
         0,
         {"ooooooooo...........", "ooooooooo...........", "ooooooooo...........",
          "ooooooooo..........."}},
        {50,
         1,
         {"......oooooooo......", "..........oooo......", "......oooo..........",
          "...................."}},
        {0,
         0,
         {"....................", "....................", "....................",
          "...................."}},
    };
    // One screen throughout: each refresh draws its style over the last.
    for (const Case& c : cases) {
        rig.settings.masterVol = c.masterVol;
        rig.settings.meterByPan = c.meterByPan;
        rig.refresh();
        for (int track = 0; track < 4; ++track) {
            EXPECT_EQ(meterPicture(rig, 44, 4 + track), c.meters[track])
                << "master volume " << c.masterVol << ", meterByPan " << c.meterByPan << ", track "
                << track;
        }
    }
}

TEST(PlayerMeters, NeverLightMoreThanTheirCells) {
    PlayerScreenRig rig;
    rig.screen.drawPlayerFrame(x0, y0);
    struct Case {
        int count;
        int pan;  // -1: the plain meter
        const char* picture;
    };
    const Case cases[] = {
        {40, -1, "ooooooooooooooooooOO"}, {19, -1, "ooooooooooooooooooO."},
        {0, -1, "...................."},  {-3, -1, "...................."},
        {25, 1, "OOooooooooooooooooOO"},  {9, 0, "..........ooooooooO."},
        {25, 2, "OOoooooooo.........."},  {25, -128, "...................."},
    };
    for (const Case& c : cases) {
        if (c.pan == -1) {
            rig.screen.drawMeterBar(x0 + 44, y0 + 4, c.count);
        } else {
            rig.screen.drawMeterPan(x0 + 44, y0 + 4, c.count, c.pan);
        }
        rig.video.screenFlush();
        EXPECT_EQ(meterPicture(rig, 44, 4), c.picture) << "count " << c.count << ", pan " << c.pan;
        // The cells on either side are the frame's.
        EXPECT_EQ(rig.text(43, 4, 1), "\xB3") << "count " << c.count << ", pan " << c.pan;
        EXPECT_EQ(rig.text(64, 4, 1), " ") << "count " << c.count << ", pan " << c.pan;
    }
}

TEST(PlayerRefresh, StatusLinePositionAndValues) {
    struct Case {
        int ticksPerBeat;
        int beatsPerMeasure;
        uint32_t tick;
        const char* position;
    };
    // clang-format off
    const Case cases[] = {
        {24, 4,  0, "0001:01:00"},
        {24, 4, 23, "0001:01:23"},
        {24, 4, 24, "0001:02:00"},
        {24, 4, 96, "0002:01:00"},
        // A missing value counts as 1.
        { 0, 4, 23, "0006:04:00"},
        {24, 0, 96, "0005:01:00"},
        { 0, 0, 23, "0024:01:00"},
    };
    // clang-format on
    for (const Case& c : cases) {
        PlayerScreenRig rig;
        rig.song.ticksPerBeat = c.ticksPerBeat;
        rig.song.beatsPerMeasure = c.beatsPerMeasure;
        rig.playTo(c.tick);
        rig.refresh();
        EXPECT_EQ(rig.text(2, 25, 63),
                  std::string(c.position) + " Tempo:120 GVolume:127 AccelTempo:100% MasterVol:100%")
            << "tick " << c.tick << " of " << c.ticksPerBeat << " a beat, " << c.beatsPerMeasure
            << " a measure";
        EXPECT_EQ(rig.attributes(2, 25, 63), runs({{63, 0xB9}}));
    }

    // Tempo and global volume left-aligned, the user's percentages zero-padded.
    PlayerScreenRig rig;
    rig.song.tempoList.append(0, 96);
    rig.song.masterVolumeList.append(0, 64);
    rig.settings.accelTempo = 45;
    rig.settings.masterVol = 0;
    rig.playTo(1);
    rig.refresh();
    EXPECT_EQ(rig.text(2, 25, 63),
              "0001:01:01 Tempo:96  GVolume:64  AccelTempo:045% MasterVol:000%");
}

TEST(PlayerRefresh, ProgressBarFillsWithThePlayedPart) {
    struct Case {
        uint32_t length;
        uint32_t tick;
        int played;
    };
    // clang-format off
    const Case cases[] = {
        { 630,   0,  0},
        { 630, 315, 31},
        { 630, 629, 62},
        { 630, 630, 63},
        {  64,   1,  1},  // the one added before the division fills 63/64 of a cell
        {  64,   0,  0},
        {1000, 999, 62},  // rounded down, not to the nearest cell
        { 100,  50, 31},
        {   1,   1, 63},
        {   0,   0,  0},  // a song of length 0: the bar stays empty
    };
    // clang-format on
    for (const Case& c : cases) {
        PlayerScreenRig rig;
        rig.song.length = c.length;
        rig.playTo(c.tick);
        rig.refresh();
        EXPECT_EQ(rig.text(1, 27, 65), std::string(65, ' '));
        EXPECT_EQ(rig.attributes(1, 27, 65),
                  runs({{1, 0xB2}, {c.played, 0xF0}, {63 - c.played, 0x50}, {1, 0xB2}}))
            << "tick " << c.tick << " of " << c.length;
    }

    // A tick count past the length still fills 63 cells and no more.
    PlayerScreenRig rig;
    rig.song.length = 630;
    rig.playTo(630);
    rig.song.length = 100;
    rig.refresh();
    EXPECT_EQ(rig.attributes(1, 27, 65), runs({{1, 0xB2}, {63, 0xF0}, {1, 0xB2}}));
}

TEST(PlayerRefresh, TitleIsReadUpToItsNulOrTheEndOfItsField) {
    PlayerScreenRig rig;
    rig.playTo(0);
    const char name[] = "Harbour Lights\x9D";
    std::memcpy(rig.song.title.data(), name, sizeof name);
    rig.refresh();
    EXPECT_EQ(rig.text(2, 1, 38), "Title: Harbour Lights\x9D" + std::string(15, ' ') + " ");
    EXPECT_EQ(rig.attributes(2, 1, 38), runs({{37, 0xBF}, {1, 0xB2}}));

    rig.song.title.fill('x');  // no NUL at all: the field's 31 bytes
    rig.refresh();
    EXPECT_EQ(rig.text(2, 1, 39), "Title: " + std::string(31, 'x') + " ");
    EXPECT_EQ(rig.attributes(2, 1, 39), runs({{38, 0xBF}, {1, 0xB2}}));
}

TEST(PlayerRefresh, InstrumentColumnIsRedrawnOnlyWhenFlagged) {
    PlayerScreenRig rig;
    const auto name = [&rig](int number, const std::string& text) {
        std::memcpy(rig.song.instruments[static_cast<size_t>(number)].name.data(), text.data(),
                    text.size());
    };
    name(5, "Glass Piano");
    name(127, "ABCDEFGHIJKLMNOPQRS");  // 19 characters: the whole field but its NUL
    name(72, "Bell");
    rig.song.instrumentLists[0].append(0, 5);
    rig.song.instrumentLists[1].append(0, 127);
    rig.song.instrumentLists[2].append(0, 200);  // past the table
    rig.song.instrumentLists[3].append(0, 5);
    rig.song.instrumentLists[3].append(1, 72);  // a second event on the next tick
    rig.playTo(1);
    rig.refresh();

    struct Case {
        int track;
        const char* number;
        const char* name;
    };
    const Case cases[] = {
        {0, "  5", "(Glass Piano        )"},
        {1, "127", "(ABCDEFGHIJKLMNOPQRS)"},
        {2, "200", "(                   )"},
        {3, "  5", "(Glass Piano        )"},
    };
    for (const Case& c : cases) {
        const int row = 4 + c.track;
        EXPECT_EQ(rig.text(19, row, 3), c.number) << "track " << c.track;
        EXPECT_EQ(rig.attributes(19, row, 3), runs({{3, 0x04}})) << "track " << c.track;
        EXPECT_EQ(rig.text(22, row, 22), c.name + std::string("\xB3")) << "track " << c.track;
        EXPECT_EQ(rig.attributes(22, row, 21), runs({{21, 0x0F}})) << "track " << c.track;
        EXPECT_EQ(rig.sequencer.tracks()[static_cast<size_t>(c.track)].instrumentChanged, 0)
            << "track " << c.track;
    }
    // Before its first instrument event a track keeps the frame's text.
    EXPECT_EQ(rig.text(19, 8, 24), " Designed by doruvex :) ");

    // Nothing new on track 0: its column is not drawn again, whatever is there.
    rig.video.setColor(1, 1);
    rig.video.putString(x0 + 19, y0 + 4, "old");
    rig.sequencer.sequencerTick();  // tick 1: track 3's second instrument
    rig.refresh();
    EXPECT_EQ(rig.text(19, 4, 3), "old");
    EXPECT_EQ(rig.text(19, 7, 25), " 72(Bell               )\xB3");
}

// The interrupt changes track 0's instrument on every tick while the screen
// refreshes; once it stops, one more refresh must show the last instrument.
// The screen clears the flag before it reads the number, so an event that
// lands between the two is drawn on the next pass and never lost. Each round
// stops at another moment of a refresh.
TEST(PlayerRefresh, AnInstrumentChangedDuringARefreshIsDrawnOnTheNextOne) {
    PlayerScreenRig rig;
    for (uint16_t tick = 0; tick < 900; ++tick) {
        rig.song.instrumentLists[0].append(tick, static_cast<uint8_t>(tick % 100 + 100));
    }
    rig.playTo(1);  // tick 0 played: the column shows an instrument
    std::atomic<bool> running{false};
    std::atomic<bool> quit{false};
    std::atomic<int> ticksToRun{0};
    std::thread interrupt([&] {
        while (!quit) {
            if (ticksToRun > 0) {
                for (int i = ticksToRun; i > 0; --i) {
                    std::lock_guard inInterrupt(rig.lock);
                    rig.sequencer.sequencerTick();
                }
                ticksToRun = 0;
                running = false;
            }
        }
    });
    for (int round = 0; round < 1000 && !HasFailure(); ++round) {
        if (rig.sequencer.playback().tickCount > 880) {
            rig.playTo(1);
        }
        running = true;
        ticksToRun = 1 + round % 3;
        while (running) {
            rig.refresh();
        }
        rig.refresh();
        const int32_t instrument = rig.sequencer.tracks()[0].instrument;
        EXPECT_EQ(rig.text(19, 4, 3), std::to_string(instrument)) << "round " << round;
    }
    quit = true;
    interrupt.join();
}

}  // namespace
}  // namespace fmdeck
