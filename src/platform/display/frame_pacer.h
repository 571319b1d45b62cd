// When a display presents the VGA's picture and how long its wait for input
// lasts, the same for the window, the terminal and the page: a frame at most
// once an interval (the window's display refresh, 60 a second in the
// terminal, 30 in the page), and only when the picture changed; a wait ends
// at the next frame while the picture changes, and once it has stood for
// half a second only after the longest wait the keyboard allows (a change
// then shows that much late, once). So the player's spinning loop runs once
// a frame while the screen changes and leaves the processor idle otherwise.
//
// Foreground only.
#pragma once

#include <chrono>

namespace fmdeck {

class FramePacer {
public:
    using clock = std::chrono::steady_clock;

    // `early`: how much before its time a frame still counts as due (the
    // page's animation frames come a display frame apart, give or take).
    explicit FramePacer(std::chrono::microseconds interval,
                        std::chrono::microseconds early = std::chrono::microseconds(0))
        : interval_(interval), early_(early) {}

    void set_interval(std::chrono::microseconds interval) { interval_ = interval; }
    std::chrono::microseconds interval() const { return interval_; }

    // Whether a frame may be presented at `now`.
    bool due(clock::time_point now) const { return now - last_present_ >= interval_ - early_; }
    // A frame was presented at `now`.
    void presented(clock::time_point now) { last_present_ = now; }
    // The next frame may come at once (after the display was taken back).
    void forget() { last_present_ = {}; }

    // When a wait for input that may last `longest` ends: at the next frame
    // while the picture changes; once it has stood for half a second, after
    // `longest`.
    clock::time_point wait_until(clock::time_point now, std::chrono::microseconds longest) const;

private:
    std::chrono::microseconds interval_;
    std::chrono::microseconds early_;
    clock::time_point last_present_{};
};

}  // namespace fmdeck
