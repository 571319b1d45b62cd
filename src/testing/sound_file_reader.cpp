/*
 * Decodes a whole sound file into memory on the 16-bit scale, and measures how far decoded samples
 * lie from a reference. Samples stay doubles, so snr_db() sees the fractions of a lossy decode,
 * while shorts() rounds them for exact comparison.
 */
#include "testing/sound_file_reader.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace fmdeck {

std::vector<int16_t> SoundRead::shorts() const {
    std::vector<int16_t> out;
    out.reserve(samples.size());
    for (const double s : samples) {
        // Clamping follows rounding because a decode may pass full scale: 32767.6 rounds to 32768,
        // which int16_t can't hold, and becomes 32767.
        out.push_back(static_cast<int16_t>(std::clamp(std::round(s), -32768.0, 32767.0)));
    }
    return out;
}

SoundRead read_sound_file(const std::string& path) {
    SoundRead read;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        // With no handle to ask, a null one gives the error of the failed open.
        read.error = sf_strerror(nullptr);
        return read;
    }
    read.rate_hz = info.samplerate;
    read.channels = info.channels;
    read.frames = info.frames == std::numeric_limits<sf_count_t>::max() ? -1 : info.frames;
    const char* title = sf_get_string(file, SF_STR_TITLE);
    const char* software = sf_get_string(file, SF_STR_SOFTWARE);
    read.title = title == nullptr ? "" : title;
    read.software = software == nullptr ? "" : software;
    // Doubles come out of a 16-bit file as the sample over 32768, of a
    // 24-bit one over 8388608, of a float one as they are: times 32768 each
    // gives back the 16-bit value exactly.
    std::vector<double> block(static_cast<size_t>(4096 * std::max(info.channels, 1)));
    // got counts frames, not samples: 100 stereo frames fill 200 places of the block.
    for (sf_count_t got; (got = sf_readf_double(file, block.data(), 4096)) > 0;) {
        for (sf_count_t i = 0; i < got * info.channels; ++i) {
            read.samples.push_back(block[static_cast<size_t>(i)] * 32768.0);
        }
    }
    // A read gives 0 at the end and on failure alike, so the error is asked for here; samples
    // decoded before it are kept.
    if (sf_error(file) != SF_ERR_NO_ERROR) {
        read.error = sf_strerror(file);
    }
    sf_close(file);
    return read;
}

double snr_db(const std::vector<int16_t>& reference, const std::vector<double>& decoded) {
    const size_t n = std::min(reference.size(), decoded.size());
    double signal = 0;
    double noise = 0;
    for (size_t i = 0; i < n; ++i) {
        const auto r = static_cast<double>(reference[i]);
        signal += r * r;
        noise += (decoded[i] - r) * (decoded[i] - r);
    }
    // A reference of 100 decoded as 99 gives 10000 over 1, or 40 dB. Equal samples, or none in
    // common, would divide by zero and give infinity instead.
    return noise == 0 ? std::numeric_limits<double>::infinity() : 10 * std::log10(signal / noise);
}

}  // namespace fmdeck
