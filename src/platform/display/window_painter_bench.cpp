#include <benchmark/benchmark.h>

#include "platform/display/window_painter.h"
#include "platform/pc/text_raster.h"
#include "testing/test_screen_rig.h"

namespace fmdeck {
namespace {

// The test screen in 50 rows, painted once into a window of the size given
// by the benchmark's arguments.
struct PaintedScreen : TestScreenRig {
    WindowPainter painter;
    std::vector<uint32_t> window;
    int width;

    explicit PaintedScreen(const benchmark::State& state)
        : width(static_cast<int>(state.range(0))) {
        const int height = static_cast<int>(state.range(1));
        window.resize(static_cast<size_t>(width) * height);
        painter.set_target(width, height);
        painter.paint(pc.vga, window.data(), width);
    }
    const std::vector<PixelRect>& paint() { return painter.paint(pc.vga, window.data(), width); }
};

void window_sizes(benchmark::internal::Benchmark* bench) {
    bench->Args({960, 720})->Args({1920, 1080});
}

// A frame of a still picture: the cells compared, nothing drawn.
void BM_WindowPaintUnchanged(benchmark::State& state) {
    PaintedScreen s(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.paint().size());
    }
}
BENCHMARK(BM_WindowPaintUnchanged)->Apply(window_sizes);

// A frame while a song plays: 24 meters of two columns, 8 rows high, all of
// them changing (384 cells), and the position line. Only the paint is timed.
void BM_WindowPaintMeters(benchmark::State& state) {
    PaintedScreen s(state);
    int frame = 0;
    size_t rects = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++frame;
        s.meters(frame);
        state.ResumeTiming();
        rects += s.paint().size();
    }
    state.counters["rects_per_frame"] =
        static_cast<double>(rects) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_WindowPaintMeters)->Apply(window_sizes);

// Every cell and the bars drawn: the first frame, after a resize or expose,
// or a change of the font or the palette.
void BM_WindowPaintFull(benchmark::State& state) {
    PaintedScreen s(state);
    for (auto _ : state) {
        s.painter.forget();
        benchmark::DoNotOptimize(s.paint().size());
    }
}
BENCHMARK(BM_WindowPaintFull)->Apply(window_sizes);

// What the texture path does on every frame before the GPU scales it.
void BM_WindowRasterWholeFrame(benchmark::State& state) {
    MachineLock lock;
    PortBus ports{lock};
    PcScreen pc{ports};
    std::vector<uint32_t> pixels;
    for (auto _ : state) {
        raster_text_screen(pc.vga, pixels);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_WindowRasterWholeFrame);

}  // namespace
}  // namespace fmdeck
