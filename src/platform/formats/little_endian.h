// Numbers kept low byte first, as the PC keeps them in memory and as SOP,
// RIFF/WAVE and VGM files hold them: read from bytes, written into bytes,
// appended to a growing file. Plain functions, any thread.
#pragma once

#include <cstdint>
#include <vector>

namespace fmdeck {

constexpr uint16_t le16_at(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

constexpr uint32_t le32_at(const uint8_t* bytes) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
           uint32_t{bytes[3]} << 24;
}

constexpr void put_le16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

constexpr void put_le32(uint8_t* at, uint32_t value) {
    put_le16(at, static_cast<uint16_t>(value));
    put_le16(at + 2, static_cast<uint16_t>(value >> 16));
}

inline void append_le16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

inline void append_le32(std::vector<uint8_t>& out, uint32_t value) {
    append_le16(out, static_cast<uint16_t>(value));
    append_le16(out, static_cast<uint16_t>(value >> 16));
}

}  // namespace fmdeck
