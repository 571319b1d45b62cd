#include <benchmark/benchmark.h>

#include "platform/host/terminal_painter.h"
#include "platform/pc/text_raster.h"
#include "testing/test_screen_rig.h"

namespace fmdeck {
namespace {

// A terminal frame when nothing changed (the common case while idle).
void BM_TerminalPaintUnchanged(benchmark::State& state) {
    TestScreenRig s;
    TerminalPainter painter(ColourDepth::direct, CharacterSet::utf8(AmbiguousWidth::narrow));
    painter.paint(s.pc.vga);
    for (auto _ : state) {
        benchmark::DoNotOptimize(painter.paint(s.pc.vga));
    }
}
BENCHMARK(BM_TerminalPaintUnchanged);

// A terminal frame where a status line of 80 cells changed.
void BM_TerminalPaintOneRow(benchmark::State& state) {
    TestScreenRig s;
    TerminalPainter painter(ColourDepth::direct, CharacterSet::utf8(AmbiguousWidth::narrow));
    painter.paint(s.pc.vga);
    int n = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        s.status(++n);
        bytes += painter.paint(s.pc.vga).size();
    }
    state.counters["bytes_per_frame"] =
        static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TerminalPaintOneRow);

// Every cell sent: the first frame, or after a resize.
void BM_TerminalPaintFull(benchmark::State& state) {
    TestScreenRig s;
    TerminalPainter painter(ColourDepth::direct, CharacterSet::utf8(AmbiguousWidth::narrow));
    painter.paint(s.pc.vga);
    size_t bytes = 0;
    for (auto _ : state) {
        painter.forget();
        bytes += painter.paint(s.pc.vga).size();
    }
    state.counters["bytes_per_frame"] =
        static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TerminalPaintFull);

// The window's and the snapshot's 720x400 pixels.
void BM_RasterTextScreen(benchmark::State& state) {
    TestScreenRig s;
    std::vector<uint32_t> pixels;
    for (auto _ : state) {
        raster_text_screen(s.pc.vga, pixels);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_RasterTextScreen);

}  // namespace
}  // namespace fmdeck
