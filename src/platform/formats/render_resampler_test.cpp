#include "platform/formats/render_resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <string>

#include "platform/formats/built_filter_tables.h"

namespace fmdeck {
namespace {

constexpr int chip_rate = 49716;

// Left sin, right cos, so that one signal shows both amplitude and phase.
std::vector<int16_t> sine(double frequency_hz, int frames, double amplitude) {
    std::vector<int16_t> out(2 * static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        const double angle = 2 * std::numbers::pi * frequency_hz * i / chip_rate;
        out[2 * i] = static_cast<int16_t>(std::lround(amplitude * std::sin(angle)));
        out[2 * i + 1] = static_cast<int16_t>(std::lround(amplitude * std::cos(angle)));
    }
    return out;
}

// Full-scale noise with runs of the extremes, the hardest input for the sums.
std::vector<int16_t> harsh(int frames) {
    std::vector<int16_t> out(2 * static_cast<size_t>(frames));
    uint32_t state = 12345;
    for (size_t i = 0; i < out.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        const uint32_t kind = (i / 1000) % 4;
        if (kind == 0) {
            out[i] = static_cast<int16_t>(state >> 16);
        } else if (kind == 1) {
            out[i] = (i / 2) % 2 == 0 ? int16_t{32767} : int16_t{-32768};
        } else if (kind == 2) {
            out[i] = (state >> 31) != 0 ? int16_t{32767} : int16_t{-32768};
        } else {
            out[i] = -32768;
        }
    }
    return out;
}

std::vector<int16_t> resample(const std::vector<int16_t>& in, int rate_hz,
                              const std::vector<size_t>& pieces = {},
                              DotProductPath path = available_dot_product_paths().back(),
                              int input_rate_hz = chip_rate) {
    RenderResampler resampler(input_rate_hz, rate_hz, path);
    std::vector<int16_t> out;
    const size_t frames = in.size() / 2;
    size_t at = 0;
    for (size_t i = 0; at < frames; ++i) {
        const size_t piece = pieces.empty() ? frames : pieces[i % pieces.size()];
        const size_t take = std::min(piece, frames - at);
        resampler.process(in.data() + 2 * at, take, out);
        at += take;
    }
    resampler.flush(out);
    return out;
}

TEST(RenderResampler, ASineComesOutAtItsLevelAndPhaseWithNoLag) {
    struct Case {
        int rate_hz;
        double frequency_hz;
    };
    // clang-format off
    const Case cases[] = {
        { 44100,  1000},
        { 44100, 20000},  // near the top of the band: any lag shows as phase
        { 48000,   440},
        { 48000, 21500},
        { 22050,  5000},
        { 96000, 24000},
        { 44101, 12345},  // a ratio of more phases than the table holds
    };
    // clang-format on
    const double amplitude = 20000;
    for (const Case& c : cases) {
        const auto out = resample(sine(c.frequency_hz, chip_rate / 2, amplitude), c.rate_hz);
        const int frames = static_cast<int>(out.size() / 2);
        // Away from the ends, where the song's silence before and after
        // comes in: fit left = a sin + b cos of the time k / rate.
        double ss = 0, sc = 0, cc = 0, ls = 0, lc = 0, worst = 0;
        for (int k = c.rate_hz / 20; k < frames - c.rate_hz / 20; ++k) {
            const double angle = 2 * std::numbers::pi * c.frequency_hz * k / c.rate_hz;
            const double s = std::sin(angle);
            const double co = std::cos(angle);
            ss += s * s;
            sc += s * co;
            cc += co * co;
            ls += out[2 * k] * s;
            lc += out[2 * k] * co;
            worst = std::max(worst, std::abs(out[2 * k] - amplitude * s));
            worst = std::max(worst, std::abs(out[2 * k + 1] - amplitude * co));
        }
        const double det = ss * cc - sc * sc;
        const double a = (ls * cc - lc * sc) / det;
        const double b = (lc * ss - ls * sc) / det;
        const std::string name =
            std::to_string(c.frequency_hz) + " Hz at " + std::to_string(c.rate_hz) + " Hz";
        EXPECT_NEAR(std::hypot(a, b) / amplitude, 1.0, 0.003) << name;
        EXPECT_NEAR(std::atan2(b, a), 0.0, 0.001) << name << ": a lag of a 100th of a frame shows";
        EXPECT_LT(worst, amplitude * 0.004) << name;
    }
}

// What the chip makes above the output's band (at 44.1 kHz its sound from
// 22.05 to 24.86 kHz) has no place there: it comes out far below its level,
// from just past the band's top on, rather than folding back into the band.
TEST(RenderResampler, WhatLiesAboveTheOutputsBandIsRejected) {
    struct Case {
        int rate_hz;
        double frequency_hz;
    };
    // clang-format off
    const Case cases[] = {
        {44100, 22150},  // the filter's weakest, just past the band
        {44100, 23500},
        {44100, 24800},
        {48000, 24050},
        {48000, 24800},
    };
    // clang-format on
    for (const Case& c : cases) {
        const auto out = resample(sine(c.frequency_hz, chip_rate / 4, 32767), c.rate_hz);
        const size_t frames = out.size() / 2;
        double power = 0;
        for (size_t k = frames / 10; k < frames - frames / 10; ++k) {
            power += static_cast<double>(out[2 * k]) * out[2 * k] +
                     static_cast<double>(out[2 * k + 1]) * out[2 * k + 1];
        }
        // Against the sine's own power, half its peak's on each side.
        const double level_db =
            10 *
            std::log10(power / static_cast<double>(frames - frames / 10 * 2) / (32767.0 * 32767.0) +
                       1e-30);
        EXPECT_LT(level_db, -50) << c.frequency_hz << " Hz at " << c.rate_hz << " Hz";
    }
}

TEST(RenderResampler, AnImpulseComesOutSymmetricAboutItsOwnTime) {
    // Input frame 1381 m is at the time of output frame 1225 m at 44100 Hz.
    std::vector<int16_t> in(2 * 20000, 0);
    in[2 * 1381 * 7] = 30000;
    in[2 * 1381 * 7 + 1] = -30000;
    const auto out = resample(in, 44100);
    const size_t peak = 1225 * 7;
    EXPECT_EQ(out[2 * peak], *std::max_element(out.begin(), out.end()));
    for (size_t i = 1; i < 1000; ++i) {
        ASSERT_EQ(out[2 * (peak - i)], out[2 * (peak + i)]) << i << " frames off";
        ASSERT_EQ(out[2 * (peak - i) + 1], out[2 * (peak + i) + 1]) << i << " frames off";
    }
}

TEST(RenderResampler, TheOutputHoldsExactlyTheFramesItIsToldToHold) {
    struct Case {
        int64_t input_frames;
        int rate_hz;
        int64_t output_frames;
    };
    // clang-format off
    const Case cases[] = {
        {     0,  44100,      0},
        {     1,  44100,      1},  // frame 0 at time 0
        {     2,  44100,      2},
        { 49716,  44100,  44100},
        { 49717,  44100,  44101},
        { 49716,  48000,  48000},
        {    10,   8000,      2},
        { 30000, 192000, 115859},  // 30000 x 192000 / 49716 = 115858.07
        {  5000,  49716,   5000},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(RenderResampler::render_output_frames(c.input_frames, chip_rate, c.rate_hz),
                  c.output_frames)
            << c.input_frames << " frames to " << c.rate_hz << " Hz";
        const std::vector<int16_t> in(2 * static_cast<size_t>(c.input_frames), 100);
        const auto out = resample(in, c.rate_hz, {777});
        EXPECT_EQ(static_cast<int64_t>(out.size() / 2), c.output_frames)
            << c.input_frames << " frames to " << c.rate_hz << " Hz";
    }
    // A day of sound, past where the product of frames and rate is formed.
    EXPECT_EQ(
        RenderResampler::render_output_frames(int64_t{49716} * 86400 * 1000, chip_rate, 44100),
        int64_t{44100} * 86400 * 1000);
}

TEST(RenderResampler, KnowsTheInputThatEachOutputFrameTakes) {
    // Fed a frame at a time: output frame n comes out exactly with the
    // input frame that input_frames_for(n + 1) counts (44101 Hz rounds its
    // phases to the table's rows).
    const auto in = harsh(3000);
    for (int rate : {8000, 44100, 48000, 44101, 192000, 49716}) {
        RenderResampler resampler(chip_rate, rate);
        std::vector<int16_t> out;
        int64_t checked = 0;
        for (int64_t given = 1; given <= 3000; ++given) {
            resampler.process(in.data() + 2 * (given - 1), 1, out);
            const auto made = static_cast<int64_t>(out.size() / 2);
            for (; checked < made; ++checked) {
                ASSERT_EQ(resampler.input_frames_for(checked + 1), given)
                    << "frame " << checked << " at " << rate << " Hz";
            }
        }
        EXPECT_GT(checked, 0);
        EXPECT_EQ(resampler.input_frames_for(0), 0);
    }
}

TEST(RenderResampler, EqualRatesPassTheFramesThroughUnchanged) {
    const auto in = harsh(5000);
    for (int rate : {49716, 44100}) {
        RenderResampler resampler(rate, rate);
        std::vector<int16_t> out;
        resampler.process(in.data(), 1234, out);
        resampler.process(in.data() + 2 * 1234, 5000 - 1234, out);
        resampler.flush(out);
        EXPECT_EQ(out, in) << rate << " Hz";
    }
}

TEST(RenderResampler, BlockBoundariesDoNotChangeTheOutput) {
    const auto in = harsh(40000);
    const std::vector<std::vector<size_t>> ways = {
        {1}, {3, 1, 4, 1, 5, 9, 2, 6}, {1023}, {8959, 1}, {20000}};
    for (int rate : {44100, 48000, 11025, 96000, 44101}) {
        const auto whole = resample(in, rate);
        for (const auto& pieces : ways) {
            EXPECT_TRUE(resample(in, rate, pieces) == whole)
                << rate << " Hz in pieces of " << pieces.front() << " first";
        }
    }
}

TEST(RenderResampler, TheTablesMadeByTheBuildAreTheOnesItWouldMake) {
    const auto built = built_filter_tables();
    ASSERT_EQ(built.size(), 2u);
    for (const BuiltFilterTable& table : built) {
        const auto made =
            RenderResampler::make_coefficients(table.input_rate_hz, table.output_rate_hz);
        ASSERT_EQ(table.size, made.size() * sizeof(int16_t)) << table.output_rate_hz;
        EXPECT_EQ(std::memcmp(table.bytes, made.data(), table.size), 0) << table.output_rate_hz;
    }
}

TEST(RenderResampler, EveryWayOfFormingTheSumsGivesTheSameNumbers) {
    // Full-scale input also drives the output past full scale, where it is
    // held at the ends of the range rather than wrapped.
    const auto in = harsh(30000);
    for (int rate : {44100, 48000, 192000}) {
        const auto portable = resample(in, rate, {}, DotProductPath::portable);
        const bool both_ends = std::count(portable.begin(), portable.end(), int16_t{32767}) > 0 &&
                               std::count(portable.begin(), portable.end(), int16_t{-32768}) > 0;
        EXPECT_TRUE(both_ends) << rate << " Hz: the harsh input reaches both ends";
        for (DotProductPath path : available_dot_product_paths()) {
            EXPECT_TRUE(resample(in, rate, {}, path) == portable)
                << rate << " Hz, path " << static_cast<int>(path);
        }
    }
}

TEST(RenderResampler, ClippedOutputKeepsItsSign) {
    // A full-scale square wave overshoots at its edges; the overshoot is
    // clipped, never turned over to the other end.
    std::vector<int16_t> in(2 * 10000);
    for (size_t i = 0; i < in.size(); ++i) {
        in[i] = (i / 2 / 50) % 2 == 0 ? int16_t{32767} : int16_t{-32768};
    }
    const auto out = resample(in, 44100);
    for (size_t k = 1000; k < out.size() / 2 - 1000; ++k) {
        const double time = static_cast<double>(k) * chip_rate / 44100;
        const double from_edge = std::fmod(time, 50.0);
        if (from_edge > 5 && from_edge < 45) {
            const bool high = static_cast<int64_t>(time / 50) % 2 == 0;
            ASSERT_EQ(out[2 * k] > 0, high) << "frame " << k;
        }
    }
}

TEST(RenderResampler, SilenceStaysSilent) {
    const std::vector<int16_t> in(2 * 20000, 0);
    const auto out = resample(in, 48000, {4096});
    ASSERT_EQ(out.size(), 2u * 19310);
    EXPECT_EQ(std::count(out.begin(), out.end(), int16_t{0}), static_cast<long>(out.size()));
}

// The same frames everywhere: native builds of any processor and the web
// page's WebAssembly give these. They change only when the filter does.
TEST(RenderResampler, TheOutputIsTheSameOnEveryPlatform) {
    const auto in = harsh(20000);
    struct Case {
        int rate_hz;
        uint64_t fnv1a;
    };
    const Case cases[] = {{44100, 11504273157090597841u}, {48000, 4076095561175419859u}};
    for (const Case& c : cases) {
        uint64_t hash = 14695981039346656037u;
        for (const int16_t sample : resample(in, c.rate_hz)) {
            for (const uint8_t byte : {static_cast<uint8_t>(sample & 0xFF),
                                       static_cast<uint8_t>(static_cast<uint16_t>(sample) >> 8)}) {
                hash = (hash ^ byte) * 1099511628211u;
            }
        }
        EXPECT_EQ(hash, c.fnv1a) << c.rate_hz << " Hz";
    }
}

TEST(RenderResampler, RatesItCannotServeAreRefused) {
    struct Case {
        int input_rate_hz;
        int output_rate_hz;
    };
    // clang-format off
    const Case cases[] = {
        {    0,   44100},
        {49716,       0},
        {   -1,   44100},
        {49716,     388},  // below 1/128 of the input rate
        {49716, 2000000},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_THROW(RenderResampler(c.input_rate_hz, c.output_rate_hz), std::invalid_argument)
            << c.input_rate_hz << " to " << c.output_rate_hz;
    }
    EXPECT_NO_THROW(RenderResampler(49716, 389));
}

TEST(RenderResampler, FramesAfterTheEndAreRefused) {
    RenderResampler resampler(chip_rate, 44100);
    std::vector<int16_t> out;
    const std::vector<int16_t> in(2 * 100, 5);
    resampler.process(in.data(), 100, out);
    resampler.flush(out);
    const size_t flushed = out.size();
    resampler.flush(out);
    EXPECT_EQ(out.size(), flushed) << "a second flush adds nothing";
    EXPECT_THROW(resampler.process(in.data(), 100, out), std::logic_error);
}

}  // namespace
}  // namespace fmdeck
