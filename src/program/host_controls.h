// The host's controls around the DOS program, which the player on the host
// and the page share: what an emulator does with the machine it runs,
// beside the program and without changing anything it does. The front end
// hands it the host's keys (platform/pc/host_keys.h), calls tick() on every
// poll of the keyboard, and shows the texts of status() where the host
// shows things (titles, the page's line, the terminal's spare rows), never
// in the DOS program's screen memory.
//
//   pause   the machine's clock held (MachineHold): the sound fades out, the
//           program's key loop runs on and the keys it acts on still act
//   seeks   5 or 60 seconds of the song as it plays now (at the tempo of
//           now), back to the song's start at the most: forward runs the
//           machine on, back restores a checkpoint and runs on
//           (engine/checkpoint_trail.h); the settings of the moment stay;
//           the player screen draws the instruments that play there
//   queue   the songs named, each started through the program's own load
//           path, as a song chosen in its browser is; with passes, the next
//           one after a song's last pass (or when it is found standing
//           still); after the last song the program ends as Alt+X ends it
//           (the host types the quit keys), unless the queue repeats. A
//           song chosen in the browser is one of the queue's in this: after
//           it comes the one after the last of the queue that played. A song
//           that cannot be loaded is skipped, its reason a notice.
//   `<` `>` the previous and the next song (the first's previous is its own
//           start; after the last, without repeat, nothing: a notice)
//   mutes   tracks at the chip's output, kept from song to song
//   start   each song of the queue begins this far in
//
// Foreground only, at a key poll: the DOS program is then between two of
// its operations.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/pc/host_keys.h"
#include "program/deck.h"
#include "program/main_program.h"
#include "program/song_queue.h"
#include "ui/player_screen.h"

namespace fmdeck {

// How the host plays its songs.
struct HostPlay {
    int passes = 0;  // the passes of each song; 0: it loops for ever, as the DOS program did
    double startSeconds = 0;
    uint32_t mutedTracks = 0;  // bit n: track n + 1
};

// The machine's clock as the host holds it: the live sound's pump.
class MachineHold {
public:
    // Once this returns, nothing runs the machine until play().
    virtual void hold() = 0;
    virtual void play() = 0;

protected:
    ~MachineHold() = default;
};

// What the host shows of its own.
struct HostStatus {
    bool paused = false;
    std::string songPath;      // the song playing, as named or chosen; empty for none
    std::string songTitle;     // its title, in UTF-8
    double seconds = 0;        // into the song as played, passes and seeks counted
    int pass = 1;              // the pass playing, from 1
    int passes = 0;            // of HostPlay
    size_t queuePosition = 0;  // from 1, of the song playing; 0: not the queue's
    size_t queueSize = 0;
    uint32_t mutedTracks = 0;
    std::string browserEntry;  // the browser's highlighted entry, while it is open
    std::string notice;        // for a few seconds
    // The player's values, as its status line shows them: the song's place
    // (measure, beat, tick) and tempo while one plays, and the user's two
    // percentages.
    SongPosition position;
    int tempo = 0;
    int globalVolume = 0;
    int accelTempo = 0;
    int masterVol = 0;
    bool operator==(const HostStatus&) const = default;
};

class HostControls {
public:
    // The notice for a song that could not be loaded, as the front end shows
    // host names.
    using FailureNotice = std::function<std::string(const std::string& path)>;

    HostControls(Deck& deck, MachineHold& clock, SongQueue queue, HostPlay play,
                 FailureNotice failureNotice);
    HostControls(const HostControls&) = delete;
    HostControls& operator=(const HostControls&) = delete;

    // Gives the program the songs of the queue and hears of every start.
    void attach(MainProgram& program);
    // The song the program starts with: the queue's first.
    std::optional<std::string> firstSong();
    // What attach() ties to the program, for a front end that has songs of
    // its own to ask for as well.
    std::optional<std::string> takeRequest();
    void songStarted(const std::string& path, bool playing);
    // A new queue (a page's link): its first song is asked for at once.
    void setQueue(SongQueue queue);

    void hostKey(HostKey key);
    // Seeks as the keys do, to `seconds` of the song as it plays now, from
    // its start (passes counted); unless the machine would have to run more
    // than `reachSeconds` of the song to get there from where the seek starts
    // it (from where the song stands, or from the checkpoint it restores):
    // false then, with nothing changed, as when no song plays. A point after
    // the song's end plays on past it, as the machine would.
    bool seekTo(double seconds, double reachSeconds);
    // How many seeks have moved a song so far (the keys', seekTo's and the
    // start points'): a front end that tells of seeks looks for a change.
    uint64_t seekCount() const { return seekCount_; }
    // At every key poll: the queue's moves, a start point, the notices.
    void tick();

    bool paused() const { return paused_; }
    HostStatus status() const;
    // The help that ? and F1 show, a line each.
    static const std::vector<std::string>& helpLines();

    static constexpr std::chrono::seconds noticeTime{4};

private:
    void request(size_t index);
    void moveOn(bool byItself);
    bool seek(int64_t frames, bool relative, std::optional<int64_t> reach = std::nullopt);
    void setMuted(uint32_t tracks);
    void notice(std::string text);
    void quit();

    Deck& deck_;
    Engine& engine_;
    MachineHold& clock_;
    SongQueue queue_;
    HostPlay play_;
    FailureNotice failureNotice_;

    bool paused_ = false;
    size_t index_ = 0;        // the queue's song playing, or the last of it that played
    bool fromQueue_ = false;  // the song playing is index_'s
    struct Request {
        size_t index;
        std::string path;
    };
    std::optional<Request> asked_;       // taken by the program, not yet started
    std::optional<std::string> handed_;  // to hand to the program at its next pass
    std::string songPath_;
    bool startPending_ = false;
    bool movedOn_ = false;  // the song playing has had its passes
    size_t failuresInARow_ = 0;
    bool quitting_ = false;
    uint64_t seekCount_ = 0;
    std::string notice_;
    std::chrono::steady_clock::time_point noticeUntil_{};
};

}  // namespace fmdeck
