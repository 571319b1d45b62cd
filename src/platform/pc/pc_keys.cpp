/*
 * Turns characters and key names into the scan code, character and shift flags that a BIOS
 * keyboard stores for a stroke. key_rows describes the US layout; make_ascii_keys() spreads it at
 * compile time into ascii_keys, a table indexed by ASCII code. The stroke functions look letters
 * up there and differ in the character and flags they put beside the scan code. cp437_code_of()
 * works apart from this, searching the font's Unicode table.
 */
#include "platform/pc/pc_keys.h"

#include <array>
#include <string_view>

#include "platform/pc/rom_font.h"

namespace fmdeck {

namespace {

struct AsciiKey {
    uint8_t scan_code = 0;
    bool shifted = false;
};

// Rows of the US keyboard: the characters of consecutive scan codes, plain
// and with Shift.
struct KeyRow {
    // Scan codes run on from here, one per character; plain and shifted must be equally long,
    // since one index walks both.
    uint8_t first_scan_code;
    std::string_view plain;
    std::string_view shifted;
};
// clang-format off
inline constexpr KeyRow key_rows[] = {
    {0x02, "1234567890-=",  "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]",  "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./",   "|ZXCVBNM<>?"},
    {0x39,            " ",             " "},
};
// clang-format on

constexpr std::array<AsciiKey, 128> make_ascii_keys() {
    std::array<AsciiKey, 128> keys{};
    for (const KeyRow& row : key_rows) {
        for (size_t i = 0; i < row.plain.size(); ++i) {
            const auto scan = static_cast<uint8_t>(row.first_scan_code + i);
            // A character that is the same with and without Shift, such as the space, does not
            // count as shifted.
            keys[static_cast<uint8_t>(row.shifted[i])] = {scan, row.shifted[i] != row.plain[i]};
            keys[static_cast<uint8_t>(row.plain[i])] = {scan, false};
        }
    }
    return keys;
}
inline constexpr std::array<AsciiKey, 128> ascii_keys = make_ascii_keys();
static_assert(ascii_keys['x'].scan_code == 0x2D && ascii_keys['P'].shifted);

}  // namespace

KeyStroke character_stroke(uint8_t character) {
    // Codes from 128 up lie outside the table and get scan code 0.
    const AsciiKey key = character < 128 ? ascii_keys[character] : AsciiKey{};
    return {character, key.scan_code, key.shifted ? shift_left : uint8_t{0}};
}

KeyStroke alt_stroke(uint8_t character) {
    if (character >= '0' && character <= '9') {
        // The 0 key sits after 9, so '1' gives index 0 (0x78) and '0' gives index 9 (0x81).
        const int index = character == '0' ? 9 : character - '1';
        return {0, static_cast<uint8_t>(scan_alt_1 + index), shift_alt};
    }
    const bool lower = character >= 'a' && character <= 'z';
    const bool upper = character >= 'A' && character <= 'Z';
    if (!lower && !upper) {
        return {};
    }
    return {0, ascii_keys[character].scan_code,
            static_cast<uint8_t>(shift_alt | (upper ? shift_left : 0))};
}

KeyStroke ctrl_stroke(uint8_t letter) {
    letter |= 0x20;  // either case
    if (letter < 'a' || letter > 'z') {
        return {};
    }
    // 'C' becomes 'c', which gives character 3 and scan code 0x2E.
    return {static_cast<uint8_t>(letter - 'a' + 1), ascii_keys[letter].scan_code, shift_ctrl};
}

KeyStroke scan_stroke(uint8_t scan_code, uint8_t shift_flags) {
    return {0, scan_code, shift_flags};
}

void type_quit_keys(BiosKeyboard& keyboard) {
    keyboard.clear();
    keyboard.type({0x1B, scan_escape, 0});
    keyboard.type(alt_stroke('x'));
}

int cp437_code_of(char32_t character) {
    if (character == U' ') {
        return ' ';
    }
    // Codes 0 and 255 are left out, so the no-break space that stands at 255 is not matched there.
    for (int code = 1; code < 255; ++code) {
        if (cp437_unicode[code] == character) {
            return code;
        }
    }
    return -1;
}

}  // namespace fmdeck
