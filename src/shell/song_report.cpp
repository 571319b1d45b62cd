/*
 * Measures songs and writes each result as an indented listing or a one-line JSON object. showInfo
 * takes the songs from findSongs one at a time; reportSong loads each through a SongSource and
 * fills a SongReport, which songReportText or songReportJson then formats. A song that fails is
 * reported and skipped, and the run goes on. Both writers only format what the report holds, so a
 * new figure must be filled in by reportSong and added to each writer. Empty optionals carry "past
 * the limit" or "not asked for" through to the output.
 */
#include "shell/song_report.h"

#include <cstdio>

#include "engine/song_player.h"
#include "platform/formats/utf8.h"
#include "platform/host/loudness.h"
#include "platform/host/printable_name.h"
#include "shell/exit_codes.h"
#include "shell/json_text.h"
#include "shell/render_settings.h"
#include "shell/song_check.h"
#include "shell/song_search.h"

namespace fmdeck {
namespace {

// In rhythm mode tracks 7 to 11 (voices 6 to 10) are the chip's drums.
constexpr const char* drumNames = "bass drum, snare drum, tom-tom, top cymbal, hi-hat";

constexpr int64_t framesPerHour = int64_t{3600} * chip_frames_per_second;
// The limit must be whole hours: the division below drops any remainder, so 2.5 hours would be
// shown as 2.
static_assert(measureLimitFrames % framesPerHour == 0);
constexpr int64_t measureLimitHours = measureLimitFrames / framesPerHour;

// Bare seconds with six decimals, so that the text and the JSON can share them. The callers test
// passChipFrames first and put their own words, or null, where this would give an empty string.
std::string passSecondsText(const SongReport& r) {
    if (!r.passChipFrames) {
        return "";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.6f",
                  static_cast<double>(*r.passChipFrames) / chip_frames_per_second);
    return text;
}

// Bit 0 of the mask stands for firstTrackNumber: a mask of 5 (bits 0 and 2) gives the first and
// the third track. A length over 1 means something follows the bracket, so a comma is due; an
// empty mask gives [].
std::string jsonTracks(uint32_t tracks) {
    std::string text = "[";
    for (int track = firstTrackNumber; track <= lastTrackNumber; ++track) {
        if (((tracks >> (track - firstTrackNumber)) & 1) != 0) {
            text += (text.size() > 1 ? "," : "") + std::to_string(track);
        }
    }
    return text + "]";
}

std::string jsonTally(const EventTally& tally) {
    return "{\"events\":" + std::to_string(tally.events) +
           ",\"tracks\":" + jsonTracks(tally.tracks) + "}";
}

// ,"loudness":{...} when it was measured; the gain null for silence.
std::string loudnessJson(const SongReport& r) {
    // Leaving the key out tells a script that loudness was not measured, while the nulls below
    // mean a measured silence. The text brings its own leading comma because it is appended after
    // the last fixed key.
    if (!r.loudness) {
        return "";
    }
    char text[160];
    // JSON cannot write infinity, so the -infinity of silence must not reach the %.2f conversions.
    if (LoudnessMeter::has_gain(r.loudness->lufs)) {
        std::snprintf(text, sizeof text,
                      ",\"loudness\":{\"lufs\":%.2f,\"replaygain_db\":%.2f,\"peak\":%.6f,"
                      "\"rate\":%d}",
                      r.loudness->lufs, LoudnessMeter::gain_db(r.loudness->lufs), r.loudness->peak,
                      loudnessRateHz);
    } else {
        std::snprintf(text, sizeof text,
                      ",\"loudness\":{\"lufs\":null,\"replaygain_db\":null,\"peak\":%.6f,"
                      "\"rate\":%d}",
                      r.loudness->peak, loudnessRateHz);
    }
    return text;
}

// Where the song stands still: where its pass ends.
std::string stillTimeText(const SongReport& r) {
    return r.passChipFrames ? minutesAndSeconds(static_cast<double>(*r.passChipFrames) /
                                                chip_frames_per_second) +
                                  " into the song"
                            : "past the measuring's limit";
}

// Clearing the lowest set bit leaves 0 when just one track is set: 4 & 3 is 0 and reads "track", 6
// & 5 is 4 and reads "tracks". An empty mask would pass that test too, hence the check for 0
// before it.
std::string tallyText(const EventTally& tally, const char* what) {
    return std::to_string(tally.events) + " " + what + " (" +
           (tally.tracks != 0 && (tally.tracks & (tally.tracks - 1)) == 0 ? "track " : "tracks ") +
           trackListText(tally.tracks) + ")";
}

}  // namespace

// A player built for timing alone gives the pass length and the song's facts; a second one renders
// sound, and only when loudness is wanted. `why` is set only when the first load fails.
std::optional<SongReport> reportSong(const SongSource& song, std::string& why, bool loudness) {
    SongPlayer player(SongPlayer::TimingOnly{});
    if (song.loadInto(player) != LoadResult::loaded) {
        why = song.whyNotLoaded();
        return std::nullopt;
    }
    SongReport report;
    report.path = song.name();
    report.passChipFrames = player.passesChipFrames(1);
    report.info = player.info();
    if (loudness) {
        // The second load reads the file again, or the bytes that SongSource kept of standard
        // input, which cannot be read twice.
        SongPlayer pass(loudnessRateHz);
        song.loadInto(pass);
        pass.setPasses(1);
        LoudnessMeter meter(loudnessRateHz);
        // Room for 4096 frames of two samples each. render counts in frames, so a short last block
        // passes on only its own `got` frames and not what an earlier block left behind them. The
        // loop ends when render returns 0, at the end of the one pass set above.
        std::vector<int16_t> block(2 * 4096);
        while (const size_t got = pass.render(block.data(), 4096)) {
            meter.add(block.data(), got);
        }
        report.loudness = PassLoudness{meter.loudness(), meter.peak()};
    }
    return report;
}

std::string songReportText(const SongReport& r) {
    const SongInfo& info = r.info;
    // Two spaces and a label padded to 20 columns line the values up. The 24-byte buffer cuts a
    // label of more than 21 characters.
    const auto line = [](const char* label, const std::string& value) {
        char head[24];
        std::snprintf(head, sizeof head, "  %-20s", label);
        return head + value + "\n";
    };
    std::string text =
        (r.path == standardInputName ? "standard input" : quoted_name(r.path)) + "\n";
    text += line("title", info.title.empty() ? "(none)" : terminal_text(utf8_of_cp437(info.title)));
    text += line("mode", info.rhythm ? std::string("rhythm: tracks 7 to 11 are the drums (") +
                                           drumNames + ")"
                                     : "melodic");
    text += line("tracks with events", trackListText(info.tracksWithEvents));
    if (info.instruments.empty()) {
        text += line("instruments", "none chosen");
    }
    // Only the first row carries the label, so the others line up beneath it. A number past the
    // table is still listed, with words in place of its name.
    for (size_t i = 0; i < info.instruments.size(); ++i) {
        const UsedInstrument& used = info.instruments[i];
        char number[8];
        std::snprintf(number, sizeof number, "%3d ", used.number);
        text += line(
            i == 0 ? "instruments" : "",
            number + (used.inTable ? terminal_text(utf8_of_cp437(used.name)) : "(past the table)"));
    }
    text += line("ticks per beat", std::to_string(info.ticksPerBeat));
    text += line("beats per measure", std::to_string(info.beatsPerMeasure));
    text += line("first tempo", std::to_string(info.firstTempo) + " beats a minute");
    text += line("length", std::to_string(info.lengthTicks) + " ticks");
    text += line("one pass", r.passChipFrames
                                 ? passSecondsText(r) + " seconds (" +
                                       minutesAndSeconds(static_cast<double>(*r.passChipFrames) /
                                                         chip_frames_per_second) +
                                       ")"
                                 : "longer than " + std::to_string(measureLimitHours) +
                                       " hours (measuring gives up there)");
    if (info.stillAtTick) {
        text +=
            line("stands still", "at tick " + std::to_string(*info.stillAtTick) + ", " +
                                     stillTimeText(r) + " (its tick rate is 0): a pass ends there");
    }
    // What the player passes on as it stands although its tables stop short.
    std::string unusual;
    // Adds a row only for a tally that counted something and labels the first row added, whichever
    // tally that is. If all three are zero, `unusual` stays empty and "none" is printed.
    const auto tally = [&](const EventTally& t, const char* what) {
        if (t.events > 0) {
            unusual += line(unusual.empty() ? "unusual events" : "", tallyText(t, what));
        }
    };
    tally(info.highNotes, "notes of 108 and up");
    tally(info.instrumentsPastTable, "instrument numbers past the table");
    tally(info.pansOutOfRange, "pan values outside 0 to 2");
    text += unusual.empty() ? line("unusual events", "none") : unusual;
    std::string never;
    if (info.neverPlayed.events > 0) {
        never = tallyText(info.neverPlayed, "of the tracks");
    }
    if (info.neverPlayedControl > 0) {
        never += (never.empty() ? "" : ", ") + std::to_string(info.neverPlayedControl) +
                 " of the control track (tempo, master volume)";
    }
    text += line("never played", never.empty() ? "none" : never);
    if (r.loudness) {
        char figures[128];
        if (LoudnessMeter::has_gain(r.loudness->lufs)) {
            std::snprintf(figures, sizeof figures,
                          "%.2f LUFS over one pass at %d Hz: ReplayGain %+.2f dB, peak %.6f",
                          r.loudness->lufs, loudnessRateHz,
                          LoudnessMeter::gain_db(r.loudness->lufs), r.loudness->peak);
        } else {
            std::snprintf(figures, sizeof figures, "silent: no ReplayGain");
        }
        text += line("loudness", figures);
    }
    return text;
}

// Stays on one line because showInfo ends each object with a newline. Apart from loudness each key
// is present in each report, with null, [] or 0 where there is nothing to tell.
std::string songReportJson(const SongReport& r) {
    const SongInfo& info = r.info;
    std::string instruments = "[";
    for (const UsedInstrument& used : info.instruments) {
        // A number past the table gets null for its name, which keeps it apart from a table entry
        // whose name is empty.
        instruments +=
            (instruments.size() > 1 ? "," : "") + std::string("{\"number\":") +
            std::to_string(used.number) + ",\"in_table\":" + (used.inTable ? "true" : "false") +
            ",\"name\":" + (used.inTable ? jsonString(utf8_of_cp437(used.name)) : "null") + "}";
    }
    instruments += "]";
    // A pass ends where the song stands still, so this one string serves both pass_seconds and the
    // seconds of stands_still; past the measuring's limit both are null.
    const std::string pass = r.passChipFrames ? passSecondsText(r) : "null";
    const std::string still = info.stillAtTick ? "{\"tick\":" + std::to_string(*info.stillAtTick) +
                                                     ",\"seconds\":" + pass + "}"
                                               : "null";
    return "{\"file\":" + jsonString(r.path) +
           ",\"title\":" + jsonString(utf8_of_cp437(info.title)) +
           ",\"mode\":" + (info.rhythm ? "\"rhythm\"" : "\"melodic\"") +
           ",\"tracks_with_events\":" + jsonTracks(info.tracksWithEvents) +
           ",\"instruments\":" + instruments +
           ",\"ticks_per_beat\":" + std::to_string(info.ticksPerBeat) +
           ",\"beats_per_measure\":" + std::to_string(info.beatsPerMeasure) +
           ",\"first_tempo\":" + std::to_string(info.firstTempo) +
           ",\"length_ticks\":" + std::to_string(info.lengthTicks) + ",\"pass_seconds\":" + pass +
           ",\"pass_chip_frames\":" +
           (r.passChipFrames ? std::to_string(*r.passChipFrames) : std::string("null")) +
           ",\"high_notes\":" + jsonTally(info.highNotes) +
           ",\"instruments_past_table\":" + jsonTally(info.instrumentsPastTable) +
           ",\"pans_out_of_range\":" + jsonTally(info.pansOutOfRange) +
           ",\"stands_still\":" + still +
           ",\"never_played\":{\"events\":" + std::to_string(info.neverPlayed.events) +
           ",\"tracks\":" + jsonTracks(info.neverPlayed.tracks) +
           ",\"control_events\":" + std::to_string(info.neverPlayedControl) + "}" +
           loudnessJson(r) + "}";
}

std::string songErrorJson(const std::string& path, const std::string& why) {
    return "{\"file\":" + jsonString(path) + ",\"error\":" + jsonString(why) + "}";
}

int showInfo(const std::vector<std::string>& sources, bool json, bool loudness, std::ostream& out,
             std::ostream& err) {
    bool failed = false;
    bool first = true;
    const auto cannot = [&](const std::string& path, const std::string& why) {
        failed = true;
        err << "fmdeck: cannot load "
            << (path == standardInputName ? "standard input" : quoted_name(path)) << ": " << why
            << '\n';
        if (json) {
            out << songErrorJson(path, why) << '\n';
        }
    };
    for (const FoundSong& found : findSongs(sources)) {
        const std::string path = found.song.string();
        // An unreadable folder or a named path that is no regular file comes with its reason
        // already found, so no load is tried.
        if (!found.problem.empty()) {
            cannot(path, found.problem);
            continue;
        }
        std::string why;
        std::optional<SongReport> report;
        try {
            // The SongSource is built inside the try because its constructor reads standard input
            // and can throw. `report` is then still empty, and the song leaves by the same way as
            // one that did not load.
            report = reportSong(SongSource(path), why, loudness);
        } catch (const std::exception& e) {  // standard input that cannot be read
            why = e.what();
        }
        if (!report) {
            cannot(path, why);
            continue;
        }
        if (json) {
            out << songReportJson(*report) << '\n';
        } else {
            // The blank line separates reports: a song that failed leaves `first` as it was, so
            // the listing never opens with one.
            out << (first ? "" : "\n") << songReportText(*report);
        }
        first = false;
    }
    out << std::flush;
    return failed ? exitFailed : exitDone;
}

}  // namespace fmdeck
