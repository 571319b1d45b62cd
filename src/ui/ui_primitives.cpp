#include "ui/ui_primitives.h"

#include <cstdarg>
#include <cstdio>
#include <new>

namespace fmdeck {

namespace {

// Offsets of the frame pieces from a style's base glyph.
constexpr uint8_t thinBase = 0xC8;
constexpr uint8_t thickBase = 0xC0;
constexpr int topLeft = 0;
constexpr int topEdge = 1;
constexpr int topRight = 2;
constexpr int bottomLeft = 3;
constexpr int bottomEdge = 4;
constexpr int bottomRight = 5;
constexpr int leftEdge = 6;
constexpr int rightEdge = 7;

}  // namespace

void UiPrimitives::printAt(int x, int y, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(formatBuffer_.data(), formatBuffer_.size(), format, args);
    va_end(args);
    video_.putString(x, y, formatBuffer_.data());
}

void UiPrimitives::drawBox(int x1, int y1, int x2, int y2, int style) {
    const uint8_t base = style == BOX_THIN ? thinBase : thickBase;
    auto piece = [base](int offset) { return static_cast<uint8_t>(base + offset); };
    video_.putCell(x1, y1, piece(topLeft));
    video_.putCell(x2, y1, piece(topRight));
    video_.putCell(x1, y2, piece(bottomLeft));
    video_.putCell(x2, y2, piece(bottomRight));
    // Counted in 64 bits, so that corners at the ends of the int range
    // cannot overflow; each cell outside the screen is dropped by putCell.
    for (int64_t x = x1 + int64_t{1}; x < x2; ++x) {
        video_.putCell(static_cast<int>(x), y1, piece(topEdge));
    }
    for (int64_t x = x1 + int64_t{1}; x < x2; ++x) {
        video_.putCell(static_cast<int>(x), y2, piece(bottomEdge));
    }
    for (int64_t y = y1 + int64_t{1}; y < y2; ++y) {
        video_.putCell(x1, static_cast<int>(y), piece(leftEdge));
    }
    for (int64_t y = y1 + int64_t{1}; y < y2; ++y) {
        video_.putCell(x2, static_cast<int>(y), piece(rightEdge));
    }
    for (int64_t y = y1 + int64_t{1}; y < y2; ++y) {
        for (int64_t x = x1 + int64_t{1}; x < x2; ++x) {
            video_.putCell(static_cast<int>(x), static_cast<int>(y), ' ');
        }
    }
}

void UiPrimitives::pushScreenRect(int x1, int y1, int x2, int y2) {
    if (depth_ >= savedRectSlots) {
        ++depth_;  // nothing saved: its pop restores nothing
        return;
    }
    if (slots_[depth_] != nullptr) {
        return;
    }
    const int64_t width = int64_t{x2} - x1 + 1;
    const int64_t height = int64_t{y2} - y1 + 1;
    // A rectangle larger than the whole screen is not saved (its pop then
    // restores nothing): no caller draws one, and its copy could not fit.
    constexpr int64_t screenCells = screenColumns * screenRows;
    if (width > 0 && height > 0 && width <= screenCells && height <= screenCells &&
        width * height <= screenCells) {
        auto rect = std::unique_ptr<SavedRect>(new (std::nothrow) SavedRect{});
        if (rect != nullptr) {
            rect->x = x1;
            rect->y = y1;
            rect->width = static_cast<int32_t>(width);
            rect->height = static_cast<int32_t>(height);
            rect->cells.reset(new (std::nothrow) uint8_t[static_cast<size_t>(width * height * 2)]);
            if (rect->cells != nullptr) {
                video_.saveRect(x1, y1, rect->width, rect->height, rect->cells.get());
                slots_[depth_] = std::move(rect);
            }
        }
    }
    ++depth_;
}

void UiPrimitives::popScreenRect() {
    if (depth_ == 0) {
        return;
    }
    --depth_;
    if (depth_ < savedRectSlots && slots_[depth_] != nullptr) {
        const SavedRect& rect = *slots_[depth_];
        video_.restoreRect(rect.x, rect.y, rect.width, rect.height, rect.cells.get());
        slots_[depth_].reset();
    }
}

}  // namespace fmdeck
