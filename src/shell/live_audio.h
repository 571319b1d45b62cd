// The player's sound on the host, opened at start and kept while the
// program runs: the default audio device when one opens, its frames pulled
// from the machine through the live pump and the live resampler (libsoxr,
// minimum phase, a few milliseconds held, so a key is heard at once) at the
// device's rate; otherwise the null back-end, which keeps the machine at
// real-time pace and drops its frames (also when SDL_AUDIODRIVER=dummy,
// which plays to nobody). Never fails.
//
// The host may hold the machine's clock (a pause, a seek): the sound fades
// out within a few milliseconds, and back in once it plays again.
//
// Made and destroyed in the foreground, with interrupts enabled.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "engine/engine.h"
#include "engine/live_pump.h"
#include "platform/host/audio_backend.h"
#include "platform/host/resampler.h"
#include "program/host_controls.h"

namespace fmdeck {

class LiveAudio final : public MachineHold {
public:
    explicit LiveAudio(Engine& engine);
    LiveAudio(const LiveAudio&) = delete;
    LiveAudio& operator=(const LiveAudio&) = delete;

    // False when the frames are computed and dropped.
    bool hasSound() const { return backend_->has_sound(); }
    // One line for the user: what takes the frames, or why nothing does.
    const std::string& description() const { return backend_->description(); }

    // Holds the machine's clock: once this returns, no pull runs the
    // machine until play(). Not with interrupts disabled (a pull may be
    // waiting for them).
    void hold() override { pump_->hold(holdPatience); }
    void play() override { pump_->play(); }
    bool held() const { return pump_->held(); }
    // How long a hold waits for the back-end's pull to fade out: a device
    // that stopped calling back is not waited for longer.
    static constexpr std::chrono::milliseconds holdPatience{200};

private:
    Engine& engine_;
    std::optional<Resampler> resampler_;
    std::optional<LivePump> pump_;
    std::unique_ptr<AudioBackend> backend_;  // last: stops pulling before the pump goes
};

}  // namespace fmdeck
