// The C library on the demo song "Harbour Lights".
//   BM_LibraryRender  one pass at 44100 Hz (through the resampler) and at
//                     the chip's 49716: fmdeck_open_memory, fmdeck_render_s16
//                     in blocks of 4096 frames to the end of the pass, the
//                     loading inside the timing
//   BM_LibrarySeekBack  at 44100 Hz, 30 seconds into the song: a seek back
//                     to 20 seconds and the next 4096 frames (the latest
//                     checkpoint before it restored and run forward)
// Items are output frames; x_real_time is seconds of song per second.
#include <benchmark/benchmark.h>

#include <fmdeck/fmdeck.h>

#include <cstdint>
#include <vector>

#include "engine/song/score.h"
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

}  // namespace
}  // namespace fmdeck
