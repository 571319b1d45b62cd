// The device back-end: an SDL audio device, opened at start. SDL's audio
// thread is the machine thread: once started, its callback pulls the frames
// it needs at the device's rate. The device buffer holds about 20 ms, so a
// key is heard at once. Only the audio subsystem of SDL is started and
// stopped here; the window renderer starts video on its own.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host/audio_backend.h"

namespace fmdeck {

class SdlAudio : public AudioBackend {
public:
    // Opens the default device, paused; throws std::runtime_error with
    // SDL's reason when there is none.
    SdlAudio();
    ~SdlAudio() override;  // closes the device once its callback has returned
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;

    // The device plays what `pull` gives, from now until it closes.
    void start(FramePull pull);

    bool has_sound() const override { return true; }
    const std::string& description() const override { return description_; }
    int rate_hz() const { return rate_hz_; }
    int buffer_frames() const { return buffer_frames_; }

    // The callback's work: `frames` frames at the device's rate into out.
    void fill(int16_t* out, int frames);

private:
    uint32_t device_ = 0;
    int rate_hz_ = 0;
    int buffer_frames_ = 0;
    std::string description_;
    FramePull pull_;
};

}  // namespace fmdeck
