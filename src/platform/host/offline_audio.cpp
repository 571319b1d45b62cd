/*
 * Cuts a request into blocks that fit one reused buffer; the sink gets each block before the next
 * overwrites it.
 */
#include "platform/host/offline_audio.h"

#include <algorithm>

#include "platform/pc/machine.h"

namespace fmdeck {

OfflineAudio::OfflineAudio(Machine& machine, FrameSink& sink) : machine_(machine), sink_(sink) {}

void OfflineAudio::run(int64_t frames) {
    while (frames > 0) {
        // 2500 frames go as 1024, 1024 and 452.
        const int block = static_cast<int>(std::min<int64_t>(frames, block_frames));
        machine_.clock.run(block, block_.data());
        sink_.write(block_.data(), block);
        frames -= block;
    }
}

}  // namespace fmdeck
