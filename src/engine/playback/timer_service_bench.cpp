// Frames per second of the machine loop (the chip, the PIT, IRQ 0 into the
// timer service with one enabled slot, its end of interrupt) against the chip
// alone. The loop's cost should stay within a few percent of the chip's.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/playback/timer_service.h"
#include "platform/opl3/opl3.h"
#include "platform/pc/machine.h"
#include "testing/machine_rig.h"

namespace fmdeck {
namespace {

// The chip both loops run: switch it here to measure another. A chip that no
// note has reached stands still and costs next to nothing; this one computes
// every operator, as a chip does while a song plays.
struct BenchChip : Opl3 {
    BenchChip() { set_still_allowed(false); }
};

constexpr int block_frames = 1024;  // one device buffer

void BM_ChipAlone(benchmark::State& state) {
    BenchChip bench_chip;
    SoundChip& chip = bench_chip;
    std::vector<int16_t> out(2 * block_frames);
    for (auto _ : state) {
        chip.generate(block_frames, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * block_frames);
}
BENCHMARK(BM_ChipAlone);

void BM_MachineWithOneTimerSlot(benchmark::State& state) {
    struct Counter {
        int64_t calls = 0;
        void call() { ++calls; }
    } counter;
    DriverRig<BenchChip> rig;
    Machine& machine = rig.machine;
    TimerService& service = rig.timer;
    const Routine routine = Routine::of<&Counter::call>(counter);
    service.timer_install();
    service.timer_slot_set_callback(0, routine);
    service.timer_slot_set_rate(0, 1024);
    service.timer_slot_enable(0);
    std::vector<int16_t> out(2 * block_frames);
    for (auto _ : state) {
        machine.clock.run(block_frames, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * block_frames);
    if (counter.calls == 0) {
        state.SkipWithError("the slot never fired");
    }
}
BENCHMARK(BM_MachineWithOneTimerSlot);

}  // namespace
}  // namespace fmdeck
