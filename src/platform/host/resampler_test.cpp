#include "platform/host/resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace fmdeck {
namespace {

std::vector<int16_t> sine(int rate_hz, double frequency_hz, int frames, double amplitude) {
    std::vector<int16_t> out(2 * static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        const double value =
            amplitude * std::sin(2 * std::numbers::pi * frequency_hz * i / rate_hz);
        out[2 * i] = static_cast<int16_t>(std::lround(value));
        out[2 * i + 1] = static_cast<int16_t>(std::lround(-value));
    }
    return out;
}

TEST(Resampler, KeepsLengthPitchAndLevel) {
    for (int rate : {48000, 44100, 96000, 49716}) {
        Resampler resampler(49716, rate);
        const auto in = sine(49716, 1000, 49716, 16000);
        std::vector<int16_t> out;
        // In uneven pieces, as a device callback or a render loop feeds it.
        size_t at = 0;
        for (size_t piece = 1; at < in.size() / 2; piece = piece * 3 % 1001 + 1) {
            const size_t frames = std::min(piece, in.size() / 2 - at);
            resampler.process(in.data() + 2 * at, frames, out);
            at += frames;
        }
        resampler.flush(out);
        const auto frames = static_cast<int>(out.size() / 2);
        EXPECT_NEAR(frames, rate, 2) << "rate " << rate;

        // Away from the ends: rising zero crossings of the left channel, the
        // peak, and the right channel still the left's negative.
        int crossings = 0;
        int peak = 0;
        for (int i = rate / 10; i < frames - rate / 10; ++i) {
            crossings += out[2 * (i - 1)] < 0 && out[2 * i] >= 0;
            peak = std::max<int>(peak, out[2 * i]);
            ASSERT_NEAR(out[2 * i], -out[2 * i + 1], 1) << "rate " << rate << " frame " << i;
        }
        EXPECT_NEAR(crossings, 800, 1) << "rate " << rate;
        EXPECT_NEAR(peak, 16000, 160) << "rate " << rate;
    }
}

TEST(Resampler, HoldsLittleWhileStreaming) {
    // Fed in small blocks, as the device callback feeds it, the output never
    // trails the input by more than about 6 ms: a key's effect is heard soon.
    Resampler resampler(49716, 48000);
    const std::vector<int16_t> in(2 * 64, 100);
    std::vector<int16_t> out;
    out.reserve(2 * 200000);
    double most_held_frames = 0;
    for (int block = 1; block <= 2000; ++block) {
        resampler.process(in.data(), 64, out);
        const double held = block * 64 * 48000.0 / 49716 - static_cast<double>(out.size() / 2);
        most_held_frames = std::max(most_held_frames, held);
    }
    EXPECT_LT(most_held_frames, 0.006 * 48000);
}

TEST(Resampler, SilenceStaysSilent) {
    Resampler resampler(49716, 48000);
    const std::vector<int16_t> in(2 * 5000, 0);
    std::vector<int16_t> out;
    resampler.process(in.data(), 5000, out);
    resampler.flush(out);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), static_cast<long>(out.size()));
}

}  // namespace
}  // namespace fmdeck
