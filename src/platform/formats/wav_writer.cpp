#include "platform/formats/wav_writer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/formats/little_endian.h"
#include "platform/pc/sound_chip.h"

namespace fmdeck {

namespace {

// RIFF/WAVE header, all little-endian:
//   0  "RIFF"   4  file size - 8    8  "WAVE"
//  12  "fmt "  16  16 (fmt size)   20  1 (PCM)   22  2 (channels)
//  24  frames per second           28  bytes per second
//  32  4 (bytes per frame)         34  16 (bits per sample)
//  36  "data"  40  data size       44  the samples, left then right
constexpr size_t wav_header_bytes = 44;
constexpr int wav_bytes_per_frame = 4;
// The RIFF size field counts everything after its first 8 bytes in 32 bits.
constexpr uint64_t wav_max_data_bytes = 0xFFFFFFFFu - (wav_header_bytes - 8);

std::runtime_error too_long(int rate_hz) {
    return std::runtime_error("the render is too long for a WAV file (at most " +
                              std::to_string(wav_max_frames() / static_cast<int64_t>(rate_hz)) +
                              " seconds at " + std::to_string(rate_hz) + " Hz)");
}

}  // namespace

// The resampler's own count: the share of the rate ratio, rounded down, to
// a frame or so of what it gives (the writer pads or cuts to this count).
int64_t wav_frames_for(int64_t chip_frames, int rate_hz) {
    if (chip_frames <= 0) {
        return 0;
    }
    return RenderResampler::render_output_frames(chip_frames, chip_frames_per_second, rate_hz);
}

int64_t wav_max_frames() {
    return static_cast<int64_t>(wav_max_data_bytes / wav_bytes_per_frame);
}

WavWriter::WavWriter(ByteOutput& out, int rate_hz, std::optional<int64_t> chip_frames)
    : out_(out), rate_hz_(rate_hz) {
    if (rate_hz < wav_min_rate_hz || rate_hz > wav_max_rate_hz) {
        throw std::runtime_error(
            "a WAV file's rate must be from " + std::to_string(wav_min_rate_hz) + " to " +
            std::to_string(wav_max_rate_hz) + " Hz, not " + std::to_string(rate_hz));
    }
    if (chip_frames) {
        const int64_t frames = wav_frames_for(*chip_frames, rate_hz);
        if (frames > wav_max_frames()) {
            throw too_long(rate_hz);
        }
        announced_bytes_ = static_cast<uint64_t>(frames) * wav_bytes_per_frame;
    } else if (!out.can_seek()) {
        throw std::logic_error("a WAV stream needs its length up front");
    }
    if (rate_hz != chip_frames_per_second) {
        resampler_.emplace(chip_frames_per_second, rate_hz);
    }
    const std::vector<uint8_t> first = header(announced_bytes_.value_or(0));
    out_.write(first.data(), first.size());
}

void WavWriter::write(const int16_t* frames, int count) {
    if (count <= 0) {
        return;
    }
    if (!resampler_) {
        write_samples(frames, 2 * static_cast<size_t>(count));
        return;
    }
    resampled_.clear();
    resampler_->process(frames, static_cast<size_t>(count), resampled_);
    write_samples(resampled_.data(), resampled_.size());
}

void WavWriter::finish() {
    if (finished_) {
        throw std::logic_error("a WAV file finished twice");
    }
    if (resampler_) {
        resampled_.clear();
        resampler_->flush(resampled_);
        write_samples(resampled_.data(), resampled_.size());
    }
    finished_ = true;
    if (announced_bytes_) {
        // Short of the count (the resampler's own tail was shorter): silence.
        const std::vector<uint8_t> silence(4096, 0);
        while (data_bytes_ < *announced_bytes_) {
            const auto size = static_cast<size_t>(
                std::min<uint64_t>(silence.size(), *announced_bytes_ - data_bytes_));
            out_.write(silence.data(), size);
            data_bytes_ += size;
        }
        return;
    }
    const std::vector<uint8_t> last = header(data_bytes_);
    out_.write_at(0, last.data(), last.size());
}

void WavWriter::write_samples(const int16_t* samples, size_t count) {
    if (finished_) {
        throw std::logic_error("frames written to a WAV file after it was finished");
    }
    size_t bytes = 2 * count;
    if (announced_bytes_) {
        bytes = static_cast<size_t>(std::min<uint64_t>(bytes, *announced_bytes_ - data_bytes_));
    } else if (data_bytes_ + bytes > wav_max_data_bytes) {
        throw too_long(rate_hz_);
    }
    if (bytes == 0) {
        return;  // a resampler with nothing held, a render of no frames, or the count reached
    }
    bytes_.resize(bytes);
    for (size_t i = 0; i < bytes / 2; ++i) {
        put_le16(&bytes_[2 * i], static_cast<uint16_t>(samples[i]));
    }
    out_.write(bytes_.data(), bytes_.size());
    data_bytes_ += bytes_.size();
}

std::vector<uint8_t> WavWriter::header(uint64_t data_bytes) const {
    std::vector<uint8_t> bytes(wav_header_bytes, 0);
    const auto size = static_cast<uint32_t>(data_bytes);
    std::memcpy(&bytes[0], "RIFF", 4);
    put_le32(&bytes[4], size + (wav_header_bytes - 8));
    std::memcpy(&bytes[8], "WAVEfmt ", 8);
    put_le32(&bytes[16], 16);
    put_le16(&bytes[20], 1);
    put_le16(&bytes[22], 2);
    put_le32(&bytes[24], static_cast<uint32_t>(rate_hz_));
    put_le32(&bytes[28], static_cast<uint32_t>(rate_hz_ * wav_bytes_per_frame));
    put_le16(&bytes[32], wav_bytes_per_frame);
    put_le16(&bytes[34], 16);
    std::memcpy(&bytes[36], "data", 4);
    put_le32(&bytes[40], size);
    return bytes;
}

}  // namespace fmdeck
