// The terminal's picture mode: the VGA's screen as its exact pixels, the
// same 720x400 picture as the window's (its font, the ninth column, the
// blinking), scaled by nearest neighbour to the largest 4:3 area of the
// terminal's cells and shown through a graphics protocol: sixel images or
// kitty's. Only what changed is sent: the window painter tells which pixels
// changed, and the terminal cells they touch are sent again as pictures,
// each a rectangle of whole cells, placed at its top-left cell.
//
// Sixel images are drawn where the cursor is and move it below them, so
// the picture leaves the terminal's last row free: an image ending there
// would scroll the screen. A terminal that limits the size of a sixel image
// gets larger rectangles in pieces. Kitty images stay beside the text until
// deleted: each cell remembers the image on top of it, and an image is
// deleted once no cell shows it any more, so the terminal keeps no more
// images than cells. Foreground only.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/display/window_painter.h"
#include "platform/host/sixel_image.h"
#include "platform/pc/vga.h"

namespace fmdeck {

enum class PictureProtocol { sixel, kitty };

// The terminal's size in cells and the size of a cell in pixels.
struct TerminalGeometry {
    int columns = 0;
    int rows = 0;
    int cell_width = 0;
    int cell_height = 0;
    bool operator==(const TerminalGeometry&) const = default;
};

class TerminalPicture {
public:
    // `largest_image`: the biggest sixel image the terminal takes, in
    // pixels (0: no limit).
    explicit TerminalPicture(PictureProtocol protocol, int largest_image_width = 0,
                             int largest_image_height = 0);

    PictureProtocol protocol() const { return protocol_; }
    // The rows of the terminal that the picture covers.
    int picture_rows(int rows) const;

    // The bytes that bring the terminal to the VGA's picture in the given
    // phase of blinking; empty when nothing changed. A new geometry sends
    // everything.
    std::string paint(const Vga& vga, const TerminalGeometry& geometry, bool blink_visible);
    // The terminal was cleared: the next paint sends everything.
    void forget();
    // What takes the pictures off the terminal before it is given back.
    std::string clear();

private:
    struct CellRect {
        int column = 0;
        int row = 0;
        int columns = 0;
        int rows = 0;
    };
    void mark_changed(const PixelRect& rect);
    std::vector<CellRect> changed_rects();
    void send(std::string& out, const CellRect& rect);
    void send_kitty(std::string& out, const CellRect& rect);

    PictureProtocol protocol_;
    int largest_width_;
    int largest_height_;
    TerminalGeometry geometry_;
    int picture_rows_ = 0;
    WindowPainter painter_;
    std::vector<uint32_t> pixels_;  // the terminal's picture rows, 0xRRGGBB
    std::vector<uint8_t> changed_;  // per cell of those rows
    SixelEncoder sixel_;
    // Kitty: the image on top of each cell (0 none), and how many cells
    // each image still shows.
    std::vector<uint32_t> owner_;
    std::unordered_map<uint32_t, int> cells_shown_;
    uint32_t next_id_ = 1;
    bool images_unknown_ = true;  // images of an earlier paint may be there
};

}  // namespace fmdeck
