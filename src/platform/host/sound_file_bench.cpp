// The sound files' own cost: the frames of the demo song "Harbour Lights"
// (one pass, rendered once before the timing) written by SoundFileWriter in
// each format into an output in memory, in blocks of 4096 frames as a
// render hands them on. Items are frames; x_real_time is seconds of song
// written per second. Beside it the render itself costs about 0.3 s for the
// song's 40 s (BM_LibraryRender).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/host/sound_file.h"
#include "testing/demo_score.h"
#include "testing/memory_output.h"

namespace fmdeck {
namespace {

void BM_WriteSoundFile(benchmark::State& state) {
    SoundFileSettings settings;
    settings.format = static_cast<SoundFormat>(state.range(0));
    settings.encoding = static_cast<SampleEncoding>(state.range(1));
    settings.rate_hz = sound_format_default_rate(settings.format);
    settings.title = "Harbour Lights";
    const std::vector<int16_t> frames = demo_frames(settings.rate_hz);
    const auto count = static_cast<int64_t>(frames.size() / 2);
    size_t bytes = 0;
    for (auto _ : state) {
        MemoryOutput out;
        SoundFileWriter writer(out, settings, count);
        for (int64_t at = 0; at < count; at += 4096) {
            writer.write(frames.data() + 2 * at,
                         static_cast<int>(std::min<int64_t>(4096, count - at)));
        }
        writer.finish();
        bytes = out.bytes.size();
        benchmark::DoNotOptimize(out.bytes.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.SetLabel(std::string(sound_format_title(settings.format)) + ", " +
                   std::to_string(bytes / 1024) + " KiB");
    state.counters["x_real_time"] = benchmark::Counter(
        static_cast<double>(count) / settings.rate_hz * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WriteSoundFile)
    ->Args({static_cast<int>(SoundFormat::wav), static_cast<int>(SampleEncoding::pcm16)})
    ->Args({static_cast<int>(SoundFormat::wav), static_cast<int>(SampleEncoding::float32)})
    ->Args({static_cast<int>(SoundFormat::flac), static_cast<int>(SampleEncoding::pcm16)})
    ->Args({static_cast<int>(SoundFormat::flac), static_cast<int>(SampleEncoding::pcm24)})
    ->Args({static_cast<int>(SoundFormat::ogg), static_cast<int>(SampleEncoding::pcm16)})
    ->Args({static_cast<int>(SoundFormat::opus), static_cast<int>(SampleEncoding::pcm16)})
    ->Args({static_cast<int>(SoundFormat::mp3), static_cast<int>(SampleEncoding::pcm16)})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace fmdeck
