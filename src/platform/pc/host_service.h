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

// When a host's wait for input ends, for one that presents a frame every
// `interval` at most and only on a change: at its next frame while the
// picture changes; once it has stood for half a second, after `longest`
// (a change then shows that much late, once).
inline std::chrono::steady_clock::time_point next_frame_due(
    std::chrono::steady_clock::time_point now, std::chrono::steady_clock::time_point last_present,
    std::chrono::microseconds interval, std::chrono::microseconds longest) {
    constexpr auto standing = std::chrono::milliseconds(500);
    const auto latest = now + longest;
    if (now - last_present >= standing) {
        return latest;
    }
    const auto next = last_present + interval > now ? last_present + interval : now + interval;
    return next < latest ? next : latest;
}

}  // namespace fmdeck
