// A display of the emulated PC's screen on the host: the window (SDL2) or
// the terminal. It is the keyboard's host (HostService: served on every key
// poll, waited on when no key waits, paced by a FramePacer), and besides
// shows the host's title of what plays and tells the signal that ended the
// player. The signals it takes beside its input (a SignalPipe) are given
// when it opens.
//
// Every key it gets it types as the user's (a TypedKey, with the host's key
// it is, if any), and it is the keyboard's gate: once the host takes its
// keys (platform/pc/host_keys.h), the display hands each to it when it
// reaches the front of the keyboard's queue, in its turn among the others;
// and the next key after the host's help closes the help and does nothing
// else. It shows what the host shows of its own, never in the VGA's memory:
// lines beside the screen where it has room for them, and the host's help
// over the screen or instead of it until the next key.
//
// Foreground only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/bios_keyboard.h"
#include "platform/pc/host_keys.h"
#include "platform/pc/host_service.h"

namespace fmdeck {

class Display : public HostService, public KeyGate {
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
    // The player's values in words (program/host_texts.h), for a view that
    // shows no status line of the screen's own; by default nowhere.
    virtual void set_player_line(std::string_view line) { static_cast<void>(line); }
    // The host's help, a line each, shown until the next key, which does
    // nothing else.
    virtual void show_help(const std::vector<std::string>& lines) = 0;
    // A descriptor of the host's own (the session bus) that the wait
    // watches beside the display's input: readable, it ends the wait as a
    // key does. -1: none. A display that cannot watch it (the window, whose
    // waits are SDL's) leaves it to the next poll, as it does its signals.
    void watch_beside_input(int fd) { beside_input_ = fd; }

    // A key at the front of the keyboard's queue: the one after the help
    // closes it; a host key goes to the host, if it takes them.
    bool takes(const TypedKey& key) override {
        if (close_help()) {
            return true;
        }
        if (!key.host || host_keys_ == nullptr) {
            return false;
        }
        host_keys_->host_key(*key.host);
        return true;
    }

protected:
    int beside_input() const { return beside_input_; }

    // Takes the help away if it is shown: whether it was.
    virtual bool close_help() = 0;
    // Whether the host takes its keys.
    bool takes_host_keys() const { return host_keys_ != nullptr; }

private:
    HostKeyListener* host_keys_ = nullptr;
    int beside_input_ = -1;
};

}  // namespace fmdeck
