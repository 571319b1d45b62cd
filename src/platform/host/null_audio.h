// The null back-end: no audio device, or none wanted. A thread of its own is
// the machine thread: it keeps real-time pace by the host's steady clock,
// pulls the chip's frames that are due (49716 a second) and drops them, so
// the player plays on in silence.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/audio_backend.h"

namespace fmdeck {

class NullAudio : public AudioBackend {
public:
    // reason: the line the user is to see once, why there is no sound.
    // `pull` gives the chip's frames.
    NullAudio(FramePull pull, std::string reason);
    ~NullAudio() override;  // stops the thread after its current block
    NullAudio(const NullAudio&) = delete;
    NullAudio& operator=(const NullAudio&) = delete;

    bool has_sound() const override { return false; }
    const std::string& description() const override { return description_; }

private:
    void keep_pace();

    FramePull pull_;
    const std::string description_;
    std::vector<int16_t> discarded_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;  // under mutex_
    std::thread thread_;     // last: starts once all above is ready
};

}  // namespace fmdeck
