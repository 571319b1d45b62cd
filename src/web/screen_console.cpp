/*
 * Turns characters written to a C++ stream into cells of the emulated text screen. No stream
 * buffer is set up, so each character arrives in overflow, which has put() place it and then moves
 * the BIOS cursor. Row and column are read from the VGA once, at construction, and tracked here
 * from then on.
 */
#include "web/screen_console.h"

namespace fmdeck {
namespace {

constexpr uint8_t set_cursor_position = 0x02;

}  // namespace

ScreenConsole::ScreenConsole(MemoryBus& memory, BiosVideo& bios_video, const Vga& vga)
    : memory_(memory),
      biosVideo_(bios_video),
      vga_(vga),
      row_(vga.cursor_row()),
      column_(vga.cursor_column()) {}

ScreenConsole::int_type ScreenConsole::overflow(int_type c) {
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        put(static_cast<uint8_t>(traits_type::to_char_type(c)));
        moveCursor();
    }
    // Returning eof would mark the stream as failed, so not_eof gives another value in its place.
    return traits_type::not_eof(c);
}

void ScreenConsole::put(uint8_t c) {
    switch (c) {
        case '\r':
            column_ = 0;
            return;
        case '\n':
            newLine();
            return;
        case '\t':
            // Writes at least one space, so a tab at column 8 goes on to 16. From column 77 it
            // wraps to column 0, which also ends the loop.
            do {
                put(' ');
            } while (column_ % 8 != 0);
            return;
        case '\b':
            column_ = column_ > 0 ? column_ - 1 : 0;
            return;
        case '\a':
            return;
        default:
            break;
    }
    store(row_, column_, c);
    if (++column_ == Vga::columns) {
        newLine();
    }
}

void ScreenConsole::newLine() {
    column_ = 0;
    if (row_ + 1 < vga_.rows()) {
        ++row_;
        return;
    }
    const uint32_t lineBytes = 2 * Vga::columns;
    // Rows are copied from the top down, so each is read before it is overwritten.
    for (int row = 1; row < vga_.rows(); ++row) {
        for (uint32_t i = 0; i < lineBytes; ++i) {
            const uint32_t at = Vga::text_buffer_address + row * lineBytes + i;
            memory_.write8(at - lineBytes, memory_.read8(at));
        }
    }
    for (int column = 0; column < Vga::columns; ++column) {
        store(row_, column, ' ');
    }
}

void ScreenConsole::store(int row, int column, uint8_t character) {
    // A cell is two bytes, character then attribute: row 1, column 2 lies at offset 2 * (80 + 2) =
    // 164.
    const uint32_t at = Vga::text_buffer_address + 2 * (row * Vga::columns + column);
    memory_.write8(at, character);
    memory_.write8(at + 1, attribute);
}

void ScreenConsole::moveCursor() {
    // The function number goes in AH, the row in DH and the column in DL: row 24, column 5 gives
    // 0x1805.
    BiosRegisters regs{.ax = set_cursor_position << 8,
                       .bx = 0,
                       .cx = 0,
                       .dx = static_cast<uint16_t>(row_ << 8 | column_)};
    biosVideo_.int_10h(regs);
}

}  // namespace fmdeck
