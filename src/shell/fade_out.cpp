#include "shell/fade_out.h"

#include <algorithm>

namespace fmdeck {

namespace {

// The held frames go on in pieces of this many.
constexpr int64_t chunkFrames = 4096;

}  // namespace

FadeOut::FadeOut(FrameSink& next, int64_t fadeFrames)
    : next_(next),
      held_(2 * static_cast<size_t>(std::max<int64_t>(fadeFrames, 0))),
      capacity_(std::max<int64_t>(fadeFrames, 0)) {}

void FadeOut::write(const int16_t* frames, int count) {
    if (capacity_ == 0) {
        next_.write(frames, count);
        return;
    }
    for (int i = 0; i < count; ++i) {
        if (count_ == capacity_) {
            passOnOldest(std::min<int64_t>(capacity_, count - i));
        }
        const int64_t at = (oldest_ + count_) % capacity_;
        held_[2 * at] = frames[2 * i];
        held_[2 * at + 1] = frames[2 * i + 1];
        ++count_;
    }
}

void FadeOut::finish() {
    // Frame k of the n held goes out at gain (n - k) / n: the first nearly
    // whole, the last nearly silent.
    const int64_t n = count_;
    for (int64_t first = 0; first < n; first += chunkFrames) {
        const int64_t end = std::min(n, first + chunkFrames);
        out_.clear();
        for (int64_t k = first; k < end; ++k) {
            const int64_t at = (oldest_ + k) % capacity_;
            for (int side = 0; side < 2; ++side) {
                out_.push_back(static_cast<int16_t>(held_[2 * at + side] * (n - k) / n));
            }
        }
        next_.write(out_.data(), static_cast<int>(end - first));
    }
    count_ = 0;
}

void FadeOut::passOnOldest(int64_t count) {
    out_.clear();
    for (int64_t k = 0; k < count; ++k) {
        const int64_t at = (oldest_ + k) % capacity_;
        out_.push_back(held_[2 * at]);
        out_.push_back(held_[2 * at + 1]);
    }
    oldest_ = (oldest_ + count) % capacity_;
    count_ -= count;
    next_.write(out_.data(), static_cast<int>(count));
}

}  // namespace fmdeck
