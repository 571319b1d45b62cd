// The C library on the demo song "Harbour Lights".
//   BM_LibraryRender  one pass at 44100 Hz (through the resampler) and at
//                     the chip's 49716: fmdeck_open_memory, fmdeck_render_s16
//                     in blocks of 4096 frames to the end of the pass, the
//                     loading inside the timing
//   BM_LibrarySeekBack  at 44100 Hz, 30 seconds into the song: a seek back
//                     to 20 seconds and the next 4096 frames (the latest
//                     checkpoint before it restored and run forward)
//   BM_LibrarySeekReach  at 48000 Hz, the farthest seek there is: from the
//                     start to FMDECK_SEEK_REACH_SECONDS, on the demo song
//                     and on the dense song (engine/song/dense_song.h)
//   BM_LibrarySeekRefused  a seek to 1e9 seconds, refused: on an endless
//                     handle, and on one pass of a song whose pass lasts
//                     years (its length not measured, so not known to end
//                     first), the handle closed inside the timing
// Items are output frames; x_real_time is seconds of song per second.
#include <benchmark/benchmark.h>

#include <fmdeck/fmdeck.h>

#include <cstdint>
#include <vector>

#include "engine/song/dense_song.h"
#include "engine/song/score.h"
#include "engine/song/sop_builder.h"
#include "testing/demo_score.h"

namespace fmdeck {
namespace {

std::vector<uint8_t> demoSong() {
    ScoreResult score = demo_score();
    return score.ok ? score.song.bytes() : std::vector<uint8_t>{};
}

void setRates(benchmark::State& state, int64_t frames, int rate) {
    state.SetItemsProcessed(frames);
    state.counters["x_real_time"] =
        benchmark::Counter(static_cast<double>(frames) / rate, benchmark::Counter::kIsRate);
}

void BM_LibraryRender(benchmark::State& state) {
    const std::vector<uint8_t> bytes = demoSong();
    const int rate = static_cast<int>(state.range(0));
    std::vector<int16_t> block(2 * 4096);
    int64_t frames = 0;
    for (auto _ : state) {
        fmdeck_song* song = fmdeck_open_memory(bytes.data(), bytes.size(), rate, nullptr);
        if (song == nullptr) {
            state.SkipWithError("the demo song does not open");
            return;
        }
        fmdeck_set_passes(song, 1);
        size_t got = 0;
        while ((got = fmdeck_render_s16(song, block.data(), 4096)) > 0) {
            frames += static_cast<int64_t>(got);
        }
        fmdeck_close(song);
    }
    setRates(state, frames, rate);
}
BENCHMARK(BM_LibraryRender)->Arg(44100)->Arg(49716)->Unit(benchmark::kMillisecond);

void BM_LibrarySeekBack(benchmark::State& state) {
    const std::vector<uint8_t> bytes = demoSong();
    fmdeck_song* song = fmdeck_open_memory(bytes.data(), bytes.size(), 44100, nullptr);
    if (song == nullptr) {
        state.SkipWithError("the demo song does not open");
        return;
    }
    std::vector<int16_t> block(2 * 4096);
    for (auto _ : state) {
        state.PauseTiming();
        fmdeck_seek_seconds(song, 30);
        state.ResumeTiming();
        fmdeck_seek_seconds(song, 20);
        benchmark::DoNotOptimize(fmdeck_render_s16(song, block.data(), 4096));
    }
    fmdeck_close(song);
}
BENCHMARK(BM_LibrarySeekBack)->Unit(benchmark::kMillisecond);

void BM_LibrarySeekReach(benchmark::State& state) {
    const std::vector<uint8_t> bytes = state.range(0) == 0 ? demoSong() : denseSong();
    for (auto _ : state) {
        fmdeck_song* song = fmdeck_open_memory(bytes.data(), bytes.size(), 48000, nullptr);
        if (song == nullptr || fmdeck_seek_seconds(song, FMDECK_SEEK_REACH_SECONDS) != FMDECK_OK) {
            state.SkipWithError("the seek fails");
            return;
        }
        fmdeck_close(song);
    }
    state.SetLabel(state.range(0) == 0 ? "demo song" : "dense song");
    setRates(state, state.iterations() * int64_t{FMDECK_SEEK_REACH_SECONDS} * 48000, 48000);
}
BENCHMARK(BM_LibrarySeekReach)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A pass of 65535 x 65535 ticks at two ticks a second: 68 years.
std::vector<uint8_t> yearsLongSong() {
    std::vector<SopEvent> events(65535, SopEvent::volume(65535, 100));
    return SopBuilder().ticksPerBeat(1).addTrack(SopTrack(events)).bytes();
}

void BM_LibrarySeekRefused(benchmark::State& state) {
    const std::vector<uint8_t> bytes = state.range(0) == 0 ? demoSong() : yearsLongSong();
    for (auto _ : state) {
        state.PauseTiming();
        fmdeck_song* song = fmdeck_open_memory(bytes.data(), bytes.size(), 48000, nullptr);
        fmdeck_set_passes(song, static_cast<int>(state.range(0)));
        state.ResumeTiming();
        if (fmdeck_seek_seconds(song, 1e9) != FMDECK_ERROR_REACH) {
            state.SkipWithError("the seek is not refused");
            return;
        }
        fmdeck_close(song);
    }
    state.SetLabel(state.range(0) == 0 ? "endless" : "one pass of years");
}
BENCHMARK(BM_LibrarySeekRefused)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace fmdeck
