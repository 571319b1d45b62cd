// A picture of 0xRRGGBB pixels as a sixel image (DEC's bitmap graphics, as
// xterm with a VT340 terminal id, foot, mlterm, WezTerm and Windows
// Terminal show them): the device control string that draws it at the
// cursor, its top-left corner at the top-left of the cursor's cell.
//
//   ESC P 9 ; 1 q          sixel data of square pixels; pixels left out keep
//                          what was there
//   " 1 ; 1 ; w ; h        square pixels again (a terminal may take either),
//                          the image's size
//   # n ; 2 ; r ; g ; b    colour register n, in percent (0-100)
//   # n  sixels  $         a band in colour n: one character per column,
//                          63 + six bits (bit 0 the band's top row);
//                          ! count char repeats; $ returns to the band's start
//   -                      the next band of six rows
//   ESC \                  the end
//
// Each image brings its own registers, one per colour it holds (the text
// screen has 16); one of more than 256 colours is refused (empty). The
// levels in percent are the protocol's: a colour comes back within 2 of
// each 8-bit level. Foreground only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fmdeck {

class SixelEncoder {
public:
    // Appends the image of `width` x `height` pixels at `pixels`, rows
    // `pitch` pixels apart.
    void append(std::string& out, const uint32_t* pixels, int pitch, int width, int height);

private:
    std::vector<uint32_t> palette_;
    std::vector<uint8_t> indices_;  // one per pixel of the image
    std::vector<uint8_t> bands_;    // per colour, one sixel per column
    std::vector<bool> used_;
};

}  // namespace fmdeck
