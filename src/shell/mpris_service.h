// The player as desktops and media keys know players: the MPRIS interfaces
// (org.mpris.MediaPlayer2 and its .Player) on the session bus, under the
// name org.mpris.MediaPlayer2.fmdeck while the player runs (a second player
// takes org.mpris.MediaPlayer2.fmdeck.instance<pid>). Without a session bus
// it does nothing and says nothing; a bus that goes away is let go.
//
// What a desktop asks acts through the host's controls as the host's keys
// do: play and pause hold the machine's clock, the seeks and a position go
// through the checkpoints (a seek whose run would pass the library's seek
// reach is refused), next and previous move in the queue, Stop pauses and
// goes back to the song's start, Quit types the quit keys. The volume is the
// program's master volume, changed in its own 2-percent steps as Up and
// Down change it on the player screen (not while the file browser is open,
// whose keys those are). The song's title, file and length (its passes, or
// one pass when it loops, measured a slice at a time by a player whose chip
// only keeps time), the playback status, the volume and what can be done
// are published as they change (PropertiesChanged), and every seek that
// moved the song (Seeked).
//
// Foreground only: serve() is called at every key poll, where the calls
// that came are carried out and the changes published; fd() is watched
// beside the display's input.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "program/deck.h"
#include "program/host_controls.h"

namespace fmdeck {

class MprisService {
public:
    static constexpr const char* busName = "org.mpris.MediaPlayer2.fmdeck";
    static constexpr const char* objectPath = "/org/mpris/MediaPlayer2";

    // Connects to the session bus, when there is one, and asks for the
    // name; `repeat` is whether the queue starts again after its last song.
    MprisService(Deck& deck, HostControls& controls, bool repeat);
    ~MprisService();
    MprisService(const MprisService&) = delete;
    MprisService& operator=(const MprisService&) = delete;

    // The bus's descriptor, to watch for input; -1 without a bus.
    int fd() const;
    // Carries out the calls that came and publishes what changed.
    void serve();

    struct Bus;  // the connection and what it serves, in the source

private:
    std::unique_ptr<Bus> bus_;
};

// A file's URL: "file://" and the absolute path, each byte but the
// unreserved ones and '/' written as %XX.
std::string fileUrl(std::string_view absolutePath);

}  // namespace fmdeck
