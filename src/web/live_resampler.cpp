#include "web/live_resampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

namespace fmdeck {
namespace {

constexpr double stopband_db = 125;      // Kaiser's estimate, with room for 120
constexpr double passband_share = 0.91;  // of the lower Nyquist frequency
constexpr float sample_scale = 1.0f / 32768;

// The zeroth-order modified Bessel function of the first kind, by its series.
double bessel_i0(double x) {
    double sum = 1;
    double term = 1;
    for (int k = 1; k < 64; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
        if (term < sum * 1e-17) {
            break;
        }
    }
    return sum;
}

// Kaiser's formulas for a window of the given stopband attenuation.
double kaiser_beta(double attenuation_db) {
    return 0.1102 * (attenuation_db - 8.7);
}

int kaiser_taps(double attenuation_db, double transition_cycles_per_sample) {
    const double taps =
        (attenuation_db - 7.95) / (2.285 * 2 * std::numbers::pi * transition_cycles_per_sample);
    return 2 * static_cast<int>(std::ceil(taps / 2));
}

}  // namespace

LiveResampler::LiveResampler(int input_rate_hz, int output_rate_hz)
    : input_rate_hz_(input_rate_hz), output_rate_hz_(output_rate_hz) {
    const double lower_nyquist = std::min(input_rate_hz, output_rate_hz) / 2.0;
    const double pass = passband_share * lower_nyquist;
    const double stop = lower_nyquist;
    // Cutoff and transition in cycles per input frame.
    const double cutoff = (pass + stop) / 2 / input_rate_hz;
    taps_ = kaiser_taps(stopband_db, (stop - pass) / input_rate_hz);
    const int half = taps_ / 2;
    const double beta = kaiser_beta(stopband_db);
    const double window_scale = 1 / bessel_i0(beta);

    // Between two input frames the output frames fall at multiples of
    // gcd / output rate: where there are few such places, each has its row.
    const int places = output_rate_hz / std::gcd(input_rate_hz, output_rate_hz);
    exact_ = places <= max_exact_positions;
    positions_ = exact_ ? places : interpolated_positions;
    step_ = output_rate_hz / positions_;
    const int rows = exact_ ? positions_ : positions_ + 1;
    table_.resize(static_cast<size_t>(rows) * static_cast<size_t>(taps_));
    std::vector<double> row(static_cast<size_t>(taps_));
    for (int p = 0; p < rows; ++p) {
        double sum = 0;
        for (int j = 0; j < taps_; ++j) {
            // How far the output frame lies past input j of the row.
            const double t = static_cast<double>(p) / positions_ + half - 1 - j;
            const double x = 2 * std::numbers::pi * cutoff * t;
            const double sinc = t == 0 ? 1 : std::sin(x) / x;
            const double edge = t / half;
            const double window =
                edge * edge >= 1 ? 0 : bessel_i0(beta * std::sqrt(1 - edge * edge)) * window_scale;
            row[static_cast<size_t>(j)] = 2 * cutoff * sinc * window;
            sum += row[static_cast<size_t>(j)];
        }
        // Each position passes a constant unchanged, so that the gain does
        // not wobble with the position.
        for (int j = 0; j < taps_; ++j) {
            table_[static_cast<size_t>(p) * static_cast<size_t>(taps_) + static_cast<size_t>(j)] =
                static_cast<float>(row[static_cast<size_t>(j)] / sum);
        }
    }
    // Silence before the first input, so that the first output frame is the
    // filter taken at input 0.
    left_.assign(static_cast<size_t>(half), 0.0f);
    right_.assign(static_cast<size_t>(half), 0.0f);
    first_ = -half;
    silent_inputs_ = static_cast<size_t>(half);
}

void LiveResampler::process(const int16_t* in, size_t frames, std::vector<float>& out) {
    for (size_t i = 0; i < frames; ++i) {
        left_.push_back(in[2 * i] * sample_scale);
        right_.push_back(in[2 * i + 1] * sample_scale);
        silent_inputs_ = in[2 * i] == 0 && in[2 * i + 1] == 0 ? silent_inputs_ + 1 : 0;
    }
    const int64_t half = taps_ / 2;
    const int64_t end = first_ + static_cast<int64_t>(left_.size());
    const int64_t silence_from = end - static_cast<int64_t>(silent_inputs_);
    while (next_ + half < end) {
        const int64_t window = next_ - half + 1;
        float sum_left = 0;
        float sum_right = 0;
        // A window of silence gives silence: the chip with no song costs
        // nothing here.
        if (window < silence_from) {
            const float* l = &left_[static_cast<size_t>(window - first_)];
            const float* r = &right_[static_cast<size_t>(window - first_)];
            if (exact_) {
                const float* c = &table_[static_cast<size_t>(next_fraction_ / step_) *
                                         static_cast<size_t>(taps_)];
                for (int j = 0; j < taps_; ++j) {
                    sum_left += l[j] * c[j];
                    sum_right += r[j] * c[j];
                }
            } else {
                const double position =
                    static_cast<double>(next_fraction_) / output_rate_hz_ * positions_;
                const int row = std::min(static_cast<int>(position), positions_ - 1);
                const auto weight = static_cast<float>(position - row);
                const float* a = &table_[static_cast<size_t>(row) * static_cast<size_t>(taps_)];
                const float* b = a + taps_;
                for (int j = 0; j < taps_; ++j) {
                    const float c = a[j] + weight * (b[j] - a[j]);
                    sum_left += l[j] * c;
                    sum_right += r[j] * c;
                }
            }
        }
        out.push_back(sum_left);
        out.push_back(sum_right);
        next_fraction_ += input_rate_hz_;
        next_ += next_fraction_ / output_rate_hz_;
        next_fraction_ %= output_rate_hz_;
    }
    // Drop the inputs that no later output frame reaches.
    const int64_t needed = next_ - half + 1;
    if (needed > first_) {
        const auto drop = static_cast<long>(
            std::min<int64_t>(needed - first_, static_cast<int64_t>(left_.size())));
        left_.erase(left_.begin(), left_.begin() + drop);
        right_.erase(right_.begin(), right_.begin() + drop);
        first_ += drop;
    }
}

double LiveResampler::response_db(double hz) const {
    const double omega = 2 * std::numbers::pi * hz / input_rate_hz_;
    double re = 0;
    double im = 0;
    for (int j = 0; j < taps_; ++j) {
        re += table_[static_cast<size_t>(j)] * std::cos(omega * j);
        im -= table_[static_cast<size_t>(j)] * std::sin(omega * j);
    }
    return 10 * std::log10(re * re + im * im);
}

}  // namespace fmdeck
