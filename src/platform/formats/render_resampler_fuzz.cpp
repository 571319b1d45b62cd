// Feeds arbitrary frames to the render resampler at an arbitrary pair of
// rates, in arbitrary pieces. Whatever the input, the output must hold
// exactly render_output_frames() frames, be the same as the whole input fed
// in one piece, and (with the sanitizers) never read or write outside the
// table or the frames held, nor overflow a sum.
//
// Input: 3 bytes of input rate, 3 of output rate (each taken into 1000 to
// 200000 Hz), 1 byte of piece size, then the frames. A table of many phases
// takes far longer to make than the rest of an input, so unless the top
// four bits of the output rate's last byte are all set, the output rate is
// the input rate times p / q, with p and q of 1 to 16 from its first two
// bytes: few phases, and every kind of step between the two rates.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/formats/render_resampler.h"

namespace {

int rate_from(const uint8_t* bytes) {
    const int value = bytes[0] | bytes[1] << 8 | bytes[2] << 16;
    return 1000 + value % 199001;
}

// The resampler comes as a copy of one just made: both feeds start alike,
// and the table is made once.
std::vector<int16_t> resample(fmdeck::RenderResampler resampler, const std::vector<int16_t>& in,
                              size_t piece) {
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
    const bool any_rates = (data[5] & 0xF0) == 0xF0;
    const int p = 1 + (data[3] & 15);
    const int q = 1 + (data[4] & 15);
    const int input_rate = any_rates ? rate_from(data) : rate_from(data) / q * q;
    const int output_rate = any_rates ? rate_from(data + 3) : input_rate / q * p;
    const size_t piece = 1 + data[6] * 37u;
    std::vector<int16_t> in((size - 7) / 4 * 2);
    if (!in.empty()) {
        std::memcpy(in.data(), data + 7, in.size() * sizeof(int16_t));
    }
    std::optional<fmdeck::RenderResampler> made;
    try {
        made.emplace(input_rate, output_rate);
    } catch (const std::invalid_argument&) {
        return 0;  // a ratio past 128 to 1
    }
    const std::vector<int16_t> whole = resample(*made, in, in.size() / 2 + 1);
    const int64_t expected = fmdeck::RenderResampler::render_output_frames(
        static_cast<int64_t>(in.size() / 2), input_rate, output_rate);
    if (static_cast<int64_t>(whole.size()) != 2 * expected) {
        std::abort();
    }
    if (resample(*made, in, piece) != whole) {
        std::abort();
    }
    return 0;
}
