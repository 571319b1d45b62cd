// Converts the chip's stereo 16-bit frames to the rate of the page's audio
// output, for live sound, as float samples (-1 to 1) the way Web Audio takes
// them.
//
// The filter is a linear-phase low-pass, a sinc under a Kaiser window, as a
// high-quality resampler uses: it keeps the band up to 91% of the lower
// rate's Nyquist frequency flat, and rejects everything from the lower
// Nyquist frequency up by 120 dB, so that nothing the chip makes above the
// output's band folds back into it. Each output frame is the filter taken at
// its own position between two input frames. For the usual rates the output
// frames fall on few such positions (1225 for 44.1 kHz, 4000 for 48 kHz),
// and each has its row of the filter; otherwise the filter is tabled at 512
// positions and interpolated linearly between the two nearest, which keeps
// the error of the position some 120 dB down as well.
// Its delay is half its length, about 2 ms at the chip's rate.
//
// One thread: the page's audio pump.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fmdeck {

class LiveResampler {
public:
    LiveResampler(int input_rate_hz, int output_rate_hz);

    // Converts `frames` frames (left, right, ...) and appends the frames that
    // come out to `out`.
    void process(const int16_t* in, size_t frames, std::vector<float>& out);

    int input_rate_hz() const { return input_rate_hz_; }
    int output_rate_hz() const { return output_rate_hz_; }
    // The filter's length in input frames; the output lags the input by half.
    int taps() const { return taps_; }
    // The filter's gain at `hz` in decibels (0 is unity), as tabled.
    double response_db(double hz) const;

private:
    static constexpr int max_exact_positions = 4096;
    static constexpr int interpolated_positions = 512;

    int input_rate_hz_;
    int output_rate_hz_;
    int taps_ = 0;
    bool exact_ = false;  // a row for each position, else interpolated
    int positions_ = 0;
    int step_ = 0;  // of the fraction (in output frames) from one position to the next
    // Row p holds the filter for an output frame p/positions_ of a frame
    // past input frame n, over the inputs n - taps/2 + 1 .. n + taps/2; an
    // interpolated table has a row more, for the position of a whole frame.
    std::vector<float> table_;
    // The inputs still needed, deinterleaved; index 0 is input `first_`.
    std::vector<float> left_;
    std::vector<float> right_;
    int64_t first_ = 0;
    size_t silent_inputs_ = 0;  // the latest inputs that are silent, both sides
    // The next output frame's position in input frames: next_ and a
    // fraction next_fraction_ / output_rate_hz_.
    int64_t next_ = 0;
    int64_t next_fraction_ = 0;
};

}  // namespace fmdeck
