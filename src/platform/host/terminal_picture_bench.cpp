#include <benchmark/benchmark.h>

#include "platform/host/terminal_picture.h"
#include "platform/pc/pc_screen.h"
#include "ui/test_screen.h"

namespace fmdeck {
namespace {

// The test screen on a terminal of 120x54 cells of 10x20 pixels.
struct PictureScreen {
    MachineLock lock;
    PortBus ports{lock};
    PcScreen pc{ports};
    TextVideo video{ports, pc.memory, pc.bios_video};
    UiPrimitives ui{video};
    TerminalPicture picture;
    TerminalGeometry geometry{120, 54, 10, 20};

    explicit PictureScreen(PictureProtocol protocol) : picture(protocol) {
        video.shadowAlloc();
        video.screenInit();
        video.fontUploadBuiltin();
        drawTestScreen(video, ui);
        video.screenFlush();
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
        for (int meter = 0; meter < 24; ++meter) {
            s.video.setColor(0, (frame + meter) % 2 == 0 ? 10 : 8);
            for (int row = 40; row < 48; ++row) {
                s.video.fillRow(2 + meter * 3, row, 2, (frame + meter) % 2 == 0 ? 0xDB : 0xFA);
            }
        }
        drawTestScreenStatus(s.video, s.ui, 0x148, frame);
        s.video.screenFlush();
        state.ResumeTiming();
        bytes += s.picture.paint(s.pc.vga, s.geometry, true).size();
    }
    state.counters["bytes_per_frame"] = static_cast<double>(bytes) / state.iterations();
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
    state.counters["bytes_per_frame"] = static_cast<double>(bytes) / state.iterations();
}
BENCHMARK_CAPTURE(BM_TerminalPictureFull, sixel, PictureProtocol::sixel);
BENCHMARK_CAPTURE(BM_TerminalPictureFull, kitty, PictureProtocol::kitty);

}  // namespace
}  // namespace fmdeck
