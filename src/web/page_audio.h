// The page's live sound, run in turns. A page has one thread for the player
// and its machine (the audio output runs apart, in the browser's audio
// thread, and shares no memory with it), so the machine runs whenever the
// page's audio output asks for frames: the engine's live pump runs it for
// as many chip frames as make the frames asked for at the output's rate,
// interrupts and all, converted by the renders' resampler, the one filter
// that every render goes through, so that the page hears at its output's
// rate the frames a render at that rate holds. Between two turns the
// player's loop runs, as the foreground runs between two audio callbacks on
// the host.
//
// Without an audio output (none could be opened) the page runs the machine
// by its clock instead and drops the frames, as the null back-end does.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/live_pump.h"
#include "platform/formats/render_resampler.h"

namespace fmdeck {

class PageAudio {
public:
    // Throws std::invalid_argument for a rate the resampler cannot serve
    // (below 389 Hz; an audio output runs at 3000 Hz or more).
    explicit PageAudio(int outputRateHz);
    PageAudio(const PageAudio&) = delete;
    PageAudio& operator=(const PageAudio&) = delete;

    // The next `frames` frames at the output's rate, from -1 to 1: the left
    // samples, then the right ones, as Web Audio keeps them; they stay until
    // the next call. While the player has interrupts disabled the machine
    // may not run, and the frames are silence (the player never yields to
    // the page then, so this is a guard).
    const std::vector<float>& produce(Engine& engine, int frames);
    // Runs the machine for `chipFrames` frames and drops them.
    void runSilent(Engine& engine, int64_t chipFrames);

    int outputRateHz() const { return resampler_.output_rate_hz(); }
    // The machine's clock held (a pause, a seek) and let go, as the live
    // pump does it; the page's one thread never waits for a turn.
    void hold() { pump_.hold(std::chrono::milliseconds(0)); }
    void play() { pump_.play(); }
    bool held() const { return pump_.held(); }

private:
    RenderResampler resampler_;
    LivePump pump_;
    std::vector<int16_t> pulled_;
    std::vector<float> frames_;  // the last turn's
};

}  // namespace fmdeck
