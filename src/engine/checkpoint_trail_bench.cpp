// Seeks on the engine's checkpoints, in the demo song "Harbour Lights" (0)
// and in the dense song (1, twenty busy tracks: the slowest to run).
//   BM_SeekInATenMinuteSong  ten minutes of the song played by a render's
//                        player at 44100 Hz (the library's seek), then
//                        seeks to 60 points spread over them in a mixed
//                        order, back and forward to points already played;
//                        the time of one seek, and the longest (max_ms)
//   BM_SeekIntoUnplayedSong  the engine's seek from the song's start to
//                        60 seconds in, which runs the machine on silently
//                        (the live player's `}`); x_real_time is seconds of
//                        song per second
//   BM_CheckpointsAfterAnHour  an hour of the song with a chip that only
//                        keeps time (the checkpoints are the same): what the
//                        checkpoints then take (bytes) and how many there
//                        are
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <vector>

#include "engine/engine.h"
#include "engine/song/dense_song.h"
#include "engine/song/score.h"
#include "engine/song_player.h"
#include "testing/demo_score.h"
#include "testing/scratch_folder.h"

namespace fmdeck {
namespace {

std::vector<uint8_t> benchSong(int64_t which) {
    if (which == 1) {
        return denseSong();
    }
    ScoreResult score = demo_score();
    return score.ok ? score.song.bytes() : std::vector<uint8_t>{};
}

void BM_SeekInATenMinuteSong(benchmark::State& state) {
    constexpr double minutes = 10;
    SongPlayer player(44100);
    if (player.loadBytes(benchSong(state.range(0))) != LoadResult::loaded) {
        state.SkipWithError("the song does not load");
        return;
    }
    player.seekSeconds(minutes * 60);
    std::vector<double> points;
    for (int i = 0; i < 60; ++i) {
        points.push_back((i * 37 % 60) * 10.0 + 3.3);  // 3.3 to 593.3 s, mixed
    }
    double longest = 0;
    size_t next = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        player.seekSeconds(points[next]);
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        longest = std::max(longest, took.count());
        next = (next + 1) % points.size();
    }
    state.counters["max_ms"] = longest;
}
BENCHMARK(BM_SeekInATenMinuteSong)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SeekIntoUnplayedSong(benchmark::State& state) {
    const ScratchFile file(benchSong(state.range(0)));
    constexpr int64_t seconds = 60;
    for (auto _ : state) {
        state.PauseTiming();
        std::ostringstream console;
        auto engine = std::make_unique<Engine>(console);
        engine->control.loadAndStartSong(file.path());
        state.ResumeTiming();
        engine->checkpoints.seek(seconds * chip_frames_per_second);
    }
    state.counters["x_real_time"] = benchmark::Counter(
        static_cast<double>(state.iterations() * seconds), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SeekIntoUnplayedSong)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CheckpointsAfterAnHour(benchmark::State& state) {
    const ScratchFile file(benchSong(0));
    size_t bytes = 0;
    size_t count = 0;
    for (auto _ : state) {
        std::ostringstream console;
        auto engine = std::make_unique<Engine>(console);
        engine->chip.set_timing_only(true);
        engine->control.loadAndStartSong(file.path());
        engine->checkpoints.seek(int64_t{3600} * chip_frames_per_second);
        bytes = engine->checkpoints.bytes();
        count = engine->checkpoints.count();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["checkpoints"] = static_cast<double>(count);
    state.counters["bytes_each"] = static_cast<double>(sizeof(EngineCheckpoint));
}
BENCHMARK(BM_CheckpointsAfterAnHour)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace fmdeck
