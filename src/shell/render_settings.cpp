/*
 * Turns the texts of the render options into one set of checked plain values, and throws
 * UsageError at the first text that does not pass. The output format is settled first, because the
 * sample encoding, the quality, the rate and the longest length are judged against it. The rate
 * follows before --seconds, whose limit is counted in frames at that rate. The helpers read a text
 * into an optional and then test its range, so that an unreadable value and one out of range end
 * in the same message.
 */
#include "shell/render_settings.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "engine/playback/playback_control.h"
#include "platform/host/printable_name.h"
#include "platform/pc/sound_chip.h"
#include "shell/time_option.h"

namespace fmdeck {
namespace {

// A render without a file's limit stops at half a day: a malformed song can
// name a length of years, and its measuring gives up there too.
constexpr int64_t longestRenderSeconds = 12 * 3600;
// The fade is held back in memory: 60 seconds are 12 MB.
constexpr double maxFadeSeconds = 60;
constexpr double maxStartSeconds = longestRenderSeconds;
constexpr double minGainDb = -60;
constexpr double maxGainDb = 40;
constexpr double maxQuality = 10;

// The value of a whole-number option within [low, high] in steps of `step`.
int checkedWhole(const std::string& option, const std::string& text, int low, int high, int step,
                 const std::string& range) {
    // Steps are counted from `low`, not from zero: from 40 in steps of 5, 42 leaves 2 and is
    // refused. The range tests come first, so the subtraction is only done on a value at or above
    // `low`.
    const std::optional<int> value = wholeNumber(text);
    if (!value || *value < low || *value > high || (*value - low) % step != 0) {
        throw UsageError(option + " takes " + range + ", not " + printable_name(text));
    }
    return *value;
}

// The value read from the option's text, when it lies within [low, high].
double checkedRange(const std::string& option, const std::string& text, std::optional<double> value,
                    double low, double high, const std::string& range) {
    // Put as the negation of being inside, so that a NaN, which fails both comparisons, is refused
    // too. Both bounds are allowed values.
    if (!value || !(*value >= low && *value <= high)) {
        throw UsageError(option + " takes " + range + ", not " + printable_name(text));
    }
    return *value;
}

double checkedDecimal(const std::string& option, const std::string& text, double low, double high,
                      const std::string& range) {
    return checkedRange(option, text, decimalNumber(text), low, high, range);
}

// A time (seconds, m:ss or h:mm:ss) within [low, high].
double checkedTime(const std::string& option, const std::string& text, double low, double high,
                   const std::string& range) {
    return checkedRange(option, text, parseTime(text), low, high, range + " (" + timeForms + ")");
}

// Settles the format from --format and the output's extension. Either alone is enough, but the two
// must agree when both name one.
SoundFormat checkedFormat(const RenderOptions& o, const std::string& output) {
    std::optional<SoundFormat> asked;
    if (!o.format.empty()) {
        asked = sound_format_of_name(o.format);
        if (!asked) {
            throw UsageError("--format takes " + sound_format_list() + ", not " +
                             printable_name(o.format));
        }
    }
    // A name without an extension ("-", a FIFO, a device) is a WAV file
    // unless --format says otherwise.
    const size_t slash = output.rfind('/');
    const std::string base = slash == std::string::npos ? output : output.substr(slash + 1);
    const size_t dot = base.rfind('.');
    const std::optional<SoundFormat> named = sound_format_of_extension(base);
    // A leading dot starts a hidden name, not an extension, so ".take" is not refused here. With
    // --format given, an unknown extension is no obstacle.
    if (dot != std::string::npos && dot > 0 && !named && !asked) {
        throw UsageError(quoted_name(output) + " has an extension of no format fmdeck writes (" +
                         sound_format_list(false, ".", ", ") + "); --format F names one");
    }
    if (named && asked && *named != *asked) {
        throw UsageError(quoted_name(output) + " is named for " +
                         std::string(sound_format_title(*named)) + " but --format asks for " +
                         std::string(sound_format_title(*asked)));
    }
    const SoundFormat format = asked ? *asked : named.value_or(SoundFormat::wav);
    if (!sound_format_can_write(format)) {
        throw UsageError("the libsndfile of this system cannot write " +
                         std::string(sound_format_title(format)) +
                         " files ('fmdeck --help' lists what it can write)");
    }
    return format;
}

}  // namespace

// A whole number, all of the text; nothing for anything else.
std::optional<int> wholeNumber(const std::string& text) {
    int value = 0;
    const char* end = text.data() + text.size();
    // from_chars skips no blanks and takes no plus sign, and a number too large for an int comes
    // back as an error. "-5" is read, so a lower bound is the caller's to set.
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

// A finite decimal number, all of the text.
std::optional<double> decimalNumber(const std::string& text) {
    // strtod alone would also take leading blanks, "inf", "nan" and hexadecimal such as "0x10";
    // none of these gets past this set of characters.
    if (text.empty() || text.find_first_not_of("0123456789.+-eE") != std::string::npos) {
        return std::nullopt;
    }
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Takes the text apart at its commas and sets a bit for each track of each item: "2-5,9" gives
// bits 1 to 4 and bit 8, 0x11E. One bad item spoils the whole list.
std::optional<uint32_t> parseTrackList(std::string_view text) {
    uint32_t tracks = 0;
    while (true) {
        const size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        const size_t dash = item.find('-');
        const auto number = [](std::string_view digits) -> std::optional<int> {
            int value = 0;
            const auto [stop, error] =
                std::from_chars(digits.data(), digits.data() + digits.size(), value);
            // An empty number fails here, so "", "1," and "-3" are refused. In "1-2-3" the part
            // after the first dash, "2-3", is not read to its end and fails as well.
            if (digits.empty() || error != std::errc() || stop != digits.data() + digits.size() ||
                value < firstTrackNumber || value > lastTrackNumber) {
                return std::nullopt;
            }
            return value;
        };
        const std::optional<int> first = number(item.substr(0, dash));
        const std::optional<int> last =
            dash == std::string_view::npos ? first : number(item.substr(dash + 1));
        if (!first || !last || *last < *first) {
            return std::nullopt;
        }
        for (int track = *first; track <= *last; ++track) {
            // Tracks named twice, as in "1-3,2", only set the same bit again.
            tracks |= uint32_t{1} << (track - firstTrackNumber);
        }
        if (comma == std::string_view::npos) {
            return tracks;
        }
        text.remove_prefix(comma + 1);
    }
}

// Rounds to tenths before splitting, so that a carry reaches the minutes: 59.96 becomes 600
// tenths, whole 60 and tenth 0, shown as "1:00.0" and not "0:60.0". A negative length counts as
// zero.
std::string minutesAndSeconds(double seconds) {
    const double tenths = std::round(std::max(seconds, 0.0) * 10);
    const auto whole = static_cast<int64_t>(tenths / 10);
    const auto tenth = static_cast<int>(tenths - static_cast<double>(whole) * 10);
    char text[48];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%d",
                      static_cast<long long>(whole / 3600), static_cast<long long>(whole / 60 % 60),
                      static_cast<long long>(whole % 60), tenth);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld.%d", static_cast<long long>(whole / 60),
                      static_cast<long long>(whole % 60), tenth);
    }
    return text;
}

int64_t RenderSettings::startOutputFrame() const {
    return std::llround(startSeconds * rateHz());
}

std::optional<int64_t> RenderSettings::endOutputFrame() const {
    if (!seconds) {
        return std::nullopt;
    }
    // The sum of two rounded counts, so that the length in frames does not change with the start.
    // A start of 10.4 frames and a length of 20.4 end at 30, where rounding their sum of 30.8
    // would give 31.
    return startOutputFrame() + std::llround(*seconds * rateHz());
}

// The format's own limit in frames if it has one, else half a day at the file's rate, 1905120000
// frames at 44100 Hz. Format, encoding and rate must be set before this is asked.
int64_t RenderSettings::longestOutputFrames() const {
    return sound_file_max_frames(file.format, file.encoding)
        .value_or(longestRenderSeconds * rateHz());
}

std::string RenderSettings::longestText() const {
    if (sound_file_max_frames(file.format, file.encoding)) {
        return "a " + std::string(sound_format_title(file.format)) + " file at " +
               std::to_string(rateHz()) + " Hz holds";
    }
    return "a render may last";
}

// The order matters: `f` refers to s.file, so the format and rate stored early are what s.rateHz()
// and s.longestOutputFrames() use further down. An option with an empty text leaves its default
// standing.
RenderSettings checkRenderSettings(const RenderOptions& o, const std::string& output) {
    RenderSettings s;
    SoundFileSettings& f = s.file;
    f.format = checkedFormat(o, output);
    const std::string title(sound_format_title(f.format));
    if (!o.bits.empty()) {
        f.encoding =
            o.bits == "16"   ? SampleEncoding::pcm16
            : o.bits == "24" ? SampleEncoding::pcm24
            : o.bits == "32f"
                ? SampleEncoding::float32
                : throw UsageError("--bits takes 16, 24 or 32f, not " + printable_name(o.bits));
        if (!sound_format_takes_encoding(f.format, f.encoding)) {
            throw UsageError(sound_format_is_lossless(f.format)
                                 ? "--bits " + o.bits + " does not go with " + title +
                                       ", which takes 16 or 24"
                                 : "--bits goes with WAV and FLAC, not " + title);
        }
    }
    if (!o.quality.empty()) {
        if (sound_format_is_lossless(f.format)) {
            throw UsageError("--quality goes with Ogg Vorbis, Opus and MP3, not " + title);
        }
        // Stored as a share from 0 to 1: a typed 7 becomes 0.7.
        f.quality = checkedDecimal("--quality", o.quality, 0, maxQuality,
                                   "0 (the smallest file) to 10 (the best sound)") /
                    maxQuality;
    }
    f.rate_hz = sound_format_default_rate(f.format);
    if (!o.rate.empty()) {
        const std::optional<int> rate = wholeNumber(o.rate);
        if (!rate || !sound_format_takes_rate(f.format, *rate)) {
            throw UsageError("--rate takes " + sound_format_rates(f.format) +
                             (f.format == SoundFormat::opus || f.format == SoundFormat::mp3
                                  ? " for " + title
                                  : "") +
                             ", not " + printable_name(o.rate));
        }
        f.rate_hz = *rate;
    }
    if (!o.loops.empty()) {
        s.loops = checkedWhole("--loops", o.loops, 1, std::numeric_limits<int>::max(), 1,
                               "a whole number of 1 or more");
    }
    if (!o.start.empty()) {
        s.startSeconds =
            checkedTime("--start", o.start, 0, maxStartSeconds, "0 to 43200 seconds into the song");
    }
    if (!o.seconds.empty()) {
        const double longest = static_cast<double>(s.longestOutputFrames()) / s.rateHz();
        const std::string range = "a length above 0 and up to " +
                                  std::to_string(static_cast<int64_t>(longest)) +
                                  " seconds (what " + s.longestText() + ")";
        const std::optional<double> seconds = parseTime(o.seconds);
        // Not done by checkedTime, since 0 itself is excluded and so is a length that rounds to no
        // frame: 0.00001 seconds at 44100 Hz is 0.441 of a frame.
        if (!seconds || !(*seconds > 0) || std::llround(*seconds * s.rateHz()) <= 0 ||
            *seconds * s.rateHz() > static_cast<double>(s.longestOutputFrames())) {
            throw UsageError("--seconds takes " + range + ", not " + printable_name(o.seconds));
        }
        s.seconds = *seconds;
    }
    if (!o.fade.empty()) {
        s.fadeSeconds = checkedTime("--fade", o.fade, 0, maxFadeSeconds, "0 to 60 seconds");
    }
    if (!o.gain.empty()) {
        s.gainDb = checkedDecimal("--gain", o.gain, minGainDb, maxGainDb, "-60 to +40 dB");
        // Decibels to an amplitude factor: -20 gives 0.1 and +20 gives 10. gainDb is kept beside
        // it because messages show decibels.
        f.gain = std::pow(10.0, s.gainDb / 20);
    }
    if (!o.masterVolume.empty()) {
        // The limits and steps come from the player's constants, but the range in the message is
        // typed out, so the two have to change together; the same holds for --tempo.
        s.masterVolume = checkedWhole("--master-volume", o.masterVolume, masterVolMin, masterVolMax,
                                      masterVolStep, "0 to 100 percent in steps of 2");
    }
    if (!o.tempo.empty()) {
        s.tempo = checkedWhole("--tempo", o.tempo, accelTempoMin, accelTempoMax, accelTempoStep,
                               "40 to 200 percent in steps of 5");
    }
    const auto tracks = [](const char* option, const std::string& text) {
        const std::optional<uint32_t> list = parseTrackList(text);
        if (!list) {
            throw UsageError(std::string(option) +
                             " takes tracks from 1 to 20, one by one or as ranges (1,3-5), not " +
                             printable_name(text));
        }
        return *list;
    };
    if (!o.mute.empty()) {
        s.mutedTracks = tracks("--mute", o.mute);
    }
    if (!o.solo.empty()) {
        s.soloTracks = tracks("--solo", o.solo);
        // Solo becomes a mute of the other tracks and replaces what --mute set. Tracks 1 and 3 are
        // bits 0x5, so with 20 tracks 0xFFFFA is muted; the mask keeps bits beyond the last track
        // clear.
        s.mutedTracks = ~s.soloTracks & ((uint32_t{1} << trackCount) - 1);
    }
    return s;
}

}  // namespace fmdeck
