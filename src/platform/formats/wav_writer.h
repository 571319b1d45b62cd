// Writes frames to a WAV file: 16-bit stereo PCM at the chip's 49716 Hz, or
// resampled to another rate on the way (in linear phase, lined up with the
// chip's frames). The frames go to a temporary file beside the target, which
// finish() completes and renames onto the target; a writer destroyed before
// that removes the temporary, so the target is either the whole file or
// untouched.
//
// Errors (a file that cannot be made or written, a rate out of range, more
// audio than a WAV file can hold) throw std::runtime_error with a message for
// the user that names the file. One thread: the render loop.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/formats/frame_sink.h"
#include "platform/formats/render_resampler.h"

namespace fmdeck {

inline constexpr int wav_min_rate_hz = 8000;
inline constexpr int wav_max_rate_hz = 192000;

class WavWriter : public FrameSink {
public:
    WavWriter(std::filesystem::path target, int rate_hz);
    ~WavWriter() override;
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Frames at the chip's rate.
    void write(const int16_t* frames, int count) override;
    // Writes what the resampler still holds, completes the header, and puts
    // the file in place of the target.
    void finish();

    int rate_hz() const { return rate_hz_; }
    const std::filesystem::path& temporary_path() const { return temporary_; }

private:
    void write_samples(const int16_t* samples, size_t count);
    void write_header(uint32_t data_bytes);
    [[noreturn]] void fail(const char* what) const;

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    int rate_hz_;
    std::FILE* file_ = nullptr;
    uint64_t data_bytes_ = 0;
    bool finished_ = false;
    std::optional<RenderResampler> resampler_;  // none at the chip's own rate
    std::vector<int16_t> resampled_;
    std::vector<uint8_t> bytes_;
};

}  // namespace fmdeck
