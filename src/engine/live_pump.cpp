#include "engine/live_pump.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace fmdeck {

LivePump::LivePump(Convert convert, size_t mostFrames)
    : convert_(std::move(convert)), block_(2 * blockFrames) {
    converted_.reserve(4 * mostFrames);
}

void LivePump::pull(Machine& machine, int16_t* frames, size_t count) {
    if (!convert_) {
        machine.clock.run(static_cast<int>(count), frames);
        return;
    }
    const size_t wanted = 2 * count;
    try {
        while (converted_.size() < wanted) {
            machine.clock.run(blockFrames, block_.data());
            convert_(block_.data(), blockFrames, converted_);
        }
    } catch (const std::exception&) {
        std::fill(frames, frames + wanted, int16_t{0});
        converted_.clear();
        return;
    }
    std::copy_n(converted_.begin(), wanted, frames);
    converted_.erase(converted_.begin(), converted_.begin() + static_cast<std::ptrdiff_t>(wanted));
}

void LivePump::runSilent(Machine& machine, int64_t chipFrames) {
    while (chipFrames > 0) {
        const int block = static_cast<int>(std::min<int64_t>(chipFrames, blockFrames));
        machine.clock.run(block, block_.data());
        chipFrames -= block;
    }
}

}  // namespace fmdeck
