// Feeds arbitrary frames to the render resampler at an arbitrary pair of
// rates, in arbitrary pieces. Whatever the input, the output must hold
// exactly render_output_frames() frames, be the same as the whole input fed
// in one piece, and (with the sanitizers) never read or write outside the
// table or the frames held, nor overflow a sum.
//
// Input: 3 bytes of input rate, 3 of output rate (each taken into 1000 to
// 200000 Hz), 1 byte of piece size, then the frames.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "platform/formats/render_resampler.h"

namespace {

int rate_from(const uint8_t* bytes) {
    const int value = bytes[0] | bytes[1] << 8 | bytes[2] << 16;
    return 1000 + value % 199001;
}

std::vector<int16_t> resample(int input_rate, int output_rate, const std::vector<int16_t>& in,
                              size_t piece) {
    fmdeck::RenderResampler resampler(input_rate, output_rate);
    std::vector<int16_t> out;
    const size_t frames = in.size() / 2;
    for (size_t at = 0; at < frames; at += piece) {
        resampler.process(in.data() + 2 * at, std::min(piece, frames - at), out);
    }
    resampler.flush(out);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 7) {
        return 0;
    }
    const int input_rate = rate_from(data);
    const int output_rate = rate_from(data + 3);
    const size_t piece = 1 + data[6] * 37u;
    std::vector<int16_t> in((size - 7) / 4 * 2);
    if (!in.empty()) {
        std::memcpy(in.data(), data + 7, in.size() * sizeof(int16_t));
    }
    std::vector<int16_t> whole;
    try {
        whole = resample(input_rate, output_rate, in, in.size() / 2 + 1);
    } catch (const std::invalid_argument&) {
        return 0;  // a ratio past 128 to 1
    }
    const int64_t expected = fmdeck::RenderResampler::render_output_frames(
        static_cast<int64_t>(in.size() / 2), input_rate, output_rate);
    if (static_cast<int64_t>(whole.size()) != 2 * expected) {
        std::abort();
    }
    if (resample(input_rate, output_rate, in, piece) != whole) {
        std::abort();
    }
    return 0;
}
