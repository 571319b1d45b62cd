#include "ui/text_video.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "ui/builtin_font.h"

namespace fmdeck {

namespace {

constexpr uint32_t textBufferAddress = 0xB8000;
constexpr uint32_t graphicsWindowAddress = 0xA0000;
constexpr uint16_t dacWriteIndexPort = 0x3C8;
constexpr uint16_t dacDataPort = 0x3C9;
constexpr uint16_t sequencerIndexPort = 0x3C4;
constexpr uint16_t graphicsIndexPort = 0x3CE;
constexpr int glyphBytes = 16;
constexpr int fontSlotBytes = 32;
constexpr int hiddenCursorRowColumn = 100;

// The registers fontPlaneOpen changes, in its order, with the values that
// give the processor plane 2 alone at 0xA0000 without odd/even addressing:
//   sequencer 2 (map mask)        0x04: writes reach plane 2
//   sequencer 4 (memory mode)     0x07: odd/even off, all 256 KB
//   graphics 5 (graphics mode)    0x00: write mode 0, plain reads
//   graphics 6 (miscellaneous)    0x04: 64 KB window at 0xA0000, no chaining
//   graphics 4 (read map select)  the plane
//   graphics 7 (colour don't care) 0xFF
struct PlaneRegister {
    uint16_t indexPort;
    uint8_t index;
};
constexpr PlaneRegister planeRegisters[6] = {
    {sequencerIndexPort, 2}, {sequencerIndexPort, 4}, {graphicsIndexPort, 5},
    {graphicsIndexPort, 6},  {graphicsIndexPort, 4},  {graphicsIndexPort, 7},
};

}  // namespace

TextVideo::TextVideo(PortBus& ports, MemoryBus& memory, BiosVideo& bios)
    : ports_(ports), memory_(memory), bios_(bios) {}

int TextVideo::shadowAlloc() {
    shadow_.reset(new (std::nothrow) ShadowScreen{});
    return shadow_ != nullptr ? 1 : 0;
}

void TextVideo::shadowFree() {
    shadow_.reset();
}

void TextVideo::setColor(int background, int foreground) {
    currentAttr_ = static_cast<uint8_t>(background * 16 + foreground);
}

int64_t TextVideo::cellOffset(int64_t x, int64_t y) {
    const int64_t rowStart =
        y >= 0 && y < screenRows ? rowOffsets[static_cast<size_t>(y)] : y * screenColumns * 2;
    return rowStart + 2 * x;
}

void TextVideo::storeCell(int64_t offset, uint8_t character) {
    if (shadow_ != nullptr && offset >= 0 && offset < screenBytes) {
        shadow_->bytes[static_cast<size_t>(offset)] = character;
        shadow_->bytes[static_cast<size_t>(offset) + 1] = currentAttr_;
    }
}

void TextVideo::putCell(int x, int y, uint8_t character) {
    storeCell(cellOffset(x, y), character);
}

void TextVideo::putString(int x, int y, const char* text) {
    for (int64_t offset = cellOffset(x, y); *text != '\0' && offset < screenBytes; offset += 2) {
        storeCell(offset, static_cast<uint8_t>(*text++));
    }
}

// Two cells per 32-bit store, one cell first when the count is odd.
void TextVideo::fillRow(int x, int y, int count, uint8_t character) {
    if (shadow_ == nullptr || count <= 0) {
        return;
    }
    const int64_t start = cellOffset(x, y);
    int first = static_cast<int>(std::clamp<int64_t>(start, 0, screenBytes));
    const int end =
        static_cast<int>(std::clamp<int64_t>(start + 2 * int64_t{count}, 0, screenBytes));
    if (first >= end) {
        return;
    }
    if (((end - first) / 2) % 2 != 0) {
        storeCell(first, character);
        first += 2;
    }
    const uint8_t pair[4] = {character, currentAttr_, character, currentAttr_};
    for (int offset = first; offset < end; offset += 4) {
        std::memcpy(&shadow_->bytes[offset], pair, sizeof pair);
    }
}

void TextVideo::fillColumn(int x, int y, int count, uint8_t character) {
    for (int i = 0; i < count; ++i) {
        storeCell(cellOffset(x, int64_t{y} + i), character);
    }
}

void TextVideo::clearScreen(uint8_t character) {
    fillRow(0, 0, screenColumns * screenRows, character);
}

void TextVideo::saveRect(int x, int y, int width, int height, uint8_t* buffer) const {
    if (shadow_ == nullptr || width <= 0) {
        return;
    }
    for (int row = 0; row < height; ++row, buffer += width * 2) {
        const int64_t start = cellOffset(x, int64_t{y} + row);
        for (int i = 0; i < width * 2; ++i) {
            const int64_t offset = start + i;
            buffer[i] = offset >= 0 && offset < screenBytes
                            ? shadow_->bytes[static_cast<size_t>(offset)]
                            : 0;
        }
    }
}

void TextVideo::restoreRect(int x, int y, int width, int height, const uint8_t* buffer) {
    if (shadow_ == nullptr || width <= 0) {
        return;
    }
    for (int row = 0; row < height; ++row, buffer += width * 2) {
        const int64_t start = cellOffset(x, int64_t{y} + row);
        for (int i = 0; i < width * 2; ++i) {
            const int64_t offset = start + i;
            if (offset >= 0 && offset < screenBytes) {
                shadow_->bytes[static_cast<size_t>(offset)] = buffer[i];
            }
        }
    }
}

// One block move of 8000 bytes in ascending order (2000 32-bit stores on
// the PC).
void TextVideo::screenFlush() {
    if (shadow_ == nullptr) {
        return;
    }
    memory_.write_block(textBufferAddress, shadow_->bytes.data(), screenBytes);
}

void TextVideo::int10(uint16_t ax, uint16_t bx, uint16_t dx) {
    BiosRegisters regs{.ax = ax, .bx = bx, .cx = 0, .dx = dx};
    bios_.int_10h(regs);
}

void TextVideo::screenInit() {
    int10(0x0003);  // mode 3: 80x25 colour text
    for (int offset = 0; offset < screenBytes; offset += 4) {
        memory_.write32(textBufferAddress + offset, 0);
    }
    int10(0x1112, 0x0000);  // the 8x8 ROM font into block 0: 50 rows
    for (const PaletteEntry& entry : paletteTable) {
        ports_.write(dacWriteIndexPort, entry.dacIndex);
        ports_.write(dacDataPort, entry.red);
        ports_.write(dacDataPort, entry.green);
        ports_.write(dacDataPort, entry.blue);
    }
    int10(0x1003, 0x0200);  // attribute bit 7: bright background, no blinking
    int10(0x0200, 0x0000, hiddenCursorRowColumn << 8 | hiddenCursorRowColumn);
}

void TextVideo::screenShutdown() {
    int10(0x1003, 0x0201);  // blinking back on
    for (int offset = 0; offset < screenBytes; offset += 4) {
        memory_.write32(textBufferAddress + offset, 0);
    }
    int10(0x0003);  // mode 3 brings back the ROM font, 25 rows, palette, cursor
}

void TextVideo::writeRegister(uint16_t indexPort, uint8_t index, uint8_t value, int savedSlot) {
    ports_.write(indexPort, index);
    savedRegisters_[savedSlot] = ports_.read(indexPort + 1);
    ports_.write(indexPort + 1, value);
}

void TextVideo::fontPlaneOpen(int plane) {
    plane &= 3;
    const std::array<uint8_t, 6> values = {static_cast<uint8_t>(1 << plane), 0x07, 0x00, 0x04,
                                           static_cast<uint8_t>(plane),      0xFF};
    for (int i = 0; i < 6; ++i) {
        writeRegister(planeRegisters[i].indexPort, planeRegisters[i].index, values[i], i);
    }
}

void TextVideo::fontPlaneClose() {
    for (int i = 0; i < 6; ++i) {
        ports_.write(planeRegisters[i].indexPort, planeRegisters[i].index);
        ports_.write(planeRegisters[i].indexPort + 1, savedRegisters_[i]);
    }
}

// Glyph k fills bytes 0-15 of the 32-byte slot of code firstCode + k; bytes
// 16-31 of each slot keep what they held.
void TextVideo::fontUpload(int firstCode, int count, const uint8_t* glyphs) {
    fontPlaneOpen(2);
    const int end = (firstCode + count) * fontSlotBytes;
    int copied = 0;
    for (int offset = firstCode * fontSlotBytes; offset < end;) {
        memory_.write8(graphicsWindowAddress + offset, glyphs[copied++]);
        ++offset;
        if (copied % glyphBytes == 0) {
            offset += fontSlotBytes - glyphBytes;
        }
    }
    fontPlaneClose();
}

void TextVideo::fontUploadBuiltin() {
    fontUpload(0, 256, builtinFont.data());
}

}  // namespace fmdeck
