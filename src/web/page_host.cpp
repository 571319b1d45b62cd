/*
 * Decides when the VGA's picture goes to the canvas: serve() asks the pacer and compares
 * generations before present() paints into pixels_ and shows the changed rectangles, and wait()
 * bounds the page's turn by the same pacer.
 */
#include "web/page_host.h"

namespace fmdeck {

void PageHost::resize(int width, int height) {
    const bool fits = width > 0 && height > 0 && width <= maxSide && height <= maxSide;
    if (fits && width == width_ && height == height_) {
        return;
    }
    width_ = fits ? width : 0;
    height_ = fits ? height : 0;
    pixels_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_), 0);
    if (fits) {
        painter_.set_target(width_, height_, canvasLayout);
    }
    resized_ = true;
}

bool PageHost::serve() {
    const auto now = std::chrono::steady_clock::now();
    if (!pacer_.due(now)) {
        return false;
    }
    if (!resized_ && shownGeneration_ == vga_.generation()) {
        return false;
    }
    const bool presented = present();
    if (presented) {
        // A paint that changed nothing does not count as a frame.
        pacer_.presented(now);
    }
    return presented;
}

void PageHost::wait(std::chrono::microseconds longest) {
    const auto now = std::chrono::steady_clock::now();
    const auto until = pacer_.wait_until(now, longest);
    const auto wait = std::chrono::duration_cast<std::chrono::microseconds>(until - now);
    // At 30 frames a second, 20 ms waits for the frame and 100 ms does not.
    display_.wait(wait, wait <= pacer_.interval());
}

bool PageHost::present() {
    // Noted even without a canvas, so serve() then rests until the screen changes or a resize.
    shownGeneration_ = vga_.generation();
    resized_ = false;
    if (width_ == 0) {
        return false;
    }
    const std::vector<PixelRect>& changed = painter_.paint(vga_, pixels_.data(), width_);
    if (changed.empty()) {
        return false;
    }
    display_.show(pixels_.data(), width_, height_, changed);
    return true;
}

}  // namespace fmdeck
