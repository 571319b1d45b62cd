/*
 * Connects SDL's pull model to the machine: the device asks for a buffer, audio_callback turns
 * bytes into frames, and fill runs the machine's clock until enough resampled sound is ready. The
 * constructor opens the device, builds the resampler for the rate it got and only then lets
 * playback start. Samples are interleaved stereo, so buffer sizes are twice the frame counts.
 */
#include "platform/host/sdl_audio.h"

#include <SDL.h>

#include <algorithm>
#include <stdexcept>

#include "platform/pc/machine.h"

namespace fmdeck {

namespace {

// Most devices run at 48 kHz natively; SDL may give another rate, which the
// resampler then targets. 1024 frames at 48 kHz is 21 ms.
constexpr int wanted_rate_hz = 48000;
constexpr int wanted_buffer_frames = 1024;

void audio_callback(void* backend, Uint8* stream, int bytes) {
    static_cast<SdlAudio*>(backend)->fill(reinterpret_cast<int16_t*>(stream),
                                          bytes / static_cast<int>(2 * sizeof(int16_t)));
}

}  // namespace

SdlAudio::SdlAudio(Machine& machine) : machine_(machine), input_(2 * input_block_frames) {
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
    // Only the rate may differ from what was asked, so fill can rely on 16-bit stereo.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device_ == 0) {
        // Copied before the subsystem stops, as later SDL calls may replace the error text.
        const std::string reason = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        throw std::runtime_error("cannot open an audio device: " + reason);
    }
    rate_hz_ = obtained.freq;
    buffer_frames_ = obtained.samples;
    try {
        resampler_.emplace(chip_frames_per_second, rate_hz_);
    } catch (...) {
        // A constructor that throws gets no destructor call, so device and subsystem are released
        // here.
        SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        throw;
    }
    // Enough that the callback never grows it: a buffer's worth plus one
    // block's output, twice over.
    const size_t block_out =
        input_block_frames * static_cast<size_t>(rate_hz_) / chip_frames_per_second + 64;
    // Counted in samples: at 48000 Hz a block gives 247 + 64 = 311 frames, so with a 1024-frame
    // buffer this reserves 4 * 1335 = 5340.
    converted_.reserve(4 * (static_cast<size_t>(buffer_frames_) + block_out));
    description_ = std::string("sound: ") + SDL_GetCurrentAudioDriver() + ", " +
                   std::to_string(rate_hz_) + " Hz, " + std::to_string(buffer_frames_) +
                   " frames a buffer";
    // SDL opens a device paused. Starting it last means the callback finds the resampler and
    // buffers ready.
    SDL_PauseAudioDevice(device_, 0);
}

SdlAudio::~SdlAudio() {
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlAudio::fill(int16_t* out, int frames) {
    const size_t wanted = 2 * static_cast<size_t>(frames);
    try {
        // The machine runs in whole blocks, so the last one usually overshoots; the surplus stays
        // in converted_ for the next call. From empty, 1024 frames at 48000 Hz take five blocks of
        // about 247.
        while (converted_.size() < wanted) {
            machine_.clock.run(input_block_frames, input_.data());
            resampler_->process(input_.data(), input_block_frames, converted_);
        }
    } catch (const std::exception&) {
        // The resampler failed: this buffer plays silence.
        std::fill(out, out + wanted, int16_t{0});
        // Half-filled output is dropped too, so the next call starts afresh.
        converted_.clear();
        return;
    }
    std::copy_n(converted_.begin(), wanted, out);
    converted_.erase(converted_.begin(), converted_.begin() + static_cast<long>(wanted));
}

}  // namespace fmdeck
