// The live resampler on a second of the chip's sound (a chord of three tones,
// so that no window is silent), to the usual output rates and to one that
// takes the interpolated table. Items are input frames; x_real_time is
// seconds of sound per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "platform/pc/sound_chip.h"
#include "web/live_resampler.h"

namespace fmdeck {
namespace {

void BM_LiveResampler(benchmark::State& state) {
    constexpr int block = 256;
    std::vector<int16_t> second(2 * chip_frames_per_second);
    for (int i = 0; i < chip_frames_per_second; ++i) {
        double sum = 0;
        for (const double hz : {220.0, 277.2, 329.6}) {
            sum += std::sin(2 * std::numbers::pi * hz * i / chip_frames_per_second);
        }
        second[2 * i] = second[2 * i + 1] = static_cast<int16_t>(9000 * sum);
    }
    LiveResampler resampler(chip_frames_per_second, static_cast<int>(state.range(0)));
    std::vector<float> out;
    out.reserve(2 * 200000);
    for (auto _ : state) {
        out.clear();
        for (int i = 0; i + block <= chip_frames_per_second; i += block) {
            resampler.process(&second[2 * i], block, out);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * chip_frames_per_second);
    state.counters["x_real_time"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LiveResampler)->Arg(44100)->Arg(48000)->Arg(96000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace fmdeck
