// Frames per second of the OPL3 emulator on a dense passage: 15 melodic
// channels with tremolo and vibrato and the five drums, ten seconds long;
// and of a chip that no note has reached, whose operators all stand still.
// One thread; items are frames.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/formats/oplstream.h"
#include "platform/opl3/opl3.h"

namespace fmdeck {
namespace {

void BM_Opl3DenseTenSeconds(benchmark::State& state) {
    OplStream stream;
    std::string error;
    if (!load_oplstream(std::string(FMDECK_SHARED_DIR) + "/opl3-reference/bench/dense-10s.opl",
                        stream, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    constexpr int block_frames = 1024;  // about 20 ms, an audio callback's worth
    std::vector<int16_t> out(2 * block_frames);
    for (auto _ : state) {
        Opl3 chip;
        OplStreamPlayer player(stream, chip);
        while (player.frames_left() > 0) {
            player.play(block_frames, out.data());
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * stream.frames);
}
BENCHMARK(BM_Opl3DenseTenSeconds)->Unit(benchmark::kMillisecond);

void BM_Opl3Silent(benchmark::State& state) {
    constexpr int block_frames = 1024;
    std::vector<int16_t> out(2 * block_frames);
    Opl3 chip;
    for (auto _ : state) {
        chip.generate(block_frames, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * block_frames);
}
BENCHMARK(BM_Opl3Silent);

}  // namespace
}  // namespace fmdeck
