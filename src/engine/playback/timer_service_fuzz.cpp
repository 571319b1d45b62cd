// Random programs for the machine and the timer service: port writes to the
// PIT and the PIC, slot changes, installs and removals, and runs of frames in
// between. Whatever comes, the clock counts every frame it was asked for and
// nothing reads or writes outside its tables.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "engine/playback/timer_service.h"
#include "platform/pc/machine.h"
#include "testing/fuzz_seeds.h"
#include "testing/machine_rig.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A song's life: install, slot 0 at 120 calls a second, play, remove.
    const std::vector<uint8_t> song = {4, 0, 6, 120, 7, 0, 3, 255, 3, 255, 3, 255, 5, 0, 3, 255};
    fmdeck::write_fuzz_seed("song", song);
    // A divisor of 2 by hand, and a handler ending the interrupt late.
    const std::vector<uint8_t> fast_pit = {0, 0x34, 1, 2, 1, 0, 3, 40, 2, 0x20, 3, 40};
    fmdeck::write_fuzz_seed("fast-pit", fast_pit);
    return 0;
}

// Each operation is two bytes: what, and a value.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace fmdeck;
    DriverRig<SilentChip> rig;
    Machine& machine = rig.machine;
    TimerService& service = rig.timer;
    struct Counter {
        int calls = 0;
        void call() { ++calls; }
    } counter;
    const Routine routine = Routine::of<&Counter::call>(counter);
    std::vector<int16_t> out(2 * 256);
    int64_t frames_asked = 0;

    for (size_t i = 0; i + 1 < size; i += 2) {
        const uint8_t value = data[i + 1];
        const int slot = static_cast<int8_t>(value) % 6;  // -5 .. 5: some outside 0 to 3
        switch (data[i] % 10) {
            case 0:
                machine.bus.write(0x43, value);
                break;
            case 1:
                machine.bus.write(0x40, value);
                break;
            case 2:
                machine.bus.write(0x20, value);
                break;
            case 3:
                machine.clock.run(value + 1, out.data());
                frames_asked += value + 1;
                break;
            case 4:
                service.timer_install();
                break;
            case 5:
                service.timer_remove();
                break;
            case 6:
                service.timer_slot_set_rate(slot, value * 37u);
                break;
            case 7:
                service.timer_slot_set_callback(slot, routine);
                service.timer_slot_enable(slot);
                break;
            case 8:
                service.timer_slot_disable(slot);
                break;
            case 9:
                service.timer_set_divisor(static_cast<int8_t>(value) * 600);
                break;
        }
        fuzz_require(machine.clock.frames() == frames_asked);
        const int64_t until_irq = machine.pit.clocks_until_irq();
        fuzz_require(until_irq == Pit::never_fires || (until_irq >= 1 && until_irq <= 65536));
    }
    return 0;
}
