// Writes frames as a WAV file: 16-bit stereo PCM at the chip's 49716 Hz, or
// resampled to another rate on the way (in linear phase, lined up with the
// chip's frames), into a ByteOutput (a file, a pipe, standard output).
//
// A render knows its length before it starts, so the header can carry the
// final sizes from the first byte: given the render's length in chip
// frames, the file holds exactly wav_frames_for(that length) frames (cut or
// padded with silence at the end to that count), and a reader of a pipe
// gets a valid WAV file. Without a length the output must be able to seek:
// the header is completed at finish().
//
// Errors (an output that cannot be written, a rate out of range, more audio
// than a WAV file can hold) throw std::runtime_error with a message for the
// user. One thread: the render loop.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/formats/byte_output.h"
#include "platform/formats/frame_sink.h"
#include "platform/formats/render_resampler.h"

namespace fmdeck {

inline constexpr int wav_min_rate_hz = 8000;
inline constexpr int wav_max_rate_hz = 192000;

// The frames a WAV file at `rate_hz` holds for a render of `chip_frames`
// frames of the chip: what the resampler gives for them.
int64_t wav_frames_for(int64_t chip_frames, int rate_hz);
// The most frames a WAV file holds: its sizes are 32-bit counts of bytes.
int64_t wav_max_frames();

class WavWriter : public FrameSink {
public:
    WavWriter(ByteOutput& out, int rate_hz, std::optional<int64_t> chip_frames = std::nullopt);
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Frames at the chip's rate.
    void write(const int16_t* frames, int count) override;
    // Writes what the resampler still holds and completes the file. The
    // output's owner then commits it.
    void finish();

    int rate_hz() const { return rate_hz_; }

private:
    void write_samples(const int16_t* samples, size_t count);
    std::vector<uint8_t> header(uint64_t data_bytes) const;

    ByteOutput& out_;
    int rate_hz_;
    std::optional<uint64_t> announced_bytes_;  // the data size the header gave
    uint64_t data_bytes_ = 0;
    bool finished_ = false;
    std::optional<RenderResampler> resampler_;  // none at the chip's own rate
    std::vector<int16_t> resampled_;
    std::vector<uint8_t> bytes_;
};

}  // namespace fmdeck
