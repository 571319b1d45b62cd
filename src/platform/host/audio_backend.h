// What runs the machine and takes its frames: the machine thread's home. The
// shell chooses one back-end at start and keeps it while the program runs;
// nothing else learns which one it is.
//   device   an SDL audio device; its callback pulls the frames (sdl_audio.h)
//   null     no device: a thread keeps real-time pace and drops the frames
//            (null_audio.h); the shell tells the user once that there is no
//            sound
//   offline  as fast as the machine goes, into a sink (offline_audio.h)
// A real-time back-end runs from its construction to its destruction. Destroy
// it with interrupts enabled: it waits for the machine thread to finish its
// block, and that thread may be waiting for the lock.
#pragma once

#include <memory>
#include <string>

namespace fmdeck {

struct Machine;

class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    // False when the frames are computed and dropped: the user hears nothing.
    virtual bool has_sound() const = 0;
    // One line for the user: what takes the frames, or why nothing does.
    virtual const std::string& description() const = 0;
};

// The device back-end when an audio device opens, else the null back-end
// (also when SDL_AUDIODRIVER=dummy, which plays to nobody). Never fails.
std::unique_ptr<AudioBackend> open_realtime_audio(Machine& machine);

}  // namespace fmdeck
