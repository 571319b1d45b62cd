// resample IN.s16 OUT.s16 RATE [IN_RATE]: resamples raw audio (signed 16-bit
// little-endian stereo) from IN_RATE (default 49716, the chip's) to RATE
// frames a second as renders do: linear phase, lined up with the input, the
// end flushed. Exit status 0 when done, 1 when a file cannot be read or
// written or the rates cannot be served, 2 on bad usage.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/formats/render_resampler.h"

namespace {

constexpr size_t block_frames = 4096;

int resample(const std::string& input, const std::string& output, int rate_hz, int input_rate_hz) {
    std::ifstream in(input, std::ios::binary);
    if (!in) {
        std::cerr << "resample: " << input << ": cannot be read\n";
        return 1;
    }
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<int16_t> frames(bytes.size() / 4 * 2);
    for (size_t i = 0; i < frames.size(); ++i) {
        frames[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                         static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    }
    std::vector<int16_t> out;
    try {
        fmdeck::RenderResampler resampler(input_rate_hz, rate_hz);
        for (size_t at = 0; at < frames.size() / 2; at += block_frames) {
            resampler.process(frames.data() + 2 * at,
                              std::min(block_frames, frames.size() / 2 - at), out);
        }
        resampler.flush(out);
    } catch (const std::invalid_argument& error) {
        std::cerr << "resample: " << error.what() << '\n';
        return 1;
    }
    std::vector<char> written(2 * out.size());
    for (size_t i = 0; i < out.size(); ++i) {
        const auto sample = static_cast<uint16_t>(out[i]);
        written[2 * i] = static_cast<char>(sample & 0xFF);
        written[2 * i + 1] = static_cast<char>(sample >> 8);
    }
    std::ofstream file(output, std::ios::binary | std::ios::trunc);
    file.write(written.data(), static_cast<std::streamsize>(written.size()));
    file.close();
    if (!file) {
        std::cerr << "resample: " << output << ": cannot be written\n";
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::cerr << "usage: resample IN.s16 OUT.s16 RATE [IN_RATE]\n"
                     "Resamples raw signed 16-bit little-endian stereo from IN_RATE (default\n"
                     "49716) to RATE frames a second, as renders are resampled.\n";
        return 2;
    }
    const int rate_hz = std::atoi(argv[3]);
    const int input_rate_hz = argc == 5 ? std::atoi(argv[4]) : 49716;
    return resample(argv[1], argv[2], rate_hz, input_rate_hz);
}
