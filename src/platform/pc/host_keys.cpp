/*
 * Maps a typed character to a host action, trying plain digits first, then the shifted digit
 * characters, then the symbols. Both digit paths meet in host_key_of_digit(), and a character that
 * matches nothing gives an empty result.
 */
#include "platform/pc/host_keys.h"

#include <string_view>

namespace fmdeck {
namespace {

// The US layout's characters on the digit keys 1, 2, ..., 9, 0 with Shift.
constexpr std::u32string_view shiftedDigits = U"!@#$%^&*()";

// Track 0-9 of the digit key that types `digit` (1 is the first, 0 the tenth).
int trackOfDigit(int digit) {
    // The 0 key stands after 9 on the keyboard, so it comes last.
    return digit == 0 ? 9 : digit - 1;
}

}  // namespace

std::optional<HostKey> host_key_of_symbol(char32_t character) {
    switch (character) {
        case U' ':
            return HostKey{HostAction::pause};
        case U'[':
            return HostKey{HostAction::back};
        case U']':
            return HostKey{HostAction::forward};
        case U'{':
            return HostKey{HostAction::backLong};
        case U'}':
            return HostKey{HostAction::forwardLong};
        case U'<':
            return HostKey{HostAction::previousSong};
        case U'>':
            return HostKey{HostAction::nextSong};
        case U'?':
            return HostKey{HostAction::help};
        default:
            return std::nullopt;
    }
}

std::optional<HostKey> host_key_of_character(char32_t character) {
    if (character >= U'0' && character <= U'9') {
        return host_key_of_digit(static_cast<int>(character - U'0'), false);
    }
    if (const size_t shifted = shiftedDigits.find(character);
        shifted != std::u32string_view::npos) {
        // The position is turned back into a digit: '!' at 0 gives 1 and so track 10, ')' at 9
        // gives 0 and so track 19.
        return host_key_of_digit(static_cast<int>((shifted + 1) % 10), true);
    }
    return host_key_of_symbol(character);
}

HostKey host_key_of_digit(int digit, bool shift) {
    return {HostAction::muteTrack, trackOfDigit(digit % 10) + (shift ? 10 : 0)};
}

}  // namespace fmdeck
