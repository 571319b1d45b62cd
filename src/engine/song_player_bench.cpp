// Rendering the dense song (engine/song/dense_song.h): 20 tracks in rhythm mode,
// a note every two ticks on each.
//   BM_DenseSongChipAlone the emulated chip alone, given the register writes
//                         of 20 seconds of the song at their frames
//   BM_DemoSongChipAlone  the same for the bundled demo song "Harbour
//                         Lights" (five voices of 20), with the operators that
//                         stand still passed over (1) and all computed (0)
//   BM_DenseSongChipAndResampler  the chip alone as above, its frames
//                         resampled for a render at 44100 and 48000 Hz: its
//                         time over BM_DenseSongChipAlone's is what
//                         resampling adds to a render
//   BM_RenderDenseSong    the same 20 seconds rendered by the player (the
//                         machine, timer, sequencer, driver and chip) at
//                         the chip's rate, the frames dropped; its rate over
//                         the chip's alone is what the render costs
//   BM_SongPlayerRender   one pass of the demo song pulled from the player
//                         at 44100 Hz (through the resampler) and at the
//                         chip's 49716, the loading inside the timing
//   BM_MeasureDemoSong    how long a render of 100 passes of the demo song
//                         lasts, found by a player whose chip only keeps
//                         time (what a render by passes does before it
//                         starts)
// Items are chip frames; x_real_time is seconds of song per second.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/song/dense_song.h"
#include "engine/song/score.h"
#include "engine/song/sop_builder.h"
#include "engine/song_player.h"
#include "platform/formats/oplstream.h"
#include "platform/formats/render_resampler.h"
#include "platform/opl3/opl3.h"
#include "platform/pc/sound_chip.h"
#include "testing/demo_score.h"

namespace fmdeck {
namespace {

constexpr int blockFrames = 1024;
constexpr int64_t benchFrames = 20 * chip_frames_per_second;

void setRealTime(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * benchFrames);
    state.counters["x_real_time"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * benchFrames / chip_frames_per_second,
        benchmark::Counter::kIsRate);
}

// Notes the writes that reach the chip at the frame they land before.
struct WriteLog : OplWriteObserver {
    explicit WriteLog(const MachineClock& frames) : clock(frames) {}
    void on_register_write(int bank, uint8_t reg, uint8_t value) override {
        stream.writes.push_back(
            {static_cast<uint32_t>(clock.frames()), static_cast<uint8_t>(bank), reg, value});
    }
    const MachineClock& clock;
    OplStream stream;
};

// Pulls the player's frames to the end of its render, dropping them; the
// frames it gave.
int64_t renderToTheEnd(SongPlayer& player) {
    std::vector<int16_t> block(2 * 4096);
    int64_t frames = 0;
    while (const size_t got = player.render(block.data(), 4096)) {
        frames += static_cast<int64_t>(got);
    }
    return frames;
}

// The register writes of the first 20 seconds of a song, at their frames.
OplStream songWrites(const std::vector<uint8_t>& bytes) {
    SongPlayer player(chip_frames_per_second);
    Engine& engine = player.engine();
    WriteLog log(engine.machine.clock);
    engine.chip.set_write_observer(&log);
    player.loadBytes(bytes);
    player.setLengthFrames(benchFrames);
    renderToTheEnd(player);
    engine.chip.set_write_observer(nullptr);
    log.stream.frames = static_cast<uint32_t>(benchFrames);
    return log.stream;
}

void playOnChip(benchmark::State& state, const OplStream& stream, bool stillAllowed) {
    std::vector<int16_t> out(2 * blockFrames);
    for (auto _ : state) {
        Opl3 chip;
        chip.set_still_allowed(stillAllowed);
        OplStreamPlayer player(stream, chip);
        while (player.frames_left() > 0) {
            player.play(blockFrames, out.data());
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    setRealTime(state);
    state.counters["writes_per_second"] =
        static_cast<double>(stream.writes.size()) /
        (static_cast<double>(benchFrames) / chip_frames_per_second);
}

void BM_DenseSongChipAlone(benchmark::State& state) {
    playOnChip(state, songWrites(denseSong()), true);
}
BENCHMARK(BM_DenseSongChipAlone)->Unit(benchmark::kMillisecond);

void BM_DenseSongChipAndResampler(benchmark::State& state) {
    const OplStream stream = songWrites(denseSong());
    const int rate = static_cast<int>(state.range(0));
    std::vector<int16_t> out(2 * blockFrames);
    std::vector<int16_t> resampled;
    resampled.reserve(4 * blockFrames);
    for (auto _ : state) {
        Opl3 chip;
        OplStreamPlayer player(stream, chip);
        RenderResampler resampler(chip_frames_per_second, rate);
        while (player.frames_left() > 0) {
            const int frames = player.play(blockFrames, out.data());
            resampled.clear();
            resampler.process(out.data(), static_cast<size_t>(frames), resampled);
        }
        resampled.clear();
        resampler.flush(resampled);
        benchmark::DoNotOptimize(resampled.data());
        benchmark::ClobberMemory();
    }
    setRealTime(state);
}
BENCHMARK(BM_DenseSongChipAndResampler)->Arg(44100)->Arg(48000)->Unit(benchmark::kMillisecond);

void BM_DemoSongChipAlone(benchmark::State& state) {
    ScoreResult score = demo_score();
    if (!score.ok) {
        state.SkipWithError(("the demo score: " + score.error).c_str());
        return;
    }
    playOnChip(state, songWrites(score.song.bytes()), state.range(0) != 0);
}
BENCHMARK(BM_DemoSongChipAlone)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_RenderDenseSong(benchmark::State& state) {
    const std::vector<uint8_t> bytes = denseSong();
    for (auto _ : state) {
        // Loading is not rendering: the chip alone starts with its writes
        // in memory too.
        state.PauseTiming();
        auto player = std::make_unique<SongPlayer>(chip_frames_per_second);
        if (player->loadBytes(bytes) != LoadResult::loaded) {
            state.SkipWithError("the dense song did not load");
            return;
        }
        player->setLengthFrames(benchFrames);
        state.ResumeTiming();
        benchmark::DoNotOptimize(renderToTheEnd(*player));
        state.PauseTiming();
        player.reset();
        state.ResumeTiming();
    }
    setRealTime(state);
}
BENCHMARK(BM_RenderDenseSong)->Unit(benchmark::kMillisecond);

void BM_SongPlayerRender(benchmark::State& state) {
    ScoreResult score = demo_score();
    if (!score.ok) {
        state.SkipWithError(("the demo score: " + score.error).c_str());
        return;
    }
    const std::vector<uint8_t> bytes = score.song.bytes();
    const int rate = static_cast<int>(state.range(0));
    int64_t frames = 0;
    for (auto _ : state) {
        SongPlayer player(rate);
        player.loadBytes(bytes);
        player.setPasses(1);
        frames += renderToTheEnd(player);
    }
    state.SetItemsProcessed(frames);
    state.counters["x_real_time"] =
        benchmark::Counter(static_cast<double>(frames) / rate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SongPlayerRender)->Arg(44100)->Arg(49716)->Unit(benchmark::kMillisecond);

void BM_MeasureDemoSong(benchmark::State& state) {
    ScoreResult score = demo_score();
    if (!score.ok) {
        state.SkipWithError(("the demo score: " + score.error).c_str());
        return;
    }
    const std::vector<uint8_t> bytes = score.song.bytes();
    int64_t frames = 0;
    for (auto _ : state) {
        SongPlayer player(chip_frames_per_second);
        player.loadBytes(bytes);
        frames = player.passesChipFrames(100).value_or(0);
    }
    state.SetItemsProcessed(state.iterations() * frames);
    state.counters["x_real_time"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(frames) /
                               chip_frames_per_second,
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MeasureDemoSong)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace fmdeck
