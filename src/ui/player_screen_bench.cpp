#include <benchmark/benchmark.h>

#include "testing/player_rig.h"
#include "ui/player_screen.h"

namespace fmdeck {
namespace {

// A player screen over a song whose 20 tracks all sound, each with a pitch
// bend and an instrument event at tick 0.
struct Player : PlayerRig {
    Player() {
        video.shadowAlloc();
        video.screenInit();
        song.ticksPerBeat = 24;
        song.beatsPerMeasure = 4;
        song.length = 960;
        for (size_t track = 0; track < trackCount; ++track) {
            song.instrumentLists[track].append(0, static_cast<uint8_t>(track));
            song.volumeLists[track].append(0, 120);
            song.noteLists[track].append(0, static_cast<uint8_t>(40 + track), 0);
            song.pitchLists[track].append(0, -12);
        }
        screen.drawPlayerFrame(playerFrameX, playerFrameY);
        playFirstTick();
    }
    // Rewinds and plays the start delay and tick 0: every instrument flag set.
    void playFirstTick() {
        sequencer.rewindSong();
        for (int i = 0; i < 11; ++i) {
            sequencer.sequencerTick();
        }
    }
};

// One pass of the main loop's refresh while a song plays: title, 20 rows,
// status line, progress bar and the flush. Usually no instrument flag is set;
// with instrumentFlags every pass finds all 20 set and draws the instrument
// column of every row too.
void BM_RefreshPlayerScreen(benchmark::State& state) {
    Player p;
    p.settings.meterByPan = static_cast<int32_t>(state.range(0));
    const bool everyFlag = state.range(1) != 0;
    for (auto _ : state) {
        if (everyFlag) {
            state.PauseTiming();
            p.playFirstTick();
            state.ResumeTiming();
        }
        p.screen.refreshPlayerScreen(playerFrameX, playerFrameY);
    }
}
BENCHMARK(BM_RefreshPlayerScreen)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"meterByPan", "instrumentFlags"});

// The frame drawn at a song's start.
void BM_DrawPlayerFrame(benchmark::State& state) {
    Player p;
    for (auto _ : state) {
        p.screen.drawPlayerFrame(playerFrameX, playerFrameY);
    }
}
BENCHMARK(BM_DrawPlayerFrame);

}  // namespace
}  // namespace fmdeck
