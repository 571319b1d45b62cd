/*
 * Runs the player from start-up through the key loop to the exit. Songs come from the caller's
 * first path, from requests polled at the top of each pass and from the browser; all go through
 * startSong(), which loads the song and reports whether it plays. keyAction() turns a key into an
 * action and act() carries it out. Quitting only clears running_, so the pass ends normally and
 * run() goes on to its exit steps, whose order matters.
 */
#include "program/main_program.h"

#include <array>

namespace fmdeck {
namespace {

// Nine thanks lines; each is printed after nine spaces.
inline constexpr std::array<std::string_view, 9> thanks = {
    "the OPL3's designers, for 36 operators on one chip",
    "everyone who wrote songs for it, one register at a time",
    "the people who measured the chip until it had no secrets left",
    "SDL, for the window, the keys and the sound",
    "libsoxr, for turning 49716 Hz into the rate of your speakers",
    "libpng, CLI11, GoogleTest and Google Benchmark",
    "Debian's console-data, for the 8x8 glyphs",
    "tmux and Xvfb, for letting the tests look at the screen",
    "you, for listening",
};

}  // namespace

// A key without a case gives none, which act() ignores, so unknown keys leave the loop running.
KeyAction keyAction(KeyCode key) {
    switch (key) {
        case KEY_UP:
            return KeyAction::raiseMasterVol;
        case KEY_DOWN:
            return KeyAction::lowerMasterVol;
        case KEY_RIGHT:
            return KeyAction::raiseAccelTempo;
        case KEY_LEFT:
            return KeyAction::lowerAccelTempo;
        case KEY_ALT_S:
            return KeyAction::switchMeterStyle;
        case KEY_ALT_P:
            return KeyAction::browse;
        case KEY_ALT_X:
            return KeyAction::quit;
        default:
            return KeyAction::none;
    }
}

void MainProgram::writeExitText(std::ostream& out) {
    out << "fmdeck " FMDECK_VERSION " - SOP songs on an emulated OPL3\n";
    out << "Special Thanx to:\n";
    for (const std::string_view line : thanks) {
        out << "         " << line << '\n';
    }
    out << "\n\n";
    out << "GoodBye... See You Again! :)_\n";
    out.flush();
}

bool MainProgram::run(const std::optional<std::string>& songPath,
                      const std::function<void()>& displayReleased) {
    // Start-up. The directory is read twice, as the browser's first folder
    // is its own copy.
    const std::optional<std::string> startupDirectory = screen_.directory.current_directory();
    if (const std::optional<std::string> folder = screen_.directory.current_directory()) {
        screen_.browser.songFolders()[browserFolderSlot] = *folder;
    }
    // The test runs from left to right, so the directory is searched only when no song is named
    // and a folder is on offer.
    if (!songPath && offeredFolder_ && holdsNoSong()) {
        screen_.browser.songFolders()[browserFolderSlot] = *offeredFolder_;
    }
    // Giving up here comes before screenInit(), so there is no screen to shut down;
    // displayReleased() is not called and no exit text is written.
    if (screen_.video.shadowAlloc() == 0) {
        return false;
    }
    screen_.video.screenInit();
    screen_.video.fontUploadBuiltin();
    engine_.control.resetSongState();
    screen_.playerScreen.drawPlayerFrame(playerFrameX, playerFrameY);
    screen_.video.screenFlush();
    // If this song fails, the songStarted_ callback may already ask for another, which the loop's
    // first pass takes.
    if (songPath) {
        startSong(*songPath);
    }

    // The key loop. The poll never waits; the keyboard's host paces it.
    running_ = true;
    while (running_) {
        // Requests are taken here, between two keys, so a song asked for while readKey() polls
        // starts only after that key's action is done.
        if (songRequests_) {
            if (const std::optional<std::string> requested = songRequests_()) {
                startSong(*requested);
            }
        }
        if (engine_.sequencer.playback().songPlaying != 0) {
            screen_.playerScreen.refreshPlayerScreen(playerFrameX, playerFrameY);
        }
        act(keyAction(screen_.keys.readKey()));
    }

    // Exit. Nothing typed may reach the command shell afterwards.
    while (engine_.machine.screen.keyboard.key_waiting()) {
        screen_.keys.readKey();
    }
    screen_.video.shadowFree();
    screen_.video.screenShutdown();
    // Called after the screen's shutdown and before the exit text, so the front end can give up
    // its display before out_ is written.
    displayReleased();
    engine_.control.stopSong();
    // Puts back the directory of start-up, whatever folder the run ended in, provided it could be
    // read then.
    if (startupDirectory) {
        screen_.directory.change_directory(*startupDirectory);
    }
    writeExitText(out_);
    return true;
}

void MainProgram::startSong(const std::string& path) {
    engine_.control.loadAndStartSong(path);
    // The callback hears of failed loads as well: the outcome is read from songPlaying after the
    // load, not from a return value.
    if (songStarted_) {
        songStarted_(path, engine_.sequencer.playback().songPlaying != 0);
    }
}

// Searches the current directory and stops at the first match of the mask that has the archive
// attribute. Matches without it are passed over, and a search that finds nothing gives true.
bool MainProgram::holdsNoSong() {
    DosDirectory& directory = screen_.directory;
    for (bool more = directory.find_first(browserMask, attribute_any); more;
         more = directory.find_next()) {
        if ((directory.match_attribute() & attribute_archive) != 0) {
            return false;
        }
    }
    return true;
}

void MainProgram::act(KeyAction action) {
    switch (action) {
        case KeyAction::none:
            break;
        case KeyAction::raiseMasterVol:
            engine_.control.raiseMasterVol();
            break;
        case KeyAction::lowerMasterVol:
            engine_.control.lowerMasterVol();
            break;
        case KeyAction::raiseAccelTempo:
            engine_.control.raiseAccelTempo();
            break;
        case KeyAction::lowerAccelTempo:
            engine_.control.lowerAccelTempo();
            break;
        case KeyAction::switchMeterStyle:
            // Any value but 0 counts as on and becomes 0, so after a press the setting is 0 or 1.
            engine_.settings.meterByPan = engine_.settings.meterByPan != 0 ? 0 : 1;
            break;
        case KeyAction::browse: {
            // The key loop stands still until the browser returns; a request made meanwhile waits
            // for the next pass and so starts after the song chosen here.
            const std::optional<std::string> chosen = screen_.browser.browseFile(
                browserX, browserY, browserFolderSlot, browserTitle, browserMask);
            screen_.video.screenFlush();
            if (chosen) {
                startSong(*chosen);
            }
            break;
        }
        case KeyAction::quit:
            running_ = false;
            break;
    }
}

}  // namespace fmdeck
