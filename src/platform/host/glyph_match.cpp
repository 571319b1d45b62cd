#include "platform/host/glyph_match.h"

#include <bit>
#include <vector>

#include "platform/formats/utf8.h"
#include "platform/pc/rom_font.h"

namespace fmdeck {

namespace {

struct Candidate {
    char32_t character;
    uint64_t pixels;     // row 0 in the top byte
    bool block = false;  // a block element: may serve inverted
};

constexpr uint64_t pack(const GlyphRows& rows) {
    uint64_t pixels = 0;
    for (uint8_t row : rows) {
        pixels = pixels << 8 | row;
    }
    return pixels;
}

constexpr GlyphRows rows_where(bool (*lit)(int row, int column)) {
    GlyphRows rows{};
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            if (lit(r, c)) {
                rows[r] |= static_cast<uint8_t>(0x80 >> c);
            }
        }
    }
    return rows;
}

// Block elements: eighths from the bottom and the left, the top and right
// eighths, halves and quadrants.
std::vector<Candidate> block_elements() {
    std::vector<Candidate> blocks;
    for (int n = 1; n <= 8; ++n) {  // ▁ .. █: the lowest n rows
        GlyphRows rows{};
        for (int r = 8 - n; r < 8; ++r) {
            rows[r] = 0xFF;
        }
        blocks.push_back({static_cast<char32_t>(0x2580 + n), pack(rows)});
    }
    for (int n = 1; n <= 7; ++n) {  // ▏ .. ▉: the leftmost n columns
        GlyphRows rows{};
        rows.fill(static_cast<uint8_t>(0xFF00 >> n));
        blocks.push_back({static_cast<char32_t>(0x2590 - n), pack(rows)});
    }
    blocks.push_back({U'▀', pack(rows_where([](int r, int) { return r < 4; }))});
    blocks.push_back({U'▐', pack(rows_where([](int, int c) { return c >= 4; }))});
    blocks.push_back({U'▔', pack(rows_where([](int r, int) { return r == 0; }))});
    blocks.push_back({U'▕', pack(rows_where([](int, int c) { return c == 7; }))});
    // Quadrants: bit 0 upper left, 1 upper right, 2 lower left, 3 lower right.
    // clang-format off
    const std::pair<char32_t, int> quadrants[] = {
        {U'▘',  1},
        {U'▝',  2},
        {U'▖',  4},
        {U'▗',  8},
        {U'▚',  9},
        {U'▞',  6},
        {U'▛',  7},
        {U'▜', 11},
        {U'▙', 13},
        {U'▟', 14},
    };
    // clang-format on
    for (const auto& [character, mask] : quadrants) {
        GlyphRows rows{};
        for (int r = 0; r < 8; ++r) {
            const int lower = r >= 4 ? 4 : 0;
            rows[r] = static_cast<uint8_t>(((mask & (1 << lower)) != 0 ? 0xF0 : 0) |
                                           ((mask & (2 << lower)) != 0 ? 0x0F : 0));
        }
        blocks.push_back({character, pack(rows)});
    }
    return blocks;
}

std::vector<Candidate> make_candidates() {
    std::vector<Candidate> candidates;
    for (int code = 0; code < 256; ++code) {
        GlyphRows rows{};
        for (int r = 0; r < 8; ++r) {
            rows[r] = rom_font_8x8[code * rom_font_height + r];
        }
        candidates.push_back({cp437_unicode[code], pack(rows)});
    }
    for (Candidate block : block_elements()) {
        block.block = true;
        candidates.push_back(block);
    }
    return candidates;
}

// How far apart two shapes look: the pixels that differ, plus how
// differently the ink falls over the cell's sixteen 2x2 blocks, so that a
// stroke one pixel off costs less than a stroke missing.
int shape_distance(uint64_t a, uint64_t b) {
    int distance = std::popcount(a ^ b);
    for (int block_row = 0; block_row < 4; ++block_row) {
        for (int block_column = 0; block_column < 4; ++block_column) {
            const int shift = 56 - 16 * block_row + 6 - 2 * block_column;
            const uint64_t mask = (uint64_t{0x0303} << shift);
            const int ink_a = std::popcount(a & mask);
            const int ink_b = std::popcount(b & mask);
            distance += ink_a > ink_b ? ink_a - ink_b : ink_b - ink_a;
        }
    }
    return distance;
}

// A glyph with ink never maps to a blank character. Inverted, only the
// block elements serve: a letter in swapped colours reads as nothing.
// Plain shapes win ties, so a full block shows as a block, not as a space in
// swapped colours.
GlyphStandIn best_match(uint64_t pixels, const std::vector<Candidate>& candidates) {
    GlyphStandIn best{U' ', false, 1 << 20};
    if (pixels == 0) {
        return {U' ', false, 0};
    }
    for (const Candidate& candidate : candidates) {
        if (candidate.pixels == 0) {
            continue;
        }
        const int distance = shape_distance(pixels, candidate.pixels);
        if (distance < best.distance) {
            best = {candidate.character, false, distance};
        }
    }
    for (const Candidate& candidate : candidates) {
        if (!candidate.block || ~candidate.pixels == 0) {
            continue;
        }
        const int distance = shape_distance(~pixels, candidate.pixels);
        if (distance < best.distance) {
            best = {candidate.character, true, distance};
        }
    }
    return best;
}

}  // namespace

GlyphStandIn closest_character(const GlyphRows& glyph) {
    return best_match(pack(glyph), make_candidates());
}

GlyphTable::GlyphTable() {
    for (std::string& text : utf8_) {
        text.assign(1, ' ');
    }
}

bool GlyphTable::match(const std::array<GlyphRows, 256>& font) {
    if (matched_ && font == font_) {
        return false;
    }
    const std::vector<Candidate> candidates = make_candidates();
    for (int code = 0; code < 256; ++code) {
        const GlyphStandIn best = best_match(pack(font[code]), candidates);
        stand_ins_[code] = best;
        utf8_[code] = utf8_of(best.character);
    }
    font_ = font;
    matched_ = true;
    return true;
}

}  // namespace fmdeck
