#include "platform/formats/wav_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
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

std::string quoted(const std::filesystem::path& path) {
    return "\"" + path.string() + "\"";
}

}  // namespace

WavWriter::WavWriter(std::filesystem::path target, int rate_hz)
    : target_(std::move(target)), rate_hz_(rate_hz) {
    if (rate_hz < wav_min_rate_hz || rate_hz > wav_max_rate_hz) {
        throw std::runtime_error(
            "the rate of " + quoted(target_) + " must be from " + std::to_string(wav_min_rate_hz) +
            " to " + std::to_string(wav_max_rate_hz) + " Hz, not " + std::to_string(rate_hz));
    }
    if (rate_hz != chip_frames_per_second) {
        resampler_.emplace(chip_frames_per_second, rate_hz);
    }
    temporary_ = target_;
    temporary_ += "." + std::to_string(getpid()) + ".part";
    const int fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        fail("cannot create a file beside");
    }
    file_ = fdopen(fd, "wb");
    if (file_ == nullptr) {
        const int error = errno;
        ::close(fd);
        ::unlink(temporary_.c_str());
        errno = error;
        fail("cannot write");
    }
    try {
        write_header(0);
    } catch (...) {
        std::fclose(file_);
        ::unlink(temporary_.c_str());
        throw;
    }
}

WavWriter::~WavWriter() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
    if (!finished_) {
        ::unlink(temporary_.c_str());
    }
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
    if (file_ == nullptr) {
        throw std::logic_error(quoted(target_) + " finished twice");
    }
    if (resampler_) {
        resampled_.clear();
        resampler_->flush(resampled_);
        write_samples(resampled_.data(), resampled_.size());
    }
    if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0) {
        fail("cannot write");
    }
    write_header(static_cast<uint32_t>(data_bytes_));
    if (std::fflush(file_) != 0 || ::fsync(fileno(file_)) != 0) {
        fail("cannot write");
    }
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (closed != 0) {
        fail("cannot write");
    }
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        fail("cannot put the finished file in place of");
    }
    finished_ = true;
}

void WavWriter::write_samples(const int16_t* samples, size_t count) {
    if (file_ == nullptr) {
        throw std::logic_error("frames written to " + quoted(target_) + " after it was finished");
    }
    if (count == 0) {
        return;  // a resampler with nothing held, or a render of no frames
    }
    if (data_bytes_ + 2 * count > wav_max_data_bytes) {
        throw std::runtime_error(quoted(target_) + " would be too long for a WAV file (at most " +
                                 std::to_string(wav_max_data_bytes / wav_bytes_per_frame /
                                                static_cast<uint64_t>(rate_hz_)) +
                                 " seconds at " + std::to_string(rate_hz_) + " Hz)");
    }
    bytes_.resize(2 * count);
    for (size_t i = 0; i < count; ++i) {
        put_le16(&bytes_[2 * i], static_cast<uint16_t>(samples[i]));
    }
    if (std::fwrite(bytes_.data(), 1, bytes_.size(), file_) != bytes_.size()) {
        fail("cannot write");
    }
    data_bytes_ += bytes_.size();
}

void WavWriter::write_header(uint32_t data_bytes) {
    std::array<uint8_t, wav_header_bytes> header{};
    std::memcpy(&header[0], "RIFF", 4);
    put_le32(&header[4], data_bytes + (wav_header_bytes - 8));
    std::memcpy(&header[8], "WAVEfmt ", 8);
    put_le32(&header[16], 16);
    put_le16(&header[20], 1);
    put_le16(&header[22], 2);
    put_le32(&header[24], static_cast<uint32_t>(rate_hz_));
    put_le32(&header[28], static_cast<uint32_t>(rate_hz_ * wav_bytes_per_frame));
    put_le16(&header[32], wav_bytes_per_frame);
    put_le16(&header[34], 16);
    std::memcpy(&header[36], "data", 4);
    put_le32(&header[40], data_bytes);
    if (std::fwrite(header.data(), 1, header.size(), file_) != header.size()) {
        fail("cannot write");
    }
}

void WavWriter::fail(const char* what) const {
    throw std::runtime_error(std::string(what) + " " + quoted(target_) + ": " +
                             std::strerror(errno));
}

}  // namespace fmdeck
