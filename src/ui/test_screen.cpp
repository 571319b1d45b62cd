#include "ui/test_screen.h"

namespace fmdeck {

void drawTestScreen(TextVideo& video, UiPrimitives& ui) {
    video.setColor(3, 0);
    video.clearScreen(' ');
    video.setColor(1, 15);
    video.fillRow(0, 0, 80, ' ');
    ui.printAt(2, 0, "fmdeck screen test: box styles, every glyph, all colours");

    // The two box styles, and a box two columns wide in each.
    video.setColor(10, 13);
    ui.drawBox(2, 2, 25, 8, BOX_THICK);
    ui.printAt(4, 4, "BOX_THICK %d", BOX_THICK);
    video.setColor(14, 1);
    ui.drawBox(28, 2, 51, 8, BOX_THIN);
    ui.printAt(30, 4, "BOX_THIN %d", BOX_THIN);
    video.setColor(9, 12);
    ui.drawBox(54, 2, 55, 8, BOX_THICK);
    ui.drawBox(57, 2, 58, 8, BOX_THIN);

    // A pop-up with its shadow, as the browser draws its window.
    video.setColor(0, 0);
    ui.drawBox(62, 3, 78, 9, BOX_THIN);
    video.setColor(10, 13);
    ui.drawBox(61, 2, 77, 8, BOX_THIN);
    ui.printAt(63, 3, "%-5s|%5d|", "pop", 42);
    ui.printAt(63, 5, "%05u%%", 7u);

    // Every glyph, 32 to a row, each cell followed by the same glyph again so
    // that joins between cells show.
    video.setColor(0, 15);
    video.fillRow(0, 10, 80 * 9, ' ');
    for (int code = 0; code < 256; ++code) {
        const int x = 8 + (code % 32) * 2, y = 11 + code / 32;
        video.putCell(x, y, static_cast<uint8_t>(code));
        video.putCell(x + 1, y, static_cast<uint8_t>(code));
    }
    for (int row = 0; row < 8; ++row) {
        ui.printAt(2, 11 + row, "%02X", row * 32);
    }

    // Every colour pair: background down, foreground across.
    for (int background = 0; background < 16; ++background) {
        for (int foreground = 0; foreground < 16; ++foreground) {
            video.setColor(background, foreground);
            ui.printAt(2 + foreground * 3, 21 + background, "%X%X", background, foreground);
            video.putCell(4 + foreground * 3, 21 + background, 0xAA);
        }
    }

    // The palette with its names.
    for (int colour = 0; colour < 16; ++colour) {
        video.setColor(colour, colour < 8 ? 15 : 0);
        ui.printAt(52, 21 + colour, " %2d %-10s DAC %2d ", colour, paletteTable[colour].name,
                   paletteTable[colour].dacIndex);
    }

    // Meter cells, pan markers, the note indicator and scroll-bar pieces.
    video.setColor(1, 4);
    video.fillRow(2, 39, 20, 0xAA);
    video.setColor(1, 9);
    ui.printAt(24, 39, "\x9D\x9E \xAD \x1E\xF4\x1F \xB3 \xFA");
    video.setColor(0, 7);
    video.fillColumn(50, 38, 4, 0xB3);

    drawTestScreenStatus(video, ui, KEY_NONE, 0);
}

void drawTestScreenStatus(TextVideo& video, UiPrimitives& ui, KeyCode lastKey, int keysRead) {
    video.setColor(1, 15);
    video.fillRow(0, 49, 80, ' ');
    ui.printAt(2, 49, "keys read: %d  last key: 0x%03X  (Esc or Alt+X quits)", keysRead, lastKey);
}

}  // namespace fmdeck
