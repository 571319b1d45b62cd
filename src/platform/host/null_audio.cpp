#include "platform/host/null_audio.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "platform/pc/sound_chip.h"

namespace fmdeck {

using std::chrono::steady_clock;

namespace {

// Wakes this often, as a device with a buffer of about this length would.
constexpr auto pace_period = std::chrono::milliseconds(10);
constexpr int block_frames = chip_frames_per_second / 50;  // 20 ms
// After a longer stall (the host suspended, a debugger) the lost time is
// dropped rather than caught up in a burst of interrupts.
constexpr int64_t max_catch_up_frames = chip_frames_per_second / 4;

}  // namespace

NullAudio::NullAudio(FramePull pull, std::string reason)
    : pull_(std::move(pull)),
      description_(std::move(reason)),
      discarded_(2 * block_frames),
      thread_(&NullAudio::keep_pace, this) {}

NullAudio::~NullAudio() {
    {
        std::lock_guard guard(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void NullAudio::keep_pace() {
    const auto start = steady_clock::now();
    int64_t frames_done = 0;
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        lock.unlock();
        const auto elapsed_us =
            std::chrono::duration_cast<std::chrono::microseconds>(steady_clock::now() - start);
        const int64_t frames_due = elapsed_us.count() * chip_frames_per_second / 1'000'000;
        frames_done = std::max(frames_done, frames_due - max_catch_up_frames);
        while (frames_done < frames_due) {
            const int block =
                static_cast<int>(std::min<int64_t>(frames_due - frames_done, block_frames));
            pull_(discarded_.data(), block);
            frames_done += block;
        }
        lock.lock();
        wake_.wait_for(lock, pace_period, [this] { return stopping_; });
    }
}

}  // namespace fmdeck
