#include <benchmark/benchmark.h>

#include "platform/host/terminal_picture.h"
#include "testing/test_screen_rig.h"

namespace fmdeck {
namespace {

// The test screen on a terminal of 120x54 cells of 10x20 pixels.
struct PictureScreen : TestScreenRig {
    TerminalPicture picture;
    TerminalGeometry geometry{120, 54, 10, 20};

    explicit PictureScreen(PictureProtocol protocol) : picture(protocol) {
        picture.paint(pc.vga, geometry, true);
    }
};

// A frame while a song plays: 24 meters of two columns, 8 rows high, all
// changing, and the position line; only the picture's paint is timed.
void BM_TerminalPictureMeters(benchmark::State& state, PictureProtocol protocol) {
    PictureScreen s(protocol);
    int frame = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++frame;
        s.meters(frame);
        state.ResumeTiming();
        bytes += s.picture.paint(s.pc.vga, s.geometry, true).size();
    }
    state.counters["bytes_per_frame"] =
        static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK_CAPTURE(BM_TerminalPictureMeters, sixel, PictureProtocol::sixel);
BENCHMARK_CAPTURE(BM_TerminalPictureMeters, kitty, PictureProtocol::kitty);

// The whole picture: the first frame, or after a resize.
void BM_TerminalPictureFull(benchmark::State& state, PictureProtocol protocol) {
    PictureScreen s(protocol);
    size_t bytes = 0;
    for (auto _ : state) {
        s.picture.forget();
        bytes += s.picture.paint(s.pc.vga, s.geometry, true).size();
    }
    state.counters["bytes_per_frame"] =
        static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK_CAPTURE(BM_TerminalPictureFull, sixel, PictureProtocol::sixel);
BENCHMARK_CAPTURE(BM_TerminalPictureFull, kitty, PictureProtocol::kitty);

}  // namespace
}  // namespace fmdeck
