// The settings of a render (`--render OUT` of one song, `--render-to DIR` of
// many), checked from the command line's texts before any work is done: the
// output's format (by --format or the output's extension) with its samples,
// rate and quality, the length (passes, or a fixed length from a start
// point), the fade, the gain, the player's two settings and the tracks
// muted. Every message is the program's own, with the option's plain range.
//
// Tracks are numbered for the user from 1 to 20, in the order of the
// player screen's rows (track 1 is the song's first); `--info` numbers them
// so too.
//
// Foreground only; the settings are plain values that the render jobs copy.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/playback/song_info.h"
#include "engine/song/song.h"
#include "platform/host/sound_file.h"

namespace fmdeck {

// A message for the user about how the program was called: exit status 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "3", "1,4", "2-5,9": the tracks named, bit n for track n + 1; nothing for
// a text that names no track or one outside 1 to 20.
std::optional<uint32_t> parseTrackList(std::string_view text);

// The render options as typed; an empty text was not given.
struct RenderOptions {
    std::string format;
    std::string bits;
    std::string quality;
    std::string rate;
    std::string loops;
    std::string seconds;
    std::string start;
    std::string fade;
    std::string gain;
    std::string masterVolume;
    std::string tempo;
    std::string mute;
    std::string solo;
};

struct RenderSettings {
    SoundFileSettings file;  // format, samples, rate, quality and gain; no title yet
    double gainDb = 0;
    int loops = 1;
    std::optional<double> seconds;  // a fixed length, from the start point
    double startSeconds = 0;
    double fadeSeconds = 0;
    int masterVolume = 100;
    int tempo = 100;
    uint32_t mutedTracks = 0;  // bit n: track n + 1
    uint32_t soloTracks = 0;   // the tracks --solo names, else 0
    // Each file measured (EBU R128) and tagged with its ReplayGain.
    bool replayGain = false;

    int rateHz() const { return file.rate_hz; }
    // The render's first frame at the file's rate, from the song's start,
    // and for a fixed length the frame after its last: the start and the
    // length are each rounded once to the file's frames.
    int64_t startOutputFrame() const;
    std::optional<int64_t> endOutputFrame() const;
    // The longest render the format takes, in chip frames from the start
    // point, and that in words ("a WAV file at 44100 Hz holds").
    int64_t longestOutputFrames() const;
    std::string longestText() const;
};

// The render's settings for an output named `output` ("" when the format
// comes from --format alone): throws UsageError for any text out of range,
// a format that the output's extension contradicts or that this build
// cannot write, or a setting that the format does not take.
RenderSettings checkRenderSettings(const RenderOptions& options, const std::string& output);

// A whole number, or a finite decimal number, that is all of the text;
// nothing for anything else.
std::optional<int> wholeNumber(const std::string& text);
std::optional<double> decimalNumber(const std::string& text);

// "2:05.3" (or "1:02:05.3"), for lengths shown to the user.
std::string minutesAndSeconds(double seconds);

}  // namespace fmdeck
