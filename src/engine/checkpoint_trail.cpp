/*
 * Keeps snapshots of a playing song in frame order, so that a position is reached by restoring one
 * and running the machine on. note adds a snapshot on entering a span, and thin widens the spans
 * once there are too many. seek calls note before each block it runs, so the trail grows during a
 * seek too. Snapshots pass between kept_ and spare_ for reuse.
 */
#include "engine/checkpoint_trail.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "engine/engine.h"

namespace fmdeck {
namespace {

// A seek runs the machine forward in blocks of this many frames, with a
// look at the trail before each.
constexpr int seekBlockFrames = 4096;

}  // namespace

CheckpointTrail::CheckpointTrail(Engine& engine) : engine_(engine) {
    // kept_ holds capacity + 1 for a moment, between the insert in note and thin.
    kept_.reserve(capacity + 1);
    spare_.reserve(capacity + 1);
}

CheckpointTrail::~CheckpointTrail() = default;

void CheckpointTrail::setEnabled(bool enabled) {
    enabled_ = enabled;
    if (!enabled) {
        beginAnew(song_, -1);
    }
}

void CheckpointTrail::beginAnew(uint32_t songStart, int64_t frame) {
    for (std::unique_ptr<EngineCheckpoint>& checkpoint : kept_) {
        spare_.push_back(std::move(checkpoint));
    }
    kept_.clear();
    // start_ is -1 while song_ changes, so a songStart call that loads it between the two writes
    // gives none.
    start_ = -1;
    song_ = songStart;
    start_ = frame;
    span_ = firstSpanFrames;
}

CheckpointTrail::Kept::const_iterator CheckpointTrail::firstAfter(int64_t frame) const {
    return std::upper_bound(kept_.begin(), kept_.end(), frame,
                            [](int64_t at, const std::unique_ptr<EngineCheckpoint>& checkpoint) {
                                return at < checkpoint->frame;
                            });
}

void CheckpointTrail::note() {
    if (!enabled_ || engine_.sequencer.playback().songPlaying == 0) {
        return;
    }
    // Keeps the read of songStarts from moving ahead of the read of songPlaying.
    std::atomic_thread_fence(std::memory_order_acquire);
    const uint32_t songStart = engine_.sequencer.songStarts();
    const int64_t now = engine_.machine.clock.frames();
    if (kept_.empty() || songStart != song_) {
        beginAnew(songStart, now);
    }
    const int64_t start = start_;
    // Keeps the first checkpoint at start_ and the offsets below from going negative.
    if (now < start) {
        return;
    }
    // With start 50 and span 100, a checkpoint at 260 lies in span 2: frame 340 does too and takes
    // none, 350 opens span 3.
    const auto after = firstAfter(now);
    if (after != kept_.begin() &&
        ((*(after - 1))->frame - start) / span_ == (now - start) / span_) {
        return;  // this span has its checkpoint
    }
    std::unique_ptr<EngineCheckpoint> checkpoint;
    if (spare_.empty()) {
        checkpoint = std::make_unique<EngineCheckpoint>();
    } else {
        checkpoint = std::move(spare_.back());
        spare_.pop_back();
    }
    takeCheckpoint(engine_, *checkpoint);
    // After a seek back this can land mid-vector, keeping the order that firstAfter's binary
    // search needs.
    kept_.insert(after, std::move(checkpoint));
    if (kept_.size() > capacity) {
        thin();
    }
}

// Compacts kept_ in place. With start 0 and the span going from 100 to 200, frames 0, 100, 200 and
// 300 fall in spans 0, 0, 1 and 1: 0 and 200 stay, the others go to spare_.
void CheckpointTrail::thin() {
    span_ *= 2;
    const int64_t start = start_;
    size_t stay = 0;
    for (size_t i = 0; i < kept_.size(); ++i) {
        if (stay > 0 &&
            (kept_[stay - 1]->frame - start) / span_ == (kept_[i]->frame - start) / span_) {
            spare_.push_back(std::move(kept_[i]));
        } else if (stay++ != i) {
            kept_[stay - 1] = std::move(kept_[i]);
        }
    }
    kept_.resize(stay);
}

std::optional<int64_t> CheckpointTrail::songStart() const {
    const int64_t start = start_;
    // Until note has seen a new song, start_ is still the former song's.
    if (start < 0 || song_ != engine_.sequencer.songStarts()) {
        return std::nullopt;
    }
    return start;
}

std::optional<int64_t> CheckpointTrail::frameAtOrBefore(int64_t frame) const {
    const auto after = firstAfter(frame);
    if (after == kept_.begin()) {
        return std::nullopt;
    }
    return (*(after - 1))->frame;
}

std::optional<int64_t> CheckpointTrail::restoreAtOrBefore(int64_t frame) {
    const auto after = firstAfter(frame);
    if (after == kept_.begin() || !restoreCheckpoint(engine_, **(after - 1))) {
        return std::nullopt;
    }
    return (*(after - 1))->frame;
}

std::optional<int64_t> CheckpointTrail::seek(int64_t frame) {
    if (engine_.sequencer.playback().songPlaying == 0) {
        return std::nullopt;
    }
    Machine& machine = engine_.machine;
    const int64_t now = machine.clock.frames();
    const std::optional<int64_t> latest = frameAtOrBefore(frame);
    if (frame < now || (latest && *latest > now)) {
        // A failed restore ends only a seek back; forward, the machine can still run on from where
        // it is.
        if (!restoreAtOrBefore(frame) && frame < now) {
            return std::nullopt;
        }
    }
    scratch_.resize(2 * seekBlockFrames);
    // Nobody hears the frames run through: the chip computes only what the
    // frames after them depend on.
    engine_.chip.set_sound_discarded(true);
    while (machine.clock.frames() < frame) {
        note();
        // The last block is cut to end on the frame: 10000 frames run as 4096, 4096 and 1808.
        const auto block =
            static_cast<int>(std::min<int64_t>(seekBlockFrames, frame - machine.clock.frames()));
        machine.clock.run(block, scratch_.data());
    }
    engine_.chip.set_sound_discarded(false);
    return machine.clock.frames();
}

size_t CheckpointTrail::bytes() const {
    return (kept_.size() + spare_.size()) * sizeof(EngineCheckpoint);
}

}  // namespace fmdeck
