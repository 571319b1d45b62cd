/*
 * Opens an SDL device for stereo 16-bit frames and passes its callback's buffer to a stored pull
 * function. The constructor leaves the device paused, start() stores the function before it lets
 * the callback run, and the destructor closes the device while that function still exists.
 */
#include "platform/host/sdl_audio.h"

#include <SDL.h>

#include <stdexcept>
#include <utility>

namespace fmdeck {

namespace {

// Most devices run at 48 kHz natively; SDL may give another rate, which the
// resampler then targets. 1024 frames at 48 kHz is 21 ms.
constexpr int wanted_rate_hz = 48000;
constexpr int wanted_buffer_frames = 1024;

void audio_callback(void* backend, Uint8* stream, int bytes) {
    // SDL gives the buffer's size in bytes and a stereo frame takes 4, so 4096 bytes ask for 1024
    // frames.
    static_cast<SdlAudio*>(backend)->fill(reinterpret_cast<int16_t*>(stream),
                                          bytes / static_cast<int>(2 * sizeof(int16_t)));
}

}  // namespace

SdlAudio::SdlAudio() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // the player takes its signals itself
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        throw std::runtime_error(std::string("cannot start SDL audio: ") + SDL_GetError());
    }
    SDL_AudioSpec wanted{};
    wanted.freq = wanted_rate_hz;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    wanted.samples = wanted_buffer_frames;
    wanted.callback = audio_callback;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    // Only the rate may come back changed; SDL converts the format and channels itself, so fill()
    // can count on stereo 16-bit frames.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device_ == 0) {
        // Copied before the subsystem stops, which may change SDL's error text. The throw skips
        // the destructor, so the subsystem is stopped here.
        const std::string reason = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        throw std::runtime_error("cannot open an audio device: " + reason);
    }
    rate_hz_ = obtained.freq;
    buffer_frames_ = obtained.samples;
    description_ = std::string("sound: ") + SDL_GetCurrentAudioDriver() + ", " +
                   std::to_string(rate_hz_) + " Hz, " + std::to_string(buffer_frames_) +
                   " frames a buffer";
}

SdlAudio::~SdlAudio() {
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlAudio::start(FramePull pull) {
    pull_ = std::move(pull);
    SDL_PauseAudioDevice(device_, 0);
}

void SdlAudio::fill(int16_t* out, int frames) {
    pull_(out, frames);
}

}  // namespace fmdeck
