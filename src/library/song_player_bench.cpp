// A render through the library against a Deck's own loop: the demo song
// "Harbour Lights", one pass, at 44100 Hz (through the resampler) and at the
// chip's 49716.
//   BM_ProgramRender  a Deck, the song started, renderPlayingSong into a
//                     sink that resamples as renders do (the tools' way;
//                     the program's and the web page's renders go through
//                     the library's player)
//   BM_LibraryRender  fmdeck_open_memory, fmdeck_render_s16 in blocks of
//                     4096 frames to the end of the pass
//   BM_LibrarySeekBack  at 44100 Hz, 30 seconds into the song: a seek back
//                     to 20 seconds and the next 4096 frames (the song
//                     started again and run forward)
// Loading is inside the timing in both. Items are output frames;
// x_real_time is seconds of song per second.
#include <benchmark/benchmark.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmdeck/fmdeck.h>

#include "engine/song/score.h"
#include "platform/formats/render_resampler.h"
#include "shell/deck.h"
#include "shell/song_render.h"
#include "testing/demo_score.h"
#include "testing/scratch_folder.h"

namespace fmdeck {
namespace {

std::vector<uint8_t> demoSong() {
    ScoreResult score = demo_score();
    return score.ok ? score.song.bytes() : std::vector<uint8_t>{};
}

// What a render does with the frames, without the file.
class ResamplingSink : public FrameSink {
public:
    explicit ResamplingSink(int rate) {
        if (rate != chip_frames_per_second) {
            resampler_.emplace(chip_frames_per_second, rate);
        }
    }
    void write(const int16_t* frames, int count) override {
        if (!resampler_) {
            out += count;
            return;
        }
        buffer_.clear();
        resampler_->process(frames, static_cast<size_t>(count), buffer_);
        out += static_cast<int64_t>(buffer_.size() / 2);
    }
    void finish() {
        if (resampler_) {
            buffer_.clear();
            resampler_->flush(buffer_);
            out += static_cast<int64_t>(buffer_.size() / 2);
        }
    }
    int64_t out = 0;

private:
    std::optional<RenderResampler> resampler_;
    std::vector<int16_t> buffer_;
};

void setRates(benchmark::State& state, int64_t frames, int rate) {
    state.SetItemsProcessed(frames);
    state.counters["x_real_time"] =
        benchmark::Counter(static_cast<double>(frames) / rate, benchmark::Counter::kIsRate);
}

void BM_ProgramRender(benchmark::State& state) {
    const std::vector<uint8_t> bytes = demoSong();
    const ScratchFile file(bytes);
    const int rate = static_cast<int>(state.range(0));
    int64_t frames = 0;
    for (auto _ : state) {
        std::ostringstream console;
        auto deck = std::make_unique<Deck>(console);
        deck->control.loadAndStartSong(file.path());
        ResamplingSink sink(rate);
        renderPlayingSong(*deck, {1, std::nullopt}, sink);
        sink.finish();
        frames += sink.out;
    }
    setRates(state, frames, rate);
}
BENCHMARK(BM_ProgramRender)->Arg(44100)->Arg(49716)->Unit(benchmark::kMillisecond);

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
