#include "web/live_resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace fmdeck {
namespace {

constexpr int chipRate = 49716;

std::vector<int16_t> tone(double hz, double amplitude, int frames) {
    std::vector<int16_t> samples(2 * static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        const double phase = 2 * std::numbers::pi * hz * i / chipRate;
        samples[2 * i] = static_cast<int16_t>(std::lround(amplitude * std::sin(phase)));
        samples[2 * i + 1] = static_cast<int16_t>(std::lround(amplitude * std::cos(phase)));
    }
    return samples;
}

// The error of the output against the tone itself, taken at each output
// frame's own time less the filter's delay, in dB of the tone's amplitude.
// With `expected` 0, the level of whatever comes out.
double errorDb(const std::vector<float>& out, int rate, double hz, double expected,
               int delayFrames) {
    double error = 0;
    int counted = 0;
    const size_t settled = static_cast<size_t>(rate) / 50;  // after the start's 20 ms
    for (size_t k = settled; k < out.size() / 2; ++k) {
        const double t =
            static_cast<double>(k) / rate - static_cast<double>(delayFrames) / chipRate;
        const double phase = 2 * std::numbers::pi * hz * t;
        const double left = out[2 * k] - expected * std::sin(phase);
        const double right = out[2 * k + 1] - expected * std::cos(phase);
        error += left * left + right * right;
        counted += 2;
    }
    return 10 * std::log10(error / counted * 2);  // a sine's power is half its peak's
}

TEST(LiveResampler, ATonePassesAtItsLevelAndPhase) {
    struct Case {
        int rate;
        double hz;
    };
    const Case cases[] = {
        {48000, 1000}, {48000, 19000}, {44100, 440}, {44100, 20000}, {96000, 12345},
    };
    for (const Case& c : cases) {
        LiveResampler resampler(chipRate, c.rate);
        const std::vector<int16_t> in = tone(c.hz, 32000, chipRate / 4);
        std::vector<float> out;
        resampler.process(in.data(), in.size() / 2, out);
        // Frames out: all those whose position the inputs reach.
        EXPECT_NEAR(static_cast<double>(out.size() / 2),
                    (chipRate / 4 - resampler.taps() / 2) * static_cast<double>(c.rate) / chipRate,
                    1.0)
            << c.rate;
        const double amplitude = 32000.0 / 32768;
        // Input rounded to 16 bits lies about 98 dB under a full tone.
        EXPECT_LT(errorDb(out, c.rate, c.hz, amplitude, 0) + 20 * std::log10(amplitude), -90)
            << c.hz << " Hz to " << c.rate;
    }
}

TEST(LiveResampler, WhatLiesAboveTheOutputsBandIsRejected) {
    // At 44.1 kHz the chip's band from 22.05 to 24.86 kHz has no place.
    for (const double hz : {22100.0, 23500.0, 24800.0}) {
        LiveResampler resampler(chipRate, 44100);
        const std::vector<int16_t> in = tone(hz, 32767, chipRate / 4);
        std::vector<float> out;
        resampler.process(in.data(), in.size() / 2, out);
        EXPECT_LT(errorDb(out, 44100, hz, 0, 0), -90) << hz << " Hz";
    }
}

TEST(LiveResampler, TheFilterMeetsItsBands) {
    for (const int rate : {44100, 48000, 96000}) {
        const LiveResampler resampler(chipRate, rate);
        const double nyquist = std::min(rate, chipRate) / 2.0;
        for (double hz = 0; hz <= 0.91 * nyquist; hz += 0.91 * nyquist / 40) {
            EXPECT_NEAR(resampler.response_db(hz), 0, 0.001) << hz << " Hz at " << rate;
        }
        for (double hz = nyquist; hz < chipRate / 2.0; hz += 50) {
            EXPECT_LT(resampler.response_db(hz), -120) << hz << " Hz at " << rate;
        }
    }
}

TEST(LiveResampler, BlocksOfAnySizeGiveTheSameFrames) {
    const std::vector<int16_t> in = tone(3000, 20000, 5000);
    LiveResampler whole(chipRate, 48000);
    std::vector<float> once;
    whole.process(in.data(), 5000, once);
    LiveResampler pieces(chipRate, 48000);
    std::vector<float> inPieces;
    size_t done = 0;
    for (size_t size = 1; done < 5000; size = size * 3 % 997 + 1) {
        const size_t frames = std::min(size, 5000 - done);
        pieces.process(&in[2 * done], frames, inPieces);
        done += frames;
    }
    EXPECT_EQ(inPieces, once);
}

}  // namespace
}  // namespace fmdeck
