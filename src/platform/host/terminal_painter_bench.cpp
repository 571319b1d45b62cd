#include <benchmark/benchmark.h>

#include "platform/host/terminal_painter.h"
#include "platform/pc/pc_screen.h"
#include "platform/pc/text_raster.h"
#include "testing/screen_rig.h"
#include "ui/test_screen.h"

namespace fmdeck {
namespace {

struct Screen : ScreenRig {
    Screen() {
        video.shadowAlloc();
        video.screenInit();
        video.fontUploadBuiltin();
        drawTestScreen(video, ui);
        video.screenFlush();
    }
};

// A terminal frame when nothing changed (the common case while idle).
void BM_TerminalPaintUnchanged(benchmark::State& state) {
    Screen s;
    TerminalPainter painter(ColourDepth::true_colour);
    painter.paint(s.pc.vga);
    for (auto _ : state) {
        benchmark::DoNotOptimize(painter.paint(s.pc.vga));
    }
}
BENCHMARK(BM_TerminalPaintUnchanged);

// A terminal frame where a status line of 80 cells changed.
void BM_TerminalPaintOneRow(benchmark::State& state) {
    Screen s;
    TerminalPainter painter(ColourDepth::true_colour);
    painter.paint(s.pc.vga);
    int n = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        drawTestScreenStatus(s.video, s.ui, 0x148, ++n);
        s.video.screenFlush();
        bytes += painter.paint(s.pc.vga).size();
    }
    state.counters["bytes_per_frame"] = static_cast<double>(bytes) / state.iterations();
}
BENCHMARK(BM_TerminalPaintOneRow);

// Every cell sent: the first frame, or after a resize.
void BM_TerminalPaintFull(benchmark::State& state) {
    Screen s;
    TerminalPainter painter(ColourDepth::true_colour);
    painter.paint(s.pc.vga);
    size_t bytes = 0;
    for (auto _ : state) {
        painter.forget();
        bytes += painter.paint(s.pc.vga).size();
    }
    state.counters["bytes_per_frame"] = static_cast<double>(bytes) / state.iterations();
}
BENCHMARK(BM_TerminalPaintFull);

// The window's and the snapshot's 720x400 pixels.
void BM_RasterTextScreen(benchmark::State& state) {
    Screen s;
    std::vector<uint32_t> pixels;
    for (auto _ : state) {
        raster_text_screen(s.pc.vga, pixels);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_RasterTextScreen);

}  // namespace
}  // namespace fmdeck
