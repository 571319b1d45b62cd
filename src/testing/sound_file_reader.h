// A sound file read back as a player reads it, through libsndfile: its rate,
// its frames in 16-bit units (a 24-bit or float file's samples come out as
// the 16-bit values they hold, exactly), and the title and software of its
// tags. For the tests of the formats and of the program's renders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fmdeck {

struct SoundRead {
    std::string error;  // empty when the file was read
    int rate_hz = 0;
    int channels = 0;
    int64_t frames = 0;           // as the file's header says; -1 when it does not
    std::vector<double> samples;  // decoded, left then right, 32768 full scale
    std::string title;
    std::string software;

    // The samples as 16-bit values, each rounded.
    std::vector<int16_t> shorts() const;
};

SoundRead read_sound_file(const std::string& path);

// Signal to noise of `decoded` against `reference`, in dB, over the frames
// both hold: for lossy files, whose samples come close but not exactly.
double snr_db(const std::vector<int16_t>& reference, const std::vector<double>& decoded);

}  // namespace fmdeck
