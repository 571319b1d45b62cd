/*
 * Checks how typed characters and digit keys become host keys. A table drives the character
 * lookup, with letters and control codes that must give none, and the checks after it cover the
 * lookup by symbol and by digit key.
 */
#include "platform/pc/host_keys.h"

#include <gtest/gtest.h>

namespace fmdeck {
namespace {

TEST(HostKeys, CharactersNameTheHostsKeysAndNothingElse) {
    const struct {
        char32_t character;
        std::optional<HostKey> key;
    } cases[] = {
        {U' ', HostKey{HostAction::pause}},
        {U'[', HostKey{HostAction::back}},
        {U']', HostKey{HostAction::forward}},
        {U'{', HostKey{HostAction::backLong}},
        {U'}', HostKey{HostAction::forwardLong}},
        {U'<', HostKey{HostAction::previousSong}},
        {U'>', HostKey{HostAction::nextSong}},
        {U'?', HostKey{HostAction::help}},
        {U'1', HostKey{HostAction::muteTrack, 0}},
        {U'9', HostKey{HostAction::muteTrack, 8}},
        {U'0', HostKey{HostAction::muteTrack, 9}},
        {U'!', HostKey{HostAction::muteTrack, 10}},
        {U'(', HostKey{HostAction::muteTrack, 18}},
        {U')', HostKey{HostAction::muteTrack, 19}},
        {U'a', std::nullopt},
        {U'X', std::nullopt},
        {U'\r', std::nullopt},
        {0x1B, std::nullopt},
        {U'-', std::nullopt},
        {U'\u00F8', std::nullopt},  // Alt+X as an 8-bit meta terminal sends it
    };
    for (const auto& c : cases) {
        // The cast prints a failing character as its code, since C++20 deletes the narrow stream's
        // output of char32_t.
        EXPECT_EQ(host_key_of_character(c.character), c.key) << static_cast<int>(c.character);
    }
    // By the key, the digits are not symbols.
    EXPECT_EQ(host_key_of_symbol(U'1'), std::nullopt);
    // Tracks count from 0 and the 0 key follows 9, so 1 is track 0 and 0 is track 9; Shift adds
    // 10. The extra parentheses keep the comma within the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(host_key_of_digit(1, true), (HostKey{HostAction::muteTrack, 10}));
    EXPECT_EQ(host_key_of_digit(0, false), (HostKey{HostAction::muteTrack, 9}));
    EXPECT_EQ(host_key_of_digit(0, true), (HostKey{HostAction::muteTrack, 19}));
}

}  // namespace
}  // namespace fmdeck
