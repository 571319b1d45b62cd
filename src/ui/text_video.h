// The text video layer: the player draws into ShadowScreen, an off-screen
// copy of the 80x50 colour text buffer, in one current attribute, and
// screenFlush copies the copy to the VGA in one move. The layer also sets the
// display up (mode, 50 rows, palette, bright backgrounds, cursor out of
// sight), uploads glyphs into the font plane and gives the display back.
//
// It reaches the machine only through the VGA's ports, the memory at 0xB8000
// and 0xA0000 and the BIOS video services. Main thread only; nothing here is
// locked, and nothing allocates after shadowAlloc.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/pc/bios_video.h"
#include "platform/pc/memory_bus.h"
#include "platform/pc/port_bus.h"

namespace fmdeck {

inline constexpr int screenColumns = 80;
inline constexpr int screenRows = 50;
inline constexpr int screenBytes = screenColumns * screenRows * 2;  // 8000

// Cell (x, y) is two bytes at 160 * y + 2 * x: the character code, then the
// attribute (bits 0-3 foreground, 4-7 background). Row-major like the VGA's
// text buffer, so a flush is a plain copy and a run past column 79 goes on at
// column 0 of the next row.
struct ShadowScreen {
    std::array<uint8_t, screenBytes> bytes{};
};

// Byte offset of the start of each row.
inline constexpr std::array<int, screenRows> rowOffsets = [] {
    std::array<int, screenRows> offsets{};
    for (int y = 0; y < screenRows; ++y) {
        offsets[y] = y * screenColumns * 2;
    }
    return offsets;
}();

// The 16 text colours: the DAC register that the VGA's default attribute
// mapping uses for each, and its 6-bit red, green and blue levels.
struct PaletteEntry {
    uint8_t dacIndex;
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    const char* name;  // descriptive only
};

// clang-format off
inline constexpr PaletteEntry paletteTable[16] = {
    { 0,  0,  0,  0,     "black"},
    { 1,  0,  0, 16,      "navy"},
    { 2, 43, 39, 63,  "lavender"},
    { 3, 10, 15, 20,     "slate"},
    { 4, 45, 62, 48,      "mint"},
    { 5, 31, 39, 36,      "sage"},
    {20, 25, 25, 30,     "steel"},
    { 7, 30, 30, 36,      "grey"},
    {56, 19, 19, 26, "dark grey"},
    {57, 63, 59, 36,     "cream"},
    {58, 51, 47, 36,       "tan"},
    {59, 38, 35, 36,     "taupe"},
    {60, 22, 19, 35,    "indigo"},
    {61, 35, 19, 27,      "plum"},
    {62, 39, 39, 45,    "silver"},
    {63, 57, 57, 63,     "white"},
};
// clang-format on

class TextVideo {
public:
    TextVideo(PortBus& ports, MemoryBus& memory, BiosVideo& bios);
    TextVideo(const TextVideo&) = delete;
    TextVideo& operator=(const TextVideo&) = delete;

    // Allocates ShadowScreen zero-filled: 1 on success, 0 when the memory
    // cannot be had. Until it succeeds (and after shadowFree) the drawing
    // operations and the flush do nothing.
    int shadowAlloc();
    void shadowFree();
    const ShadowScreen* shadow() const { return shadow_.get(); }

    // Drawing, into ShadowScreen only. Nothing clips: x before y, a run that
    // passes column 79 goes on in the next row. A cell that would fall outside
    // the 8000 bytes is not written.
    void setColor(int background, int foreground);
    uint8_t currentAttr() const { return currentAttr_; }
    void putCell(int x, int y, uint8_t character);
    void putString(int x, int y, const char* text);
    void fillRow(int x, int y, int count, uint8_t character);
    void fillColumn(int x, int y, int count, uint8_t character);
    void clearScreen(uint8_t character);
    // width x height cells (2 bytes each) between the screen at (x, y) and a
    // buffer of width * height * 2 bytes, row after row without gaps.
    void saveRect(int x, int y, int width, int height, uint8_t* buffer) const;
    void restoreRect(int x, int y, int width, int height, const uint8_t* buffer);
    void screenFlush();

    // The display.
    void screenInit();
    void screenShutdown();
    void fontPlaneOpen(int plane);
    void fontPlaneClose();
    void fontUpload(int firstCode, int count, const uint8_t* glyphs);
    void fontUploadBuiltin();

private:
    // Byte offset of cell (x, y); may lie outside the screen.
    static int64_t cellOffset(int64_t x, int64_t y);
    void storeCell(int64_t offset, uint8_t character);
    void int10(uint16_t ax, uint16_t bx = 0, uint16_t dx = 0);
    void writeRegister(uint16_t indexPort, uint8_t index, uint8_t value, int savedSlot);

    PortBus& ports_;
    MemoryBus& memory_;
    BiosVideo& bios_;
    std::unique_ptr<ShadowScreen> shadow_;
    uint8_t currentAttr_ = 0x07;
    // Sequencer 2 and 4, graphics controller 5, 6, 4 and 7, as fontPlaneOpen
    // found them.
    std::array<uint8_t, 6> savedRegisters_{};
};

}  // namespace fmdeck
