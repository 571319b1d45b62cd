#include <benchmark/benchmark.h>

#include "platform/pc/pc_screen.h"
#include "testing/screen_rig.h"
#include "ui/keys.h"
#include "ui/test_screen.h"
#include "ui/ui_primitives.h"

namespace fmdeck {
namespace {

struct Screen : ScreenRig {
    Screen() {
        video.shadowAlloc();
        video.screenInit();
        video.fontUploadBuiltin();
    }
};

// The copy of the whole ShadowScreen to the VGA that ends every pass.
void BM_ScreenFlush(benchmark::State& state) {
    Screen s;
    drawTestScreen(s.video, s.ui);
    for (auto _ : state) {
        s.video.screenFlush();
    }
    state.SetBytesProcessed(state.iterations() * 8000);
}
BENCHMARK(BM_ScreenFlush);

// A pass of a spinning loop with nothing to show and no key: the poll (no
// host, no sleep), a redraw of a full screen and the flush.
void BM_IdlePass(benchmark::State& state) {
    Screen s;
    s.pc.keyboard.set_idle_sleep(std::chrono::microseconds(0));
    KeyReader keys(s.pc.keyboard);
    for (auto _ : state) {
        benchmark::DoNotOptimize(keys.readKey());
        drawTestScreen(s.video, s.ui);
        s.video.screenFlush();
    }
}
BENCHMARK(BM_IdlePass);

}  // namespace
}  // namespace fmdeck
