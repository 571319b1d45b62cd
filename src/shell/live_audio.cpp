/*
 * Chooses the back-end once, at construction: the SDL device with a resampler and a pump at its
 * rate, or the null back-end with a plain pump. Either way the back-end's callback pulls the
 * engine's frames through pump_. A std::runtime_error during the device's setup leads to the null
 * back-end, with the error's text in its description.
 */
#include "shell/live_audio.h"

#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "platform/host/null_audio.h"
#include "platform/host/sdl_audio.h"

namespace fmdeck {

LiveAudio::LiveAudio(Engine& engine) : engine_(engine) {
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    std::string reason = "no sound: SDL_AUDIODRIVER=dummy";
    if (driver == nullptr || std::string_view(driver) != "dummy") {
        try {
            auto device = std::make_unique<SdlAudio>();
            resampler_.emplace(chip_frames_per_second, device->rate_hz());
            // A buffer's worth plus what a block of the chip makes.
            const auto blockOut = static_cast<size_t>(LivePump::blockFrames) *
                                      static_cast<size_t>(device->rate_hz()) /
                                      chip_frames_per_second +
                                  64;
            pump_.emplace(
                [this](const int16_t* chipFrames, size_t count, std::vector<int16_t>& out) {
                    resampler_->process(chipFrames, count, out);
                },
                static_cast<size_t>(device->buffer_frames()) + blockOut, device->rate_hz());
            // Comes after the resampler and the pump are made, because the callback may use both
            // as soon as the device starts.
            device->start([this](int16_t* frames, int count) {
                pump_->pull(engine_, frames, static_cast<size_t>(count));
            });
            backend_ = std::move(device);
            return;
        } catch (const std::runtime_error& error) {
            reason = std::string("no sound: ") + error.what();
        }
    }
    // A failure may have come after these were made for the device. The device itself went when
    // the exception left the try block, so nothing pulls while the pump is replaced.
    resampler_.reset();
    pump_.emplace();
    backend_ = std::make_unique<NullAudio>(
        [this](int16_t* frames, int count) {
            pump_->pull(engine_, frames, static_cast<size_t>(count));
        },
        reason);
}

}  // namespace fmdeck
