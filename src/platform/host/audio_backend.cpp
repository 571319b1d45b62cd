/*
 * Tries the SDL device and, if that throws std::runtime_error, falls back to a silent back-end
 * that carries the reason.
 */
#include "platform/host/audio_backend.h"

#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "platform/host/null_audio.h"
#include "platform/host/sdl_audio.h"

namespace fmdeck {

std::unique_ptr<AudioBackend> open_realtime_audio(Machine& machine) {
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    // SDL's dummy driver opens without an error, so the fallback below would not catch it.
    if (driver != nullptr && std::string_view(driver) == "dummy") {
        return std::make_unique<NullAudio>(machine, "no sound: SDL_AUDIODRIVER=dummy");
    }
    try {
        return std::make_unique<SdlAudio>(machine);
    } catch (const std::runtime_error& error) {
        return std::make_unique<NullAudio>(machine, std::string("no sound: ") + error.what());
    }
}

}  // namespace fmdeck
