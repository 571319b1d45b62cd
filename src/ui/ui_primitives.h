// The building blocks of the player's screens on top of the text video layer:
// formatted text at a position, framed boxes in two styles, and a stack of
// six saved screen rectangles for pop-up windows. Everything lands in the
// ShadowScreen; nothing here flushes. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "ui/text_video.h"

namespace fmdeck {

// Box styles: the base glyph of the frame pieces.
inline constexpr int BOX_THIN = 0;   // glyphs 0xC8-0xCF
inline constexpr int BOX_THICK = 1;  // any other value: glyphs 0xC0-0xC7

// One saved screen rectangle: width * height cells, row after row.
struct SavedRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::unique_ptr<uint8_t[]> cells;
};

inline constexpr int savedRectSlots = 6;
inline constexpr int formatBufferBytes = 256;

class UiPrimitives {
public:
    explicit UiPrimitives(TextVideo& video) : video_(video) {}
    UiPrimitives(const UiPrimitives&) = delete;
    UiPrimitives& operator=(const UiPrimitives&) = delete;

    // Formats like printf into the 256-byte format buffer, then writes the
    // text from (x, y) rightwards in the current attribute. A text longer
    // than 255 characters is cut at 255.
    void printAt(int x, int y, const char* format, ...) __attribute__((format(printf, 4, 5)));

    // Frames the rectangle with corners (x1, y1) and (x2, y2), both inside
    // it, and fills its interior with spaces, all in the current attribute.
    void drawBox(int x1, int y1, int x2, int y2, int style);

    // Saves the cells of the rectangle (corners inclusive) on the stack; the
    // matching popScreenRect puts them back and releases them. Pushes and
    // pops pair like brackets: a push beyond the sixth (or one whose memory
    // cannot be had) saves nothing and its pop restores nothing, and a pop
    // with nothing pushed does nothing.
    void pushScreenRect(int x1, int y1, int x2, int y2);
    void popScreenRect();
    int depth() const { return depth_; }

private:
    TextVideo& video_;
    std::array<char, formatBufferBytes> formatBuffer_{};
    std::array<std::unique_ptr<SavedRect>, savedRectSlots> slots_;
    int depth_ = 0;
};

}  // namespace fmdeck
