/*
 * Streams interleaved 16-bit stereo through one soxr handle, which the object owns from
 * constructor to destructor. process and flush share convert, which grows the caller's vector, has
 * the library write into its tail and trims it to what came out. The filter keeps state between
 * calls, so input must come in order, with flush after the last of it.
 */
#include "platform/host/resampler.h"

#include <soxr.h>

#include <stdexcept>
#include <string>

namespace fmdeck {

namespace {

constexpr unsigned stereo = 2;
// Room for the frames a call may give beyond the rate ratio's share.
constexpr size_t output_slack_frames = 64;

}  // namespace

Resampler::Resampler(int input_rate_hz, int output_rate_hz)
    : input_rate_hz_(input_rate_hz), output_rate_hz_(output_rate_hz) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    soxr_io_spec_t io_no_dither = io;
    io_no_dither.flags |= SOXR_NO_DITHER;
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, SOXR_MINIMUM_PHASE);
    soxr_error_t error = nullptr;
    soxr_ = soxr_create(input_rate_hz, output_rate_hz, stereo, &error, &io_no_dither, &quality,
                        nullptr);
    if (error != nullptr || soxr_ == nullptr) {
        // The destructor does not run when the constructor throws, so the handle is released here.
        soxr_delete(soxr_);
        throw std::runtime_error("cannot resample " + std::to_string(input_rate_hz) + " Hz to " +
                                 std::to_string(output_rate_hz) + " Hz: " + soxr_strerror(error));
    }
}

Resampler::~Resampler() {
    soxr_delete(soxr_);
}

void Resampler::process(const int16_t* in, size_t frames, std::vector<int16_t>& out) {
    // An empty block must not reach convert: with a null pointer it would read as the end of the
    // input.
    if (frames > 0) {
        convert(in, frames, out);
    }
}

void Resampler::flush(std::vector<int16_t>& out) {
    convert(nullptr, 0, out);
}

// With no input (in == nullptr) the filter is drained until nothing comes out.
void Resampler::convert(const int16_t* in, size_t frames, std::vector<int16_t>& out) {
    size_t used = 0;
    for (;;) {
        // 1024 frames from 49716 to 48000 Hz give 988 + 64 = 1052 frames of room. When draining,
        // each round has the 64 alone.
        const size_t room = (frames - used) * static_cast<size_t>(output_rate_hz_) /
                                static_cast<size_t>(input_rate_hz_) +
                            output_slack_frames;
        const size_t old_size = out.size();
        out.resize(old_size + stereo * room);
        size_t in_done = 0;
        size_t out_done = 0;
        const soxr_error_t error =
            soxr_process(soxr_, in == nullptr ? nullptr : in + stereo * used, frames - used,
                         &in_done, out.data() + old_size, room, &out_done);
        // Trimmed before the error check, so `out` keeps no unwritten frames when this throws.
        out.resize(old_size + stereo * out_done);
        if (error != nullptr) {
            throw std::runtime_error(std::string("resampling failed: ") + error);
        }
        used += in_done;
        const bool input_taken = in != nullptr && used == frames;
        const bool drained = in == nullptr && out_done == 0;
        // Ends the loop when a round neither takes nor gives anything, which would otherwise
        // repeat forever.
        const bool stuck = in_done == 0 && out_done == 0;
        if (input_taken || drained || stuck) {
            return;
        }
    }
}

}  // namespace fmdeck
