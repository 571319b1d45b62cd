/*
 * Keeps a scaled pixel copy of the screen and sends the parts that changed as images. paint() lets
 * painter_ draw into pixels_, mark_changed() turns the pixel rectangles it reports into flags per
 * cell, changed_rects() uses up those flags to form cell rectangles, and send() encodes these from
 * pixels_. pixels_ lasts from one paint to the next, since a cell is sent whole even when only
 * some of its pixels were redrawn. For kitty, owner_ and cells_shown_ follow which images are
 * still visible and must change together.
 */
#include "platform/host/terminal_picture.h"

#include <algorithm>

#include "platform/host/indexed_png.h"
#include "platform/host/kitty_image.h"

namespace fmdeck {

namespace {

// Image ids count up, each image above the earlier ones; past this all are
// deleted and counting starts again.
constexpr uint32_t last_image_id = 0x7FFFFFFF;

// Takes cells counted from 0, while the terminal counts from 1: column 0, row 0 gives 1;1.
void move_to(std::string& out, int column, int row) {
    out += "\x1b[" + std::to_string(row + 1) + ';' + std::to_string(column + 1) + 'H';
}

}  // namespace

TerminalPicture::TerminalPicture(PictureProtocol protocol, int largest_image_width,
                                 int largest_image_height)
    : protocol_(protocol),
      largest_width_(largest_image_width),
      largest_height_(largest_image_height) {}

// On 54 rows sixel gets 53 and kitty 54; a single row leaves sixel none, and paint() then sends
// nothing.
int TerminalPicture::picture_rows(int rows) const {
    return protocol_ == PictureProtocol::sixel ? std::max(rows - 1, 0) : rows;
}

// Drops the records of kitty images without deleting the images themselves; images_unknown_ makes
// the next paint do that first. next_id_ goes on counting, so the new images still get higher ids.
void TerminalPicture::forget() {
    painter_.forget();
    std::fill(owner_.begin(), owner_.end(), 0);
    cells_shown_.clear();
    images_unknown_ = true;
}

std::string TerminalPicture::clear() {
    std::string out;
    if (protocol_ == PictureProtocol::kitty) {
        append_kitty_delete_all(out);
    }
    // The records have to match the emptied terminal, so that a later paint starts from nothing.
    forget();
    return out;
}

std::string TerminalPicture::paint(const Vga& vga, const TerminalGeometry& geometry,
                                   bool blink_visible) {
    std::string out;
    // Cell sizes are divisors further down, and a zero or negative size leaves no picture to draw.
    // The stored geometry stays as it was.
    if (geometry.columns <= 0 || geometry.rows <= 0 || geometry.cell_width <= 0 ||
        geometry.cell_height <= 0) {
        return out;
    }
    // The buffers follow the geometry: 120x54 cells of 10x20 pixels give sixel 1200x1060 pixels
    // and 6360 cells. After this block changed_ and owner_ have one entry per picture cell, which
    // the indexing below depends on.
    if (geometry != geometry_ || picture_rows_ != picture_rows(geometry.rows)) {
        geometry_ = geometry;
        picture_rows_ = picture_rows(geometry.rows);
        const int width = geometry.columns * geometry.cell_width;
        const int height = picture_rows_ * geometry.cell_height;
        painter_.set_target(width, height);
        pixels_.assign(static_cast<size_t>(width) * height, 0);
        const size_t cells = static_cast<size_t>(geometry.columns) * picture_rows_;
        changed_.assign(cells, 0);
        forget();
        owner_.assign(cells, 0);
    }
    if (picture_rows_ == 0) {
        return out;
    }
    if (protocol_ == PictureProtocol::kitty && (images_unknown_ || next_id_ >= last_image_id)) {
        append_kitty_delete_all(out);
        // Deleting all images also removes those still on show, so forget() has the whole picture
        // painted again under ids from 1. It sets images_unknown_ too, which is why the flag is
        // cleared only after this.
        if (next_id_ >= last_image_id) {
            next_id_ = 1;
            forget();
        }
        std::fill(owner_.begin(), owner_.end(), 0);
        cells_shown_.clear();
        images_unknown_ = false;
    }
    const int pitch = painter_.width();
    for (const PixelRect& rect : painter_.paint(vga, pixels_.data(), pitch, blink_visible)) {
        mark_changed(rect);
    }
    for (const CellRect& rect : changed_rects()) {
        send(out, rect);
    }
    return out;
}

// Rounds outwards to whole cells: with cells 10 pixels wide, x 15 and width 10 give first column 1
// and end column 3, so columns 1 and 2 are marked. The end is exclusive and held to the grid,
// which keeps the writes inside changed_.
void TerminalPicture::mark_changed(const PixelRect& rect) {
    const int first_column = rect.x / geometry_.cell_width;
    const int end_column = std::min(
        (rect.x + rect.width + geometry_.cell_width - 1) / geometry_.cell_width, geometry_.columns);
    const int first_row = rect.y / geometry_.cell_height;
    const int end_row = std::min(
        (rect.y + rect.height + geometry_.cell_height - 1) / geometry_.cell_height, picture_rows_);
    for (int row = first_row; row < end_row; ++row) {
        for (int column = first_column; column < end_column; ++column) {
            changed_[static_cast<size_t>(row) * geometry_.columns + column] = 1;
        }
    }
}

// The changed cells as rectangles: the runs of each row, a run lengthening
// the rectangle of the same columns that ends in the row above. `open`
// holds, per column, the last rectangle that began there.
std::vector<TerminalPicture::CellRect> TerminalPicture::changed_rects() {
    std::vector<CellRect> rects;
    std::vector<int> open(static_cast<size_t>(geometry_.columns), -1);
    for (int row = 0; row < picture_rows_; ++row) {
        uint8_t* cells = &changed_[static_cast<size_t>(row) * geometry_.columns];
        int column = 0;
        while (column < geometry_.columns) {
            if (cells[column] == 0) {
                ++column;
                continue;
            }
            int end = column;
            // Clears the flags as it reads them, so changed_ is all zero again for the next paint.
            while (end < geometry_.columns && cells[end] != 0) {
                cells[end++] = 0;
            }
            // Runs over columns 2 and 3 in rows 4 and 5 become one rectangle of 2x2 cells. A run
            // over columns 2 to 4 in row 5 would start its own, and so would one in row 6 if row 5
            // had none, because the rectangle then ends too early to be continued.
            const int above = open[column];
            if (above >= 0 && rects[above].columns == end - column &&
                rects[above].row + rects[above].rows == row) {
                ++rects[above].rows;
            } else {
                open[column] = static_cast<int>(rects.size());
                rects.push_back({column, row, end - column, 1});
            }
            column = end;
        }
    }
    return rects;
}

void TerminalPicture::send(std::string& out, const CellRect& rect) {
    if (protocol_ == PictureProtocol::kitty) {
        send_kitty(out, rect);
        return;
    }
    // In pieces no larger than the terminal takes.
    const int piece_columns =
        largest_width_ > 0 ? std::max(largest_width_ / geometry_.cell_width, 1) : rect.columns;
    // At least one cell in either direction, or the loops would not advance. A limit of 1000
    // pixels with cells 10 wide gives pieces of 100 columns, so a rectangle of 120 columns goes
    // out as 100 and 20.
    const int piece_rows =
        largest_height_ > 0 ? std::max(largest_height_ / geometry_.cell_height, 1) : rect.rows;
    for (int row = rect.row; row < rect.row + rect.rows; row += piece_rows) {
        const int rows = std::min(piece_rows, rect.row + rect.rows - row);
        for (int column = rect.column; column < rect.column + rect.columns;
             column += piece_columns) {
            const int columns = std::min(piece_columns, rect.column + rect.columns - column);
            move_to(out, column, row);
            const int pitch = painter_.width();
            // The first pixel of the piece's top-left cell: row 2, column 3 with 10x20 cells and a
            // pitch of 1200 is 2 * 20 * 1200 + 3 * 10 = 48030.
            const uint32_t* start = pixels_.data() +
                                    static_cast<size_t>(row) * geometry_.cell_height * pitch +
                                    static_cast<size_t>(column) * geometry_.cell_width;
            sixel_.append(out, start, pitch, columns * geometry_.cell_width,
                          rows * geometry_.cell_height);
        }
    }
}

// Sends the rectangle as one PNG under a fresh id, then hands its cells over from the images that
// had them. The deletes come after the new image in the output, so the cells are covered before an
// old image goes.
void TerminalPicture::send_kitty(std::string& out, const CellRect& rect) {
    const int pitch = painter_.width();
    const uint32_t* start = pixels_.data() +
                            static_cast<size_t>(rect.row) * geometry_.cell_height * pitch +
                            static_cast<size_t>(rect.column) * geometry_.cell_width;
    const std::string png = encode_indexed_png(start, pitch, rect.columns * geometry_.cell_width,
                                               rect.rows * geometry_.cell_height);
    if (png.empty()) {
        return;
    }
    const uint32_t id = next_id_++;
    move_to(out, rect.column, rect.row);
    append_kitty_image(out, id, png);
    // The new image covers its cells; one that no cell shows any more goes.
    for (int row = rect.row; row < rect.row + rect.rows; ++row) {
        for (int column = rect.column; column < rect.column + rect.columns; ++column) {
            uint32_t& owner = owner_[static_cast<size_t>(row) * geometry_.columns + column];
            if (owner != 0) {
                const auto shown = cells_shown_.find(owner);
                // The count drops with every cell taken. If image 1 shows 4 cells and image 2
                // takes 3 of them, 1 is left and image 1 stays; when a later image takes that one
                // too, the count reaches 0 and image 1 is deleted.
                if (shown != cells_shown_.end() && --shown->second == 0) {
                    append_kitty_delete(out, owner);
                    cells_shown_.erase(shown);
                }
            }
            owner = id;
        }
    }
    // Each cell of the rectangle now has this id as its owner, so the count starts at their
    // number, and the counts keep adding up to the owned cells in owner_.
    cells_shown_[id] = rect.columns * rect.rows;
}

}  // namespace fmdeck
