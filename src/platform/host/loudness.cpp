/*
 * Feeds 16-bit stereo samples, scaled to floats, into a libebur128 state and reads the loudness
 * and peak back from it. Samples pass through add() in blocks by way of a scratch buffer; the
 * results can be asked for at any point and cover what was added so far. The album functions read
 * the states of several meters together and change none of them.
 */
#include "platform/host/loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace fmdeck {
namespace {

constexpr size_t scratch_frames = 4096;

}  // namespace

// Owns the library's state. The pointer is null only when ebur128_init failed; the constructor's
// throw then still destroys this object, hence the check.
struct LoudnessMeter::State {
    explicit State(ebur128_state* made) : meter(made) {}
    ~State() {
        if (meter != nullptr) {
            ebur128_destroy(&meter);
        }
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ebur128_state* meter;
};

// The division by 32768 is folded into the gain, so each sample costs one multiplication: at gain
// 1 a sample of 16384 becomes 0.5, at gain 4 it becomes 2.0 and is clipped to 1.
LoudnessMeter::LoudnessMeter(int rate_hz, double gain)
    : state_(std::make_unique<State>(
          ebur128_init(2, static_cast<unsigned long>(rate_hz),
                       EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_HISTOGRAM))),
      gain_(static_cast<float>(gain / 32768.0)),
      scratch_(std::make_unique<float[]>(2 * scratch_frames)) {
    if (state_->meter == nullptr) {
        throw std::runtime_error("cannot measure the loudness at " + std::to_string(rate_hz) +
                                 " Hz");
    }
}

LoudnessMeter::~LoudnessMeter() = default;
LoudnessMeter::LoudnessMeter(LoudnessMeter&&) noexcept = default;
LoudnessMeter& LoudnessMeter::operator=(LoudnessMeter&&) noexcept = default;

// `count` is in frames, two interleaved samples each: 5000 frames go in as 4096 and then 904.
void LoudnessMeter::add(const int16_t* frames, size_t count) {
    while (count > 0) {
        const size_t take = std::min(count, scratch_frames);
        for (size_t i = 0; i < 2 * take; ++i) {
            scratch_[i] = std::clamp(static_cast<float>(frames[i]) * gain_, -1.0f, 1.0f);
        }
        if (ebur128_add_frames_float(state_->meter, scratch_.get(), take) != EBUR128_SUCCESS) {
            throw std::runtime_error("cannot measure the loudness");
        }
        frames += 2 * take;
        count -= take;
    }
}

double LoudnessMeter::loudness() const {
    double lufs = -HUGE_VAL;
    ebur128_loudness_global(state_->meter, &lufs);
    return lufs;
}

double LoudnessMeter::peak() const {
    double peak = 0;
    for (unsigned int channel = 0; channel < 2; ++channel) {
        double side = 0;
        ebur128_sample_peak(state_->meter, channel, &side);
        peak = std::max(peak, side);
    }
    return peak;
}

bool LoudnessMeter::has_gain(double lufs) {
    return std::isfinite(lufs);
}

// The library gates the blocks of all states together, so this is not the mean of the single
// loudnesses. No meters give -infinity, as silence does.
double LoudnessMeter::loudness_of(std::span<const LoudnessMeter* const> meters) {
    std::vector<ebur128_state*> states;
    for (const LoudnessMeter* meter : meters) {
        states.push_back(meter->state_->meter);
    }
    double lufs = -HUGE_VAL;
    if (!states.empty()) {
        ebur128_loudness_global_multiple(states.data(), states.size(), &lufs);
    }
    return lufs;
}

double LoudnessMeter::peak_of(std::span<const LoudnessMeter* const> meters) {
    double peak = 0;
    for (const LoudnessMeter* meter : meters) {
        peak = std::max(peak, meter->peak());
    }
    return peak;
}

}  // namespace fmdeck
