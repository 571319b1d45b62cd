// The host side of the emulated PC's screen and keyboard: a renderer that
// shows the VGA and turns the host's key events into keyboard strokes.
//
// The player's main loop spins: it redraws and polls "key waiting" without
// ever waiting. That poll is where the host is served, in the foreground, so
// the loop stays as the DOS program wrote it: the keyboard calls serve() on
// every poll, and when no frame was presented and no key waits, it sleeps a
// little so that the spinning loop leaves the processor idle.
#pragma once

namespace fmdeck {

class HostService {
public:
    virtual ~HostService() = default;
    // Presents the VGA if it changed and the display is due, and hands the
    // host's pending key events to the keyboard. Returns true when a frame
    // was presented (the display's pacing then took its time already).
    virtual bool serve() = 0;
};

}  // namespace fmdeck
