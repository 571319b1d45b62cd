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
//   BM_RenderDenseSong    the same 20 seconds rendered by the whole program
//                         (song start, machine, timer, sequencer, driver,
//                         chip) into a sink that drops the frames; its rate
//                         over the chip's alone is what the render costs
//   BM_RenderAnHourToWav  fmdeck --render of an hour of it into a WAV file
//                         at 44100 Hz with a fade, in a child process: its
//                         peak memory
//   BM_MeasureDemoSong    how a render of 100 passes of the demo song ends,
//                         found by a deck whose chip only keeps time (what a
//                         render by passes does before it starts)
// Items are chip frames; x_real_time is seconds of song per second.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/song/dense_song.h"
#include "engine/song/score.h"
#include "engine/song/sop_builder.h"
#include "platform/formats/oplstream.h"
#include "platform/formats/render_resampler.h"
#include "platform/host/offline_audio.h"
#include "platform/opl3/opl3.h"
#include "platform/pc/sound_chip.h"
#include "shell/command_line.h"
#include "shell/deck.h"
#include "shell/song_render.h"
#include "testing/demo_score.h"
#include "testing/frame_recorder.h"
#include "testing/scratch_folder.h"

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
    explicit WriteLog(const MachineClock& clock) : clock(clock) {}
    void on_register_write(int bank, uint8_t reg, uint8_t value) override {
        stream.writes.push_back(
            {static_cast<uint32_t>(clock.frames()), static_cast<uint8_t>(bank), reg, value});
    }
    const MachineClock& clock;
    OplStream stream;
};

// The register writes of the first 20 seconds of a song, at their frames.
OplStream songWrites(const std::vector<uint8_t>& bytes) {
    const ScratchFile file(bytes);
    std::ostringstream console;
    Deck deck(console);
    WriteLog log(deck.machine.clock);
    deck.chip.set_write_observer(&log);
    deck.control.loadAndStartSong(file.path());
    FrameRecorder sink(FrameRecorder::Keep::count_only);
    OfflineAudio(deck.machine, sink).run(benchFrames);
    deck.chip.set_write_observer(nullptr);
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
    const ScratchFile file(denseSong());
    for (auto _ : state) {
        // Loading is not rendering: the chip alone starts with its writes
        // in memory too.
        state.PauseTiming();
        std::ostringstream console;
        auto deck = std::make_unique<Deck>(console);
        deck->control.loadAndStartSong(file.path());
        if (deck->sequencer.playback().songPlaying != 1) {
            state.SkipWithError("the dense song did not load");
            return;
        }
        state.ResumeTiming();
        FrameRecorder sink(FrameRecorder::Keep::count_only);
        OfflineAudio(deck->machine, sink).run(benchFrames);
        benchmark::DoNotOptimize(sink.frames);
        state.PauseTiming();
        deck.reset();
        state.ResumeTiming();
    }
    setRealTime(state);
}
BENCHMARK(BM_RenderDenseSong)->Unit(benchmark::kMillisecond);

void BM_RenderAnHourToWav(benchmark::State& state) {
    const ScratchFile song(denseSong());
    const std::string wav = (std::filesystem::temp_directory_path() /
                             ("fmdeck-bench-hour-" + std::to_string(getpid()) + ".wav"))
                                .string();
    for (auto _ : state) {
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        const pid_t child = fork();
        if (child == 0) {
            const char* argv[] = {"fmdeck", "--render", wav.c_str(), "--seconds",
                                  "3600",   "--fade",   "10",        song.path().c_str()};
            std::ostringstream out;
            std::ostringstream err;
            _exit(runFmdeck(8, argv, out, err, false));
        }
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        std::filesystem::remove(wav);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the render failed");
            return;
        }
        state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024;
        state.counters["before_fork_MB"] = static_cast<double>(before.ru_maxrss) / 1024;
    }
}
BENCHMARK(BM_RenderAnHourToWav)->Iterations(1)->Unit(benchmark::kSecond);

void BM_MeasureDemoSong(benchmark::State& state) {
    ScoreResult score = demo_score();
    if (!score.ok) {
        state.SkipWithError(("the demo score: " + score.error).c_str());
        return;
    }
    const ScratchFile file(score.song.bytes());
    int64_t frames = 0;
    for (auto _ : state) {
        const RenderOutcome outcome =
            measureRender([&file](Deck& deck) { deck.control.loadAndStartSong(file.path()); },
                          {100, std::nullopt});
        frames = outcome.frames;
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
