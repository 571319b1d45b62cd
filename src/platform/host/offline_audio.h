// The offline back-end: runs the machine as fast as it goes and hands every
// frame to a sink. The caller's thread is the machine thread while run()
// works; the foreground's own port writes go in between calls.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/formats/frame_sink.h"
#include "platform/host/audio_backend.h"

namespace fmdeck {

class OfflineAudio : public AudioBackend {
public:
    OfflineAudio(Machine& machine, FrameSink& sink);

    // The next `frames` frames, into the sink.
    void run(int64_t frames);

    bool has_sound() const override { return true; }
    const std::string& description() const override { return description_; }

private:
    static constexpr int block_frames = 1024;

    Machine& machine_;
    FrameSink& sink_;
    const std::string description_ = "offline";
    std::array<int16_t, 2 * block_frames> block_{};
};

}  // namespace fmdeck
