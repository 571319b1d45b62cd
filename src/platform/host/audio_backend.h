// What takes the machine's frames in real time and whose thread is the
// machine thread: the program's live audio (shell/live_audio.h) opens one at
// start and keeps it while the program runs; nothing else learns which one
// it is.
//   device   an SDL audio device; its callback pulls the frames at the
//            device's rate (sdl_audio.h)
//   null     no device: a thread keeps real-time pace and pulls the chip's
//            frames, which it drops (null_audio.h); the user is told once
//            that there is no sound
// Offline renders need no back-end: the render's player runs the machine on
// the caller's thread (engine/song_player.h). A back-end pulls from its
// construction (the device from start()) to its destruction. Destroy it with
// interrupts enabled: it waits for the machine thread to finish its block,
// and that thread may be waiting for the lock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace fmdeck {

// `count` frames (left, right, ...) at the back-end's rate into `frames`,
// from the machine; called on the back-end's thread.
using FramePull = std::function<void(int16_t* frames, int count)>;

class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    // False when the frames are computed and dropped: the user hears nothing.
    virtual bool has_sound() const = 0;
    // One line for the user: what takes the frames, or why nothing does.
    virtual const std::string& description() const = 0;
};

}  // namespace fmdeck
