// One song rendered to its outputs, as `--render` and each song of
// `--render-to` do it: through the library's own player (SongPlayer), so the
// program and the library render in one way. The player's frames at the
// file's rate go through the fade into the sound file; the register dumps
// watch the player's chip from before the song starts.
//
// A render is planned first (planRender: the song loaded on the side, the
// length of its passes measured from the sequencer's timing alone), before
// any output is opened, so that a song too long for its file, or a start
// past its end, is refused without touching a file.
//
// Runs on the calling thread; renders on different threads are independent.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/song_player.h"
#include "platform/host/gain_tags.h"
#include "platform/host/loudness.h"
#include "platform/host/output_files.h"
#include "shell/render_settings.h"
#include "shell/song_source.h"

namespace fmdeck {

// The song cannot be loaded; what() is why, in the user's words ("not a
// SOP file").
class SongNotLoaded : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The render was called off (see renderSong's `cancel`).
class RenderCancelled : public std::runtime_error {
public:
    RenderCancelled() : std::runtime_error("called off") {}
};

// A track that a render's stems give a file of its own: its number from 0,
// and the file's name, "NN-NAME.EXT" (NN from 01, NAME the track's first
// instrument's name made safe for a file name, "track" without one).
struct StemTrack {
    int track = 0;
    std::string fileName;
};

struct RenderPlan {
    int64_t outputFrames = 0;  // the frames of the file
    // The tracks heard (not muted) whose events play, as stems would take
    // them.
    std::vector<StemTrack> stems;
    // Where the render cannot be what was meant, in the user's words ("the
    // fade of 0:30.0 is longer than the render, 0:12.5: ..."), to be said
    // beside its outcome.
    std::vector<std::string> warnings;
};

// Throws SongNotLoaded, or UsageError for a render that the file or the
// song's length does not allow (too long for a WAV file, a start past the
// end); what() then tells why without naming the song.
RenderPlan planRender(const RenderSettings& settings, const SongSource& song);

struct RenderOutputs {
    OutputFiles& files;
    OutputFile* audio = nullptr;  // the mix, or none
    OutputFile* oplStream = nullptr;
    OutputFile* vgm = nullptr;
    // A file for each of plan.stems, or none at all.
    std::vector<OutputFile*> stems;
};

// The name of track `track`'s stem (from 0) whose first instrument is named
// `instrument` (code page 437): "07-Bass Drum.flac".
std::string stemFileName(int track, std::string_view instrument, SoundFormat format);

struct RenderReport {
    RenderOutcome outcome;
    int64_t frames = 0;  // at the file's rate
    int64_t clippedSamples = 0;
    bool silentSong = false;  // the song holds no events to play
    std::string title;        // UTF-8
    // With ReplayGain: the mix's measure (empty without a mix), and the
    // gain its tags carry (none for silence).
    std::shared_ptr<const LoudnessMeter> loudness;
    std::optional<ReplayGain> replayGain;
};

// The ReplayGain of a measure: none for silence.
std::optional<ReplayGain> replayGainOf(double lufs, double peak);
// "ReplayGain -5.67 dB (the render at -12.33 LUFS), peak 0.872100", or
// that silence has none.
std::string replayGainText(const RenderReport& report);

// The most memory one render of a song file of `fileBytes` takes, for
// running no more renders at once than memory allows: the song's bytes as
// the player holds them (at most songBytesLimit), its event lists (an event
// takes 4 bytes of the file or more and some 32 in memory, and 21 lists of
// 65535 are the most a song keeps), and what a player and its output take
// beside them.
uint64_t renderMemoryBytes(uint64_t fileBytes);

// What the sound files and the VGM file name as their software.
inline constexpr const char* renderSoftware = "fmdeck " FMDECK_VERSION;
// The system a VGM file's tag names.
inline constexpr const char* vgmSystem = "IBM PC";

// Renders the song as planned and commits the outputs. With ReplayGain,
// each file is measured and tagged before the commit, and the stems as one
// album as well; an output that is a stream then throws, as its tags
// cannot be written after the fact. `progress` hears the
// share done (0 to 1) and the seconds of sound made after each block; a
// `cancel` that turns true ends the
// render with RenderCancelled before the next block, nothing committed.
// Errors of the outputs or of the song throw std::runtime_error.
RenderReport renderSong(const RenderSettings& settings, const RenderPlan& plan,
                        const SongSource& song, const RenderOutputs& outputs,
                        const std::function<void(double, double)>& progress = {},
                        const std::atomic<bool>* cancel = nullptr);

}  // namespace fmdeck
