// The host side of the emulated PC's screen and keyboard: a renderer that
// shows the VGA and turns the host's key events into keyboard strokes.
//
// The player's main loop spins: it redraws and polls "key waiting" without
// ever waiting. That poll is where the host is served, in the foreground, so
// the loop stays as the DOS program wrote it: the keyboard calls serve() on
// every poll, and when no key waits it lets the host wait for input until
// its next frame is due, so that the spinning loop runs once a frame while
// the picture changes, a few times a second while it stands, and leaves
// the processor idle otherwise.
#pragma once

#include <chrono>
#include <thread>

namespace fmdeck {

class HostService {
public:
    virtual ~HostService() = default;
    // Presents the VGA if it changed and the display is due, and hands the
    // host's pending key events to the keyboard. Returns true when a frame
    // was presented.
    virtual bool serve() = 0;
    // Waits until the host has input for the keyboard, or until the next
    // frame is due, or `longest` at most. This one just sleeps.
    virtual void wait(std::chrono::microseconds longest) { std::this_thread::sleep_for(longest); }
};

}  // namespace fmdeck
