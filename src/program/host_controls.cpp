/*
 * Turns host keys, queue moves and key polls into actions on the emulated machine and on the
 * program's song loading. A song request travels in two steps: request() fills asked_ and handed_,
 * the program's key loop empties handed_ through takeRequest(), and songStarted() matches the
 * reported path against asked_ to tell whether the start was the queue's. tick() makes a pending
 * start seek before it looks for the end of the passes, and then may move the queue on. Seeks hold
 * the clock while they read and move the machine, and let it run again unless the user has paused.
 */
#include "program/host_controls.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

#include "engine/fm/voices.h"
#include "platform/formats/utf8.h"
#include "platform/pc/pc_keys.h"

namespace fmdeck {

HostControls::HostControls(Deck& deck, MachineHold& clock, SongQueue queue, HostPlay play,
                           FailureNotice failureNotice)
    : deck_(deck),
      engine_(deck.engine),
      clock_(clock),
      queue_(std::move(queue)),
      play_(play),
      failureNotice_(std::move(failureNotice)) {
    // Going through setMuted() drops bits past the last track and puts the mutes on the chip
    // before a song starts.
    setMuted(play_.mutedTracks);
}

// Both callbacks capture this object, so it must outlive every use the program makes of them.
void HostControls::attach(MainProgram& program) {
    program.setSongRequests([this] { return takeRequest(); });
    program.onSongStart(
        [this](const std::string& path, bool playing) { songStarted(path, playing); });
}

std::optional<std::string> HostControls::firstSong() {
    if (queue_.empty()) {
        return std::nullopt;
    }
    request(0);
    // Taking the request at once empties handed_, or the key loop would start the same song a
    // second time; asked_ stays set, so songStarted() still knows the start as the queue's.
    return takeRequest();
}

std::optional<std::string> HostControls::takeRequest() {
    return std::exchange(handed_, std::nullopt);
}

// A new request replaces one not yet taken. index_ moves only when the start is reported, so two
// presses of the next key before that both count from the same song.
void HostControls::request(size_t index) {
    asked_ = Request{index, queue_.song(index)};
    handed_ = asked_->path;
}

void HostControls::setQueue(SongQueue queue) {
    queue_ = std::move(queue);
    // A song still playing no longer belongs to the queue: status() gives it position 0 until a
    // song of the new queue starts.
    index_ = 0;
    fromQueue_ = false;
    failuresInARow_ = 0;
    if (!queue_.empty()) {
        request(0);
    }
}

void HostControls::songStarted(const std::string& path, bool playing) {
    // A song from the browser normally differs in path from the one asked for, or finds nothing
    // asked; index_ then stays, and the queue later goes on from there.
    const bool asked = asked_ && asked_->path == path;
    if (asked) {
        index_ = asked_->index;
        asked_.reset();
    }
    fromQueue_ = asked;
    movedOn_ = false;
    if (playing) {
        songPath_ = path;
        failuresInARow_ = 0;
        // The seek is left to tick(), which makes it at a poll that finds the song playing. Any
        // other start clears a seek still pending from the song before.
        startPending_ = asked && play_.startSeconds > 0;
        return;
    }
    // With the path empty, status() shows no song and tick() makes no move for the passes.
    songPath_.clear();
    notice(failureNotice_ ? failureNotice_(path) : "cannot load the song");
    if (asked) {
        // With three songs that all fail, the counts 1 and 2 move on and 3 stops here; a song that
        // plays sets the count back to 0.
        if (++failuresInARow_ >= queue_.size()) {
            return;  // none of the queue plays: no round of skips without end
        }
        moveOn(true);
    }
}

// `byItself` marks a move after a last pass or a failed load, as against the user's key. Only such
// a move may end the program, and only when passes are set; only the user's key gets a notice when
// there is no next song.
void HostControls::moveOn(bool byItself) {
    if (queue_.empty()) {
        if (byItself && play_.passes > 0) {
            quit();
        } else if (!byItself) {
            notice("the queue is empty: songs named on the command line play in turn");
        }
        return;
    }
    if (const std::optional<size_t> next = queue_.after(index_)) {
        request(*next);
    } else if (byItself) {
        if (play_.passes > 0) {
            quit();
        }
    } else {
        notice("this is the queue's last song");
    }
}

void HostControls::quit() {
    // The keys are typed once, even if a further move asks to quit before the program has read
    // them.
    if (!quitting_) {
        quitting_ = true;
        type_quit_keys(engine_.machine.screen.keyboard);
    }
}

void HostControls::hostKey(HostKey key) {
    switch (key.action) {
        case HostAction::pause:
            paused_ = !paused_;
            if (paused_) {
                clock_.hold();
            } else {
                clock_.play();
            }
            break;
        case HostAction::back:
            seek(-int64_t{hostShortSeekSeconds} * chip_frames_per_second, true);
            break;
        case HostAction::forward:
            seek(int64_t{hostShortSeekSeconds} * chip_frames_per_second, true);
            break;
        case HostAction::backLong:
            seek(-int64_t{hostLongSeekSeconds} * chip_frames_per_second, true);
            break;
        case HostAction::forwardLong:
            seek(int64_t{hostLongSeekSeconds} * chip_frames_per_second, true);
            break;
        case HostAction::previousSong:
            if (queue_.empty()) {
                // With no queue this is called for its notice alone.
                moveOn(false);
            } else {
                // After a song from outside the queue, the previous song is index_ itself, the
                // last of the queue that played, not the one before it.
                request(fromQueue_ ? SongQueue::before(index_) : index_);
            }
            break;
        case HostAction::nextSong:
            moveOn(false);
            break;
        case HostAction::muteTrack:
            // The range is checked before the shift, which is undefined for a negative count.
            // Track 2 flips bit 0x4, so mutes of 0x5 become 0x1.
            if (key.track >= 0 && key.track < trackCount) {
                setMuted(play_.mutedTracks ^ (uint32_t{1} << key.track));
            }
            break;
        case HostAction::help:
            break;  // the front end shows helpLines()
    }
}

void HostControls::tick() {
    const bool playing = engine_.sequencer.playback().songPlaying != 0;
    if (startPending_ && playing) {
        // Cleared before the seek, so the start point is tried once even if the seek fails.
        startPending_ = false;
        seek(std::llround(play_.startSeconds * chip_frames_per_second), false);
    }
    if (play_.passes > 0 && playing && !movedOn_ && !songPath_.empty() &&
        (engine_.sequencer.songEnds() >= play_.passes || engine_.songStandsStill())) {
        // The song may play on until the program acts on the request or the quit keys; without
        // this mark a later poll could pass the same test and move on again.
        movedOn_ = true;
        moveOn(true);
    }
    if (!notice_.empty() && std::chrono::steady_clock::now() >= noticeUntil_) {
        notice_.clear();
    }
}

bool HostControls::seekTo(double seconds, double reachSeconds) {
    // The negated comparison also refuses a reach that is not a number; an infinite one passes and
    // is cut to `farthest` below.
    if (!std::isfinite(seconds) || !(reachSeconds >= 0)) {
        return false;
    }
    constexpr double farthest = 1e9;  // seconds, some 30 years: frames that a number holds
    return seek(std::llround(std::clamp(seconds, 0.0, farthest) * chip_frames_per_second), false,
                std::llround(std::min(reachSeconds, farthest) * chip_frames_per_second));
}

// To `frames` of the song from its start or, `relative`, from where it
// stands once the clock is held, unless the machine's run there would be
// longer than `reach`: whether the song moved.
bool HostControls::seek(int64_t frames, bool relative, std::optional<int64_t> reach) {
    if (engine_.sequencer.playback().songPlaying == 0) {
        return false;
    }
    // A running clock would move the song between the reading of `now` and the seek. When paused,
    // it is held already.
    if (!paused_) {
        clock_.hold();
    }
    const int64_t now = engine_.machine.clock.frames();
    const int64_t start = engine_.checkpoints.songStart().value_or(now);
    // A seek back stops at the start: 3 seconds in, going back 5 gives -2, which is raised to 0.
    const int64_t target = std::max<int64_t>((relative ? now - start : 0) + frames, 0);
    // The run starts where the song stands for a point ahead, unless a
    // checkpoint lies between; else at the latest checkpoint before it.
    const int64_t checkpoint = engine_.checkpoints.frameAtOrBefore(start + target).value_or(start);
    // With start 0, now 100 and checkpoints at 80 and 150, a target of 120 runs from 100, one of
    // 170 from 150, and one of 90 from 80.
    const int64_t runFrom = start + target >= now ? std::max(now, checkpoint) : checkpoint;
    // The reach is tested first, so a seek refused for it never touches the machine.
    const bool moved = (!reach || start + target - runFrom <= *reach) &&
                       engine_.checkpoints.seek(start + target).has_value();
    if (moved) {
        ++seekCount_;
        // The instrument column shows each track's instrument of the moment
        // where the song has given one; a seek back may cross its event.
        const Song& song = engine_.song;
        // A cursor at its list's head means no instrument yet only during the first pass; later it
        // may have come round again, so every track with events is marked.
        const bool passed = engine_.sequencer.songEnds() > 0;
        for (int track = 0; track < trackCount; ++track) {
            const InstrumentEvent* head = song.instrumentLists[static_cast<size_t>(track)].head();
            const TrackState& state = engine_.sequencer.tracks()[static_cast<size_t>(track)];
            if (head != nullptr && (passed || state.instrumentCursor != head)) {
                engine_.sequencer.markInstrumentChanged(track);
            }
        }
    }
    if (!paused_) {
        clock_.play();
    }
    return moved;
}

void HostControls::setMuted(uint32_t tracks) {
    // The mask has one bit for each track: 0xFFFFF for 20 tracks.
    play_.mutedTracks = tracks & ((uint32_t{1} << trackCount) - 1);
    const FmOutputMute mute = fm_output_mute(play_.mutedTracks);
    const std::lock_guard<MachineLock> hold(engine_.machine.lock);
    engine_.chip.set_muted(mute.channels, mute.drums);
}

void HostControls::notice(std::string text) {
    notice_ = std::move(text);
    // A new notice replaces the one showing and gets the full time; the steady clock keeps changes
    // of the wall clock out of it.
    noticeUntil_ = std::chrono::steady_clock::now() + noticeTime;
}

HostStatus HostControls::status() const {
    HostStatus status;
    status.paused = paused_;
    status.passes = play_.passes;
    status.queueSize = queue_.size();
    status.mutedTracks = play_.mutedTracks;
    status.notice = notice_;
    status.accelTempo = engine_.settings.accelTempo;
    status.masterVol = engine_.settings.masterVol;
    if (const std::optional<std::string> entry = deck_.screen.browser.highlightedName()) {
        status.browserEntry = *entry;
    }
    // What is set above holds with or without a song; the fields below keep their defaults when
    // none plays.
    if (engine_.sequencer.playback().songPlaying == 0 || songPath_.empty()) {
        return status;
    }
    status.songPath = songPath_;
    status.position = songPosition(engine_.sequencer.playback().tickCount, engine_.song);
    status.tempo = engine_.sequencer.playback().tempo;
    status.globalVolume = engine_.sequencer.playback().globalVolume;
    status.songTitle = utf8_of_cp437(fieldText(engine_.song.title));
    // A title of nothing but spaces ends up empty, and hostText() then leaves it out.
    while (!status.songTitle.empty() && status.songTitle.back() == ' ') {
        status.songTitle.pop_back();
    }
    const int64_t now = engine_.machine.clock.frames();
    const int64_t start = engine_.checkpoints.songStart().value_or(now);
    status.seconds =
        static_cast<double>(std::max<int64_t>(now - start, 0)) / chip_frames_per_second;
    // songEnds() counts finished passes, so 0 ends is pass 1.
    status.pass = engine_.sequencer.songEnds() + 1;
    status.queuePosition = fromQueue_ ? index_ + 1 : 0;
    return status;
}

const std::vector<std::string>& HostControls::helpLines() {
    static const std::vector<std::string> lines = {
        "fmdeck's own keys, beside the player's:",
        "",
        "  Space      pause and play",
        "  [  ]       back and forward 5 seconds",
        "  {  }       back and forward 60 seconds",
        "  <  >       the previous and the next song",
        "  1 ... 0    mute and unmute tracks 1 to 10",
        "  Shift+1 ... Shift+0   tracks 11 to 20",
        "             (in a terminal: ! @ # $ % ^ & * ( ) )",
        "  ?  F1      these keys",
        "",
        "The player's: Up, Down volume; Right, Left tempo;",
        "Alt+S meters; Alt+P songs; Alt+X quit.",
        "",
        "Any key closes this.",
    };
    return lines;
}

}  // namespace fmdeck
