#include "platform/pc/machine_clock.h"

#include <algorithm>
#include <mutex>

namespace fmdeck {

void MachineClock::run(int frames, int16_t* out) {
    while (frames > 0) {
        std::lock_guard guard(lock_);
        // Up to and including the frame in which the count runs out (rounded
        // up without overflow: a stopped PIT never runs out).
        const int64_t clocks_to_irq = pit_.clocks_until_irq();
        const int64_t frames_to_irq = clocks_to_irq / pit_clocks_per_frame +
                                      (clocks_to_irq % pit_clocks_per_frame != 0 ? 1 : 0);
        const int block = static_cast<int>(std::min<int64_t>(frames, frames_to_irq));
        chip_.generate(block, out);
        out += 2 * static_cast<long>(block);
        frames -= block;
        frames_ = frames_ + block;
        if (pit_.advance(int64_t{block} * pit_clocks_per_frame) > 0) {
            pic_.request_irq0();
        }
        if (pic_.acknowledge_irq0()) {
            cpu_.interrupt(timer_vector);
        }
    }
}

}  // namespace fmdeck
