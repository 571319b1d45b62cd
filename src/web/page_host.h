// The page as the host of the emulated PC's screen and keyboard, as the
// window is on a desktop: every key poll serves it, and it presents the
// VGA's picture into the page's canvas when the picture changed and the
// display is due, painted by the window's painter at the canvas's own size
// (the 720x400 picture in the largest 4:3 area, black bars around it, sharp
// nearest-neighbour scaling, only the cells that changed). When no key
// waits, the poll gives the page its turn (keys, sound, the page's hook)
// until the next frame of the display, or until input comes: the player's
// loop then runs once a display frame and leaves the processor idle between.
//
// The browser's side of it is a PageDisplay: the canvas and the turn. The
// page's keys reach the BIOS keyboard directly (they are typed while the
// player waits for its turn to end).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display/frame_pacer.h"
#include "platform/display/window_painter.h"
#include "platform/pc/host_service.h"
#include "platform/pc/vga.h"

namespace fmdeck {

// The pixels of a canvas: RGBA bytes in memory order, opaque.
inline constexpr PixelLayout canvasLayout{0, 8, 16, 0xFF000000u};

class PageDisplay {
public:
    virtual ~PageDisplay() = default;
    // Shows the `changed` rectangles of `pixels` (`width` x `height` in
    // canvasLayout, row after row) on the canvas.
    virtual void show(const uint32_t* pixels, int width, int height,
                      const std::vector<PixelRect>& changed) = 0;
    // Gives the page its turn until input comes for the keyboard or
    // `longest` has passed; with `untilFrame`, until the display's next
    // frame at the latest.
    virtual void wait(std::chrono::microseconds longest, bool untilFrame) = 0;
    // A line of the program's console output for the page to show.
    virtual void message(std::string_view line) = 0;
    // What the host shows of its own (program/host_texts.h), for the page's
    // title and its line under the screen, and whether the machine's clock
    // is held (the media keys' state).
    virtual void status(std::string_view text, bool paused) {
        static_cast<void>(text);
        static_cast<void>(paused);
    }
    // The host's help, over the screen until the next key.
    virtual void help(const std::vector<std::string>& lines) { static_cast<void>(lines); }
};

class PageHost : public HostService {
public:
    // The most pixels a side of the canvas may have.
    static constexpr int maxSide = 4096;

    PageHost(Vga& vga, PageDisplay& display) : vga_(vga), display_(display) {}

    // The canvas's size in pixels; the next present paints it all. A side
    // outside 1..maxSide shows nothing.
    void resize(int width, int height);
    bool serve() override;
    void wait(std::chrono::microseconds longest) override;
    // Presents what changed now, whether the display is due or not.
    bool present();

private:
    Vga& vga_;
    PageDisplay& display_;
    WindowPainter painter_;
    std::vector<uint32_t> pixels_;
    int width_ = 0;
    int height_ = 0;
    bool resized_ = false;
    // Animation frames come a display frame apart, give or take: a frame
    // that comes a quarter of a frame early is still due.
    static constexpr std::chrono::microseconds frameInterval{1'000'000 / 30};
    FramePacer pacer_{frameInterval, frameInterval - frameInterval * 3 / 4};
    // The screen's generation that the picture shows; none when it is to be
    // drawn anew.
    std::optional<uint64_t> shownGeneration_;
};

}  // namespace fmdeck
