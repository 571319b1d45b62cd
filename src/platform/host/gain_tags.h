// ReplayGain in a finished sound file, written through TagLib where
// libsndfile has no way to: REPLAYGAIN_TRACK_GAIN and _PEAK (and the
// album's) as Vorbis comments in FLAC and Ogg Vorbis, as ID3v2 TXXX frames
// in MP3 and in WAV (an ID3v2 chunk beside the LIST/INFO one, which has no
// field for them; it carries the title too), and for Opus R128_TRACK_GAIN
// and R128_ALBUM_GAIN, as RFC 7845 has Opus files carry them: Q7.8 numbers
// towards -23 LUFS, and no peak. Gains read "-3.21 dB", peaks "0.987654".
// What else the file holds (the title, the software) stays.
//
// Any thread; one file at a time.
#pragma once

#include <optional>

#include "platform/host/sound_file.h"

namespace fmdeck {

struct ReplayGain {
    double gain_db = 0;  // towards ReplayGain 2.0's -18 LUFS
    double peak = 0;     // full scale 1
};

struct GainTags {
    std::optional<ReplayGain> track;
    std::optional<ReplayGain> album;
};

// Rewrites the tags of the file open on `fd` (to read and write, at any
// position; the descriptor stays open). Throws std::runtime_error when the
// file cannot be read as its format or written.
void write_gain_tags(int fd, SoundFormat format, const GainTags& tags);

// R128_TRACK_GAIN's value for a ReplayGain 2.0 gain: the gain towards
// -23 LUFS in 1/256 dB, within a 16-bit number.
int r128_gain_of(double replay_gain_db);

}  // namespace fmdeck
