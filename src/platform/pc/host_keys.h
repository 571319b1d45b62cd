// The keys that the host around the DOS program takes before they reach the
// keyboard, as an emulator takes its own keys beside the machine's: only
// keys that the DOS program ignores (character keys, which its key loop and
// its browser pass over, and F1), the same in the window, the terminal and
// the page.
//
//   Space        pause and play
//   [  ]         back and forward 5 seconds of the song as it plays now
//   {  }         back and forward 60 seconds
//   <  >         the previous and the next song of the queue
//   1-9, 0       mute and unmute tracks 1 to 10
//   Shift+1-0    tracks 11 to 20: by the key in the window and the page,
//                whatever the layout prints; in a terminal, which sees only
//                characters, as the US layout's ! @ # $ % ^ & * ( )
//   ?  F1        the host's keys, shown until the next key
#pragma once

#include <cstdint>
#include <optional>

namespace fmdeck {

enum class HostAction : uint8_t {
    pause,
    back,
    forward,
    backLong,
    forwardLong,
    previousSong,
    nextSong,
    muteTrack,
    help,
};

struct HostKey {
    HostAction action = HostAction::help;
    int track = 0;  // 0 to 19, for muteTrack
    bool operator==(const HostKey&) const = default;
};

inline constexpr int hostShortSeekSeconds = 5;
inline constexpr int hostLongSeekSeconds = 60;

// The host key that a typed character is, in a terminal: the keys above,
// the digits and the US layout's shifted digits; none for any other.
std::optional<HostKey> host_key_of_character(char32_t character);
// The host key of one of the keys between the letters and the digits that
// a character names in the window and the page ([ ] { } < > ? Space): the
// digits go by their key instead. None for any other character.
std::optional<HostKey> host_key_of_symbol(char32_t character);
// The digit key `digit` (0-9) of the row above the letters, with Shift or not.
HostKey host_key_of_digit(int digit, bool shift);

// Where a display sends the host keys it takes; foreground only.
class HostKeyListener {
public:
    virtual void host_key(HostKey key) = 0;

protected:
    ~HostKeyListener() = default;
};

}  // namespace fmdeck
