// Converts stereo 16-bit frames from one rate to another: the chip's 49716
// frames a second to what an audio device or a WAV file wants. It is libsoxr
// at its high quality (20-bit precision, the band kept up to about 91% of the
// lower Nyquist frequency, images rejected past it) with a minimum-phase
// filter: a linear-phase one holds about 18 ms inside while streaming, this
// one about 5 ms, which keeps a key's effect quick to hear; the phase shift
// lies near the top of the band, where nobody hears it. No dither, so silence
// stays silence. Output lags input by the filter's delay; flush() gives what
// is still inside at the end. Renders use RenderResampler instead, which
// lines its output up with the input.
//
// One thread at a time: the device back-end's callback or the offline render.
// process() allocates nothing once `out` has room for what comes out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct soxr;

namespace fmdeck {

class Resampler {
public:
    // Throws std::runtime_error when libsoxr refuses the rates.
    Resampler(int input_rate_hz, int output_rate_hz);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Converts `frames` frames (left, right, ...) and appends the frames that
    // come out to `out`.
    void process(const int16_t* in, size_t frames, std::vector<int16_t>& out);
    // Appends what the filter still holds, once the input has ended.
    void flush(std::vector<int16_t>& out);

    int input_rate_hz() const { return input_rate_hz_; }
    int output_rate_hz() const { return output_rate_hz_; }

private:
    void convert(const int16_t* in, size_t frames, std::vector<int16_t>& out);

    int input_rate_hz_;
    int output_rate_hz_;
    soxr* soxr_ = nullptr;
};

}  // namespace fmdeck
