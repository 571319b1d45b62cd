// The player's main program: start-up, the key loop and the exit sequence
// with its printed text. It is the foreground's only flow of control; the
// song plays from the timer interrupt on the machine thread meanwhile.
//
// Start-up saves the current directory, sets the 80x50 screen up with the
// program's font, draws the empty player screen and starts the song named on
// the command line, if any. The key loop never waits: while a song plays it
// redraws the player screen on every pass, then reads one key and acts on
// it. Alt+X ends the loop; the exit drains the keyboard, gives the screen
// back, stops the song, returns to the saved directory and prints the exit
// text.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "program/deck.h"
#include "ui/keys.h"

namespace fmdeck {

// What the key loop does with a key. Codes are compared exactly: shifted
// keys and every character key do nothing.
enum class KeyAction {
    none,
    raiseMasterVol,
    lowerMasterVol,
    raiseAccelTempo,
    lowerAccelTempo,
    switchMeterStyle,
    browse,
    quit,
};

KeyAction keyAction(KeyCode key);

class MainProgram {
public:
    // Writes the exit text to `out`.
    MainProgram(Deck& deck, std::ostream& out)
        : engine_(deck.engine), screen_(deck.screen), out_(out) {}

    // Runs the whole program: start-up (with `songPath` started when given),
    // the key loop until Alt+X, and the exit. `displayReleased` runs once the
    // display is given back to the standard text mode, before the song stops
    // and the exit text is printed: the shell closes its renderer there, so
    // that the text reaches the host's normal screen. False, with nothing
    // shown and nothing changed, when the off-screen copy of the screen
    // cannot be had.
    bool run(const std::optional<std::string>& songPath,
             const std::function<void()>& displayReleased);

    static void writeExitText(std::ostream& out);

    // Where the browser first opens when no song is given and the current
    // directory holds no song of the browser's mask: the demo songs, for a
    // user who starts the player without knowing where they are. The DOS
    // program opened on an empty listing.
    void offerSongFolder(std::string folder) { offeredFolder_ = std::move(folder); }
    // Told of every song the program tries to start, and whether it plays:
    // the shell puts it in the title and reports a failure.
    void onSongStart(std::function<void(const std::string& path, bool playing)> observer) {
        songStarted_ = std::move(observer);
    }
    // Songs asked for from outside the keyboard (the host's queue, a page
    // that a song file was dropped on): asked at the start of every pass of
    // the key loop, and a path it gives is started there, as a song chosen
    // in the browser is (the song-start observer hears of it too).
    void setSongRequests(std::function<std::optional<std::string>()> next) {
        songRequests_ = std::move(next);
    }

private:
    void act(KeyAction action);
    void startSong(const std::string& path);
    bool holdsNoSong();

    Engine& engine_;
    ProgramScreen& screen_;
    std::ostream& out_;
    bool running_ = true;
    std::optional<std::string> offeredFolder_;
    std::function<void(const std::string&, bool)> songStarted_;
    std::function<std::optional<std::string>()> songRequests_;
};

}  // namespace fmdeck
