// A display of the emulated PC's screen on the host: the window (SDL2) or
// the terminal. It is the keyboard's host (HostService: served on every key
// poll, waited on when no key waits, paced by a FramePacer), and besides
// shows the host's title of what plays and tells the signal that ended the
// player. The signals it takes beside its input (a SignalPipe) are given
// when it opens.
//
// Foreground only.
#pragma once

#include <string_view>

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
};

}  // namespace fmdeck
