// A display of the emulated PC's screen on the host: the window (SDL2) or
// the terminal. It is the keyboard's host (HostService: served on every key
// poll, waited on when no key waits, paced by a FramePacer), and besides
// shows the host's title of what plays and tells the signal that ended the
// player. The signals it takes beside its input (a SignalPipe) are given
// when it opens.
//
// Once the host takes its keys (platform/pc/host_keys.h), the display hands
// them to it instead of the keyboard; and it shows what the host shows of
// its own, never in the VGA's memory: a line beside the screen where it has
// room for one, and the host's help over the screen or instead of it until
// the next key.
//
// Foreground only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/host_keys.h"
#include "platform/pc/host_service.h"

namespace fmdeck {

class Display : public HostService {
public:
    // The title of what plays, in UTF-8 (the names in it through
    // utf8_name); a host that shows another character set converts it (a
    // terminal's title bar, through terminal_text).
    virtual void set_title(std::string_view title) = 0;
    // The signal that ended the player (SIGINT, SIGTERM, SIGHUP; SIGHUP too
    // when the terminal went away), or 0.
    virtual int quit_signal() const = 0;

    // The host's keys go to `listener` (null, at first: to the keyboard,
    // as every other key).
    void take_host_keys(HostKeyListener* listener) { host_keys_ = listener; }
    // The host's line, in UTF-8 (names through utf8_name), where the
    // display has room beside the screen; by default nowhere.
    virtual void set_host_line(std::string_view line) { static_cast<void>(line); }
    // The host's help, a line each, shown until the next key, which does
    // nothing else.
    virtual void show_help(const std::vector<std::string>& lines) = 0;
    // A descriptor of the host's own (the session bus) that the wait
    // watches beside the display's input: readable, it ends the wait as a
    // key does. -1: none. A display that cannot watch it (the window, whose
    // waits are SDL's) leaves it to the next poll, as it does its signals.
    void watch_beside_input(int fd) { beside_input_ = fd; }

protected:
    int beside_input() const { return beside_input_; }

    // Hands a host key to the host, if it takes them: whether it went there.
    bool to_host(std::optional<HostKey> key) {
        if (!key || host_keys_ == nullptr) {
            return false;
        }
        host_keys_->host_key(*key);
        return true;
    }

private:
    HostKeyListener* host_keys_ = nullptr;
    int beside_input_ = -1;
};

}  // namespace fmdeck
