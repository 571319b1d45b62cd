// The device back-end: an SDL audio device, opened at start. SDL's audio
// thread is the machine thread: its callback runs the machine for the frames
// it needs and converts them from the chip's 49716 Hz to the device's rate
// with the resampler. The device buffer holds about 20 ms, so a key is heard
// at once. Only the audio subsystem of SDL is started and stopped here; the
// window renderer starts video on its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/formats/resampler.h"
#include "platform/host/audio_backend.h"

namespace fmdeck {

class SdlAudio : public AudioBackend {
public:
    // Opens and starts the default device; throws std::runtime_error with
    // SDL's reason when there is none.
    explicit SdlAudio(Machine& machine);
    ~SdlAudio() override;  // closes the device once its callback has returned
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;

    bool has_sound() const override { return true; }
    const std::string& description() const override { return description_; }
    int rate_hz() const { return rate_hz_; }

    // The callback's work: `frames` frames at the device's rate into out.
    void fill(int16_t* out, int frames);

private:
    static constexpr int input_block_frames = 256;  // about 5 ms of the chip

    Machine& machine_;
    uint32_t device_ = 0;
    int rate_hz_ = 0;
    int buffer_frames_ = 0;
    std::string description_;
    std::optional<Resampler> resampler_;
    std::vector<int16_t> input_;
    std::vector<int16_t> converted_;  // resampled, not yet handed over
};

}  // namespace fmdeck
