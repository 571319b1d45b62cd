// What `--info` prints of a song: its title, its mode, the tracks whose
// events play (numbered from 1, as --mute and --solo take them), the
// instruments its events select, its header values, its first tempo and
// length, the length of one pass in seconds (from the sequencer's timing
// alone: what a one-pass render lasts), where it stands still if it does,
// the events that the player passes on as they stand although its tables
// stop short, and the events that never play (song_info.h). As lines for
// people, or as one JSON object on one line for scripts.
//
// Titles and names are the file's code page 437 in UTF-8, file names
// printable (printable_name.h), so nothing in a report acts on a terminal;
// the lines for people are in the locale's character set (terminal_text),
// the JSON in plain ASCII (json_text.h).
// Plain functions, foreground.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/playback/song_info.h"
#include "shell/song_source.h"

namespace fmdeck {

// The loudness of one pass as a render gives it (EBU R128).
struct PassLoudness {
    double lufs = 0;  // -infinity for silence
    double peak = 0;  // full scale 1
};

// The rate the loudness of a pass is measured at: a render's by default.
inline constexpr int loudnessRateHz = 44100;

struct SongReport {
    std::string path;
    SongInfo info;
    // The length of one pass in chip frames; nothing when it passes the
    // measuring's limit.
    std::optional<int64_t> passChipFrames;
    std::optional<PassLoudness> loudness;  // when asked for
};

// Loads the song as the library does (nothing printed) and measures a pass,
// and with `loudness` renders it (one pass at 44100 Hz, as `--render
// --loops 1` does) to measure its loudness; nothing, with `why` set, when it
// cannot be loaded.
std::optional<SongReport> reportSong(const SongSource& song, std::string& why,
                                     bool loudness = false);

std::string songReportText(const SongReport& report);
std::string songReportJson(const SongReport& report);
// The JSON object of a song that could not be loaded: its file and why.
std::string songErrorJson(const std::string& path, const std::string& why);

// `fmdeck --info [--json] SONG|FOLDER...`: a report of each song (found as
// song_search.h finds them, "-" for standard input) on `out`, each song
// that cannot be loaded one line on `err` (and, as JSON, an object that
// says why, so that a script reads one object for each song). The exit
// code: 0, or 1 when any song did not load.
int showInfo(const std::vector<std::string>& sources, bool json, bool loudness, std::ostream& out,
             std::ostream& err);

}  // namespace fmdeck
