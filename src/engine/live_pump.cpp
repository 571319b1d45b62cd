/*
 * Hands an output its frames by running the machine in blocks inside pull(), directly into the
 * caller's buffer or through a conversion whose surplus waits in converted_. One mutex covers the
 * flow state, the gain and the running of the machine, so a hold or a silent run cannot cut into a
 * pull. hold() only asks for the fade out; the pulls carry it through and wake the waiting caller
 * when the gain reaches zero. play() turns the gain round again.
 */
#include "engine/live_pump.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace fmdeck {

// The fade has at least one frame, because fade() divides by this count; at 44100 Hz it is 44100 *
// 5 / 1000 = 220 frames.
LivePump::LivePump(Convert convert, size_t mostFrames, int outputRateHz)
    : convert_(std::move(convert)),
      block_(2 * blockFrames),
      fadeFrames_(std::max(1, outputRateHz * fadeMilliseconds / 1000)),
      level_(fadeFrames_) {
    converted_.reserve(4 * mostFrames);
}

void LivePump::runBlock(Engine& engine, int16_t* out, int frames) {
    engine.checkpoints.note();
    engine.machine.clock.run(frames, out);
}

void LivePump::pull(Engine& engine, int16_t* frames, size_t count) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const size_t wanted = 2 * count;
    if (flow_ == Flow::held) {
        std::fill(frames, frames + wanted, int16_t{0});
        return;
    }
    if (!convert_) {
        for (size_t done = 0; done < count;) {
            const auto step = static_cast<int>(std::min<size_t>(count - done, blockFrames));
            runBlock(engine, frames + 2 * done, step);
            done += static_cast<size_t>(step);
        }
        fade(frames, count);
        return;
    }
    try {
        // Both sides count samples, two to a frame. Whole blocks are run, so up to a block's worth
        // of converted frames stays behind for the next pull.
        while (converted_.size() < wanted) {
            runBlock(engine, block_.data(), blockFrames);
            convert_(block_.data(), blockFrames, converted_);
        }
    } catch (const std::exception&) {
        // The conversion may have appended a part before it threw, so all that waits is dropped.
        // The gain does not move in such a pull.
        std::fill(frames, frames + wanted, int16_t{0});
        converted_.clear();
        return;
    }
    std::copy_n(converted_.begin(), wanted, frames);
    converted_.erase(converted_.begin(), converted_.begin() + static_cast<std::ptrdiff_t>(wanted));
    fade(frames, count);
}

// The gain moves by one step a frame towards its end while a fade runs; the
// fade out ends in the hold, and what follows it in this pull is silence.
void LivePump::fade(int16_t* frames, size_t count) {
    if (flow_ == Flow::playing) {
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        if (flow_ == Flow::fadingOut && level_ > 0) {
            --level_;
        } else if (flow_ == Flow::fadingIn && level_ < fadeFrames_) {
            ++level_;
        }
        for (int side = 0; side < 2; ++side) {
            int16_t& sample = frames[2 * i + static_cast<size_t>(side)];
            // Worked out as int, then divided, so the product does not overflow 16 bits and the
            // result is never louder than the sample.
            sample = static_cast<int16_t>(sample * level_ / fadeFrames_);
        }
    }
    if (flow_ == Flow::fadingOut && level_ == 0) {
        flow_ = Flow::held;
        heldNow_.notify_all();
    } else if (flow_ == Flow::fadingIn && level_ == fadeFrames_) {
        flow_ = Flow::playing;
    }
}

void LivePump::runSilent(Engine& engine, int64_t chipFrames) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (flow_ == Flow::held) {
        return;
    }
    while (chipFrames > 0) {
        const int block = static_cast<int>(std::min<int64_t>(chipFrames, blockFrames));
        runBlock(engine, block_.data(), block);
        chipFrames -= block;
    }
    // Nobody hears these frames, so a fade under way is finished at once and a waiting hold() is
    // woken.
    if (flow_ == Flow::fadingOut) {
        flow_ = Flow::held;
        level_ = 0;
        heldNow_.notify_all();
    } else if (flow_ == Flow::fadingIn) {
        flow_ = Flow::playing;
        level_ = fadeFrames_;
    }
}

void LivePump::hold(std::chrono::milliseconds patience) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (flow_ == Flow::held) {
        return;
    }
    flow_ = Flow::fadingOut;
    // The wait gives up the mutex, without which no pull could carry out the fade. On a timeout
    // the gain is set to 0 by hand, so that play() starts from silence.
    if (!heldNow_.wait_for(lock, patience, [this] { return flow_ == Flow::held; })) {
        flow_ = Flow::held;
        level_ = 0;
    }
}

void LivePump::play() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (flow_ == Flow::held || flow_ == Flow::fadingOut) {
        // The gain is left as it stands: a fade out that is interrupted turns back from where it
        // had got to, without a jump.
        flow_ = Flow::fadingIn;
    }
}

bool LivePump::held() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return flow_ == Flow::held;
}

}  // namespace fmdeck
