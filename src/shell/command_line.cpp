#include "shell/command_line.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/formats/wav_writer.h"
#include "platform/host/host_output.h"
#include "platform/host/output_files.h"
#include "platform/host/printable_name.h"
#include "platform/pc/sound_chip.h"
#include "shell/deck.h"
#include "shell/demo_songs.h"
#include "shell/fade_out.h"
#include "shell/player_host.h"
#include "shell/progress_bar.h"
#include "shell/register_dump.h"
#include "shell/song_check.h"
#include "shell/song_render.h"

namespace fmdeck {
namespace {

namespace fs = std::filesystem;

// A WAV file at the rate of CD audio unless asked otherwise.
constexpr int defaultRateHz = 44100;
// The fade is held back in memory: 60 seconds are 12 MB.
constexpr double maxFadeSeconds = 60;
constexpr double maxSnapshotAfterSeconds = 86400;

// What the command line asks for. Numbers stay text until checked, so that
// every message about them is the program's own, with its plain range.
struct Request {
    std::string song;
    bool player = true;
    // The player.
    std::string ui = "auto";
    std::string snapshot;
    std::string snapshotAfter;
    std::string colours = "auto";
    std::string picture = "auto";
    std::string ambiguousWidth = "auto";
    // A render.
    std::string wav;
    std::string loops;
    std::string seconds;
    std::string fade;
    std::string rate;
    std::string masterVolume;
    std::string tempo;
    std::string dumpOpl;  // empty: none
    std::string vgm;      // empty: none
};

// A render's settings, checked.
struct RenderSettings {
    std::string song;
    std::string wav;
    std::string dumpOpl;
    std::string vgm;
    int loops = 1;
    std::optional<int64_t> frames;  // --seconds, in chip frames
    double seconds = 0;
    int64_t fadeFrames = 0;
    int rateHz = defaultRateHz;
    int masterVolume = masterVolMax;
    int tempo = 100;

    std::vector<std::string> outputs() const {
        std::vector<std::string> all = {wav};
        for (const std::string& dump : {dumpOpl, vgm}) {
            if (!dump.empty()) {
                all.push_back(dump);
            }
        }
        return all;
    }
    bool toStandardOutput() const {
        for (const std::string& output : outputs()) {
            if (output == "-") {
                return true;
            }
        }
        return false;
    }
};

// A message for the user about how the program was called: exit status 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

int64_t framesOf(double seconds) {
    return std::llround(seconds * chip_frames_per_second);
}

// A whole number, all of the text; nothing for anything else.
std::optional<int> wholeNumber(const std::string& text) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

// A finite decimal number, all of the text.
std::optional<double> decimalNumber(const std::string& text) {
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

// The value of a whole-number option within [low, high] in steps of `step`.
int checkedWhole(const std::string& option, const std::string& text, int low, int high, int step,
                 const std::string& range) {
    const std::optional<int> value = wholeNumber(text);
    if (!value || *value < low || *value > high || (*value - low) % step != 0) {
        throw UsageError(option + " takes " + range + ", not " + printable_name(text));
    }
    return *value;
}

std::string hoursAndMinutes(double seconds) {
    const auto minutes = static_cast<int64_t>(seconds / 60);
    return std::to_string(minutes / 60) + " hours " + std::to_string(minutes % 60) + " minutes";
}

// The longest a WAV file at `rateHz` holds, in seconds.
double wavLongestSeconds(int rateHz) {
    return static_cast<double>(wav_max_frames()) / rateHz;
}

RenderSettings checkRender(const Request& r) {
    RenderSettings s;
    s.song = r.song;
    s.wav = r.wav;
    s.dumpOpl = r.dumpOpl;
    s.vgm = r.vgm;
    if (!r.rate.empty()) {
        s.rateHz = checkedWhole("--rate", r.rate, wav_min_rate_hz, wav_max_rate_hz, 1,
                                "a whole number of frames a second from 8000 to 192000");
    }
    if (!r.loops.empty()) {
        s.loops = checkedWhole("--loops", r.loops, 1, std::numeric_limits<int>::max(), 1,
                               "a whole number of 1 or more");
    }
    if (!r.seconds.empty()) {
        const int longest = static_cast<int>(wavLongestSeconds(s.rateHz));
        const std::string range = "a length above 0 and up to " + std::to_string(longest) +
                                  " seconds (what a WAV file at " + std::to_string(s.rateHz) +
                                  " Hz holds)";
        const std::optional<double> seconds = decimalNumber(r.seconds);
        if (!seconds || !(*seconds > 0) || framesOf(*seconds) <= 0 ||
            wav_frames_for(framesOf(*seconds), s.rateHz) > wav_max_frames()) {
            throw UsageError("--seconds takes " + range + ", not " + printable_name(r.seconds));
        }
        s.seconds = *seconds;
        s.frames = framesOf(*seconds);
    }
    if (!r.fade.empty()) {
        const std::optional<double> fade = decimalNumber(r.fade);
        if (!fade || !(*fade >= 0 && *fade <= maxFadeSeconds)) {
            throw UsageError("--fade takes 0 to 60 seconds, not " + printable_name(r.fade));
        }
        s.fadeFrames = framesOf(*fade);
    }
    if (!r.masterVolume.empty()) {
        s.masterVolume = checkedWhole("--master-volume", r.masterVolume, masterVolMin, masterVolMax,
                                      masterVolStep, "0 to 100 percent in steps of 2");
    }
    if (!r.tempo.empty()) {
        s.tempo = checkedWhole("--tempo", r.tempo, accelTempoMin, accelTempoMax, accelTempoStep,
                               "40 to 200 percent in steps of 5");
    }
    return s;
}

// No output may be the song itself, nor two outputs one file.
void checkOutputs(const RenderSettings& s) {
    const std::vector<std::string> outputs = s.outputs();
    for (size_t i = 0; i < outputs.size(); ++i) {
        if (outputs[i] != "-" && names_same_file(outputs[i], s.song)) {
            throw UsageError(quoted_name(outputs[i]) +
                             " is the song itself; choose another output");
        }
        for (size_t j = 0; j < i; ++j) {
            std::error_code error;
            const bool same =
                outputs[i] == outputs[j] || (outputs[i] != "-" && outputs[j] != "-" &&
                                             fs::weakly_canonical(outputs[i], error) ==
                                                 fs::weakly_canonical(outputs[j], error));
            if (same) {
                throw UsageError(quoted_name(outputs[i]) + " is named for two outputs");
            }
        }
    }
}

// The settings reach their values as the user's keys would take them there.
void applySettings(Deck& deck, const RenderSettings& s) {
    while (deck.settings.masterVol > s.masterVolume) {
        deck.control.lowerMasterVol();
    }
    while (deck.settings.accelTempo < s.tempo) {
        deck.control.raiseAccelTempo();
    }
    while (deck.settings.accelTempo > s.tempo) {
        deck.control.lowerAccelTempo();
    }
}

// How the render will end, before any output is touched. A render by
// passes is played through on a deck that only keeps time, and stopped as
// soon as it would not fit a WAV file. Every pass after the first replays
// the same events from the same rewound state, so two passes tell at once
// about far too many: those are refused without playing the rest (which
// for hours of song would take seconds).
RenderOutcome planRender(const RenderSettings& s) {
    if (s.frames) {
        RenderOutcome fixed;
        fixed.frames = *s.frames;
        return fixed;
    }
    const auto tooLong = [&s] {
        return UsageError(std::to_string(s.loops) + (s.loops == 1 ? " pass of " : " passes of ") +
                          quoted_name(s.song) + " last longer than a WAV file at " +
                          std::to_string(s.rateHz) + " Hz holds (" +
                          hoursAndMinutes(wavLongestSeconds(s.rateHz)) + "); give fewer --loops");
    };
    const auto startSong = [&s](Deck& deck) {
        applySettings(deck, s);
        deck.control.loadAndStartSong(s.song);
    };
    const int64_t fitting =
        (wav_max_frames() + 1) * chip_frames_per_second / s.rateHz + chip_frames_per_second;
    constexpr int probePasses = 2;
    constexpr double clearMargin = 1.01;  // a pass differs from the next by a tick at most
    if (s.loops > probePasses) {
        const RenderOutcome probe = measureRender(startSong, {probePasses, std::nullopt}, fitting);
        if (probe.songEnds == probePasses && probe.firstSongEndFrame) {
            const int64_t later = probe.frames - *probe.firstSongEndFrame;
            const double estimate = static_cast<double>(*probe.firstSongEndFrame) +
                                    static_cast<double>(s.loops - 1) * static_cast<double>(later);
            if (estimate * s.rateHz / chip_frames_per_second >
                static_cast<double>(wav_max_frames()) * clearMargin) {
                throw tooLong();
            }
        }
    }
    const RenderOutcome planned = measureRender(startSong, {s.loops, std::nullopt}, fitting);
    if (wav_frames_for(planned.frames, s.rateHz) > wav_max_frames()) {
        throw tooLong();
    }
    return planned;
}

// The render itself, into outputs that are open: the song started on a deck
// of its own, its frames through the fade into the WAV file, the register
// writes into the dumps; then every output is committed.
RenderOutcome renderInto(const RenderSettings& s, int64_t plannedFrames, OutputFiles& outputs,
                         OutputFile& wavFile, OutputFile* oplFile, OutputFile* vgmFile,
                         std::ostream& console, std::ostream& err, bool progress) {
    Deck deck(console);
    applySettings(deck, s);
    // The dump watches the chip from before the song starts: the chip's
    // reset at the start is part of the record.
    std::optional<RegisterDump> dump;
    if (oplFile != nullptr || vgmFile != nullptr) {
        dump.emplace(deck.chip, deck.machine, oplFile, vgmFile,
                     "fmdeck: the register writes of " + printable_name(s.song));
    }
    deck.control.loadAndStartSong(s.song);
    if (deck.sequencer.playback().songPlaying == 0) {
        throw std::runtime_error("cannot load " + quoted_name(s.song) + ": " +
                                 whySongDidNotLoad(s.song));
    }
    RenderLength length;
    length.passes = s.loops;
    length.frames = s.frames;
    WavWriter wav(wavFile, s.rateHz, plannedFrames);
    FadeOut fade(wav, s.fadeFrames);
    std::optional<ProgressBar> bar;
    RenderProgress showProgress;
    if (progress) {
        bar.emplace(err, "fmdeck: rendering ", quoted_name(s.song), terminal_columns(2));
        showProgress = [&bar](double done) { bar->show(done); };
    }
    SongEndHook songEnd;
    if (dump) {
        songEnd = [&dump](int64_t frame, bool last) { dump->songEnded(frame, last); };
    }
    const RenderOutcome outcome = renderPlayingSong(deck, length, fade, showProgress, songEnd);
    fade.finish();
    wav.finish();
    if (dump) {
        dump->finish(outcome.frames);
    }
    outputs.commit();
    if (bar) {
        bar->finish();
    }
    if (deck.song.length == 0) {
        err << "fmdeck: " << quoted_name(s.song)
            << " has no events to play (its length is 0 ticks): the render is silent\n";
    }
    return outcome;
}

int render(const RenderSettings& s, std::ostream& out, std::ostream& err, bool progress) {
    // Standard output that carries a render carries nothing else: the
    // loader's complaint then goes with the shell's messages.
    std::ostream& console = s.toStandardOutput() ? err : out;
    try {
        if (const std::optional<std::string> problem = songLoadProblem(s.song, console)) {
            err << "fmdeck: cannot load " << quoted_name(s.song) << ": " << *problem << '\n';
            return exitFailed;
        }
        const RenderOutcome planned = planRender(s);
        OutputFiles outputs;
        OutputFile& wavFile = outputs.open(s.wav);
        OutputFile* oplFile = s.dumpOpl.empty() ? nullptr : &outputs.open(s.dumpOpl);
        OutputFile* vgmFile = s.vgm.empty() ? nullptr : &outputs.open(s.vgm);

        bool failed = false;
        RenderOutcome outcome;
        try {
            outcome = renderInto(s, planned.frames, outputs, wavFile, oplFile, vgmFile, console,
                                 err, progress);
        } catch (const std::runtime_error& e) {
            err << "fmdeck: " << e.what() << '\n';
            failed = true;
        }
        if (failed) {
            for (const OutputFile* file : {&wavFile, oplFile, vgmFile}) {
                if (file != nullptr && file->is_stream()) {
                    err << "fmdeck: "
                        << (file->name() == "-" ? "standard output" : quoted_name(file->name()))
                        << " got part of the render, which cannot be taken back\n";
                }
            }
            return exitFailed;
        }
        if (outcome.stoodStill) {
            err << "fmdeck: " << quoted_name(s.song) << " stands still at tick "
                << outcome.stillAtTick << " (its tick rate is 0)";
            if (!s.frames) {
                err << ": the render ends there; --seconds gives a fixed length";
            }
            err << '\n';
        }
        return exitDone;
    } catch (const UsageError& e) {
        err << "fmdeck: " << e.what() << '\n';
        return exitUsage;
    } catch (const OutputError& e) {
        err << "fmdeck: " << e.what() << '\n';
        return exitUsage;
    }
}

PlayerOptions playerOptions(const Request& r) {
    PlayerOptions options;
    if (!r.song.empty()) {
        options.song = r.song;
    }
    options.ui = r.ui == "window"     ? UiChoice::window
                 : r.ui == "terminal" ? UiChoice::terminal
                                      : UiChoice::automatic;
    options.snapshotPath = r.snapshot;
    if (!r.snapshotAfter.empty()) {
        const std::optional<double> after = decimalNumber(r.snapshotAfter);
        if (!after || !(*after >= 0 && *after <= maxSnapshotAfterSeconds)) {
            throw UsageError("--snapshot-after takes 0 to 86400 seconds, not " +
                             printable_name(r.snapshotAfter));
        }
        options.snapshotAfterSeconds = *after;
    }
    if (r.colours != "auto") {
        options.terminal.colours = r.colours == "24"    ? ColourDepth::direct
                                   : r.colours == "256" ? ColourDepth::palette_256
                                                        : ColourDepth::ansi_16;
    }
    options.terminal.picture = r.picture == "text"    ? PictureChoice::text
                               : r.picture == "sixel" ? PictureChoice::sixel
                               : r.picture == "kitty" ? PictureChoice::kitty
                                                      : PictureChoice::automatic;
    options.terminal.ambiguous_width = r.ambiguousWidth == "narrow" ? WidthChoice::narrow
                                       : r.ambiguousWidth == "wide" ? WidthChoice::wide
                                                                    : WidthChoice::automatic;
    return options;
}

std::string helpText() {
    return "fmdeck plays SOP songs on an emulated OPL3: the player screen in a window or in the "
           "terminal, or a render to a WAV file.\n\n"
           "Keys: Up/Down master volume, Right/Left tempo, Alt+S meter style, Alt+P load a "
           "song, Alt+X quit. F11 or Alt+Enter switches the window to full screen.\n\n"
           "Without a song, the browser (Alt+P) opens in the current folder, or in the demo "
           "songs' folder when the current one holds no song: " +
           printable_name(installedDemoFolder()) +
           "\n\nOutputs may be a file (written whole or not at all), '-' for standard output, "
           "a FIFO or a device.";
}

// The options, bound to the request.
struct Options {
    CLI::Option* render;
    std::vector<CLI::Option*> renderOnly;
};

Options defineOptions(CLI::App& app, Request& r, std::vector<std::string>& songs) {
    app.add_option("SONG", songs, "The SOP file to play (further ones are ignored)");
    app.set_version_flag("--version", "fmdeck " FMDECK_VERSION);
    CLI::Option* ui =
        app.add_option("--ui", r.ui,
                       "Where the player screen is shown: a window when a display answers, "
                       "else the terminal (auto), or the one named")
            ->option_text("auto|window|terminal")
            ->check(CLI::IsMember({"auto", "window", "terminal"}));
    CLI::Option* snapshot =
        app.add_option("--snapshot", r.snapshot,
                       "Write a PNG picture of the player screen a while after the start")
            ->option_text("OUT.png");
    app.add_option("--snapshot-after", r.snapshotAfter, "When --snapshot takes the picture")
        ->option_text("S (default 1)")
        ->needs(snapshot);
    CLI::Option* colours =
        app.add_option("--colors", r.colours,
                       "The terminal's colours: 24-bit, the 256-colour palette or the 16 ANSI "
                       "colours (default: what the terminal says it has)")
            ->option_text("24|256|16")
            ->check(CLI::IsMember({"auto", "24", "256", "16"}));
    CLI::Option* picture =
        app.add_option("--terminal-picture", r.picture,
                       "How the terminal shows the screen: as its exact pixels where the terminal "
                       "shows pictures (auto), as text, or in one graphics protocol")
            ->option_text("auto|text|sixel|kitty")
            ->check(CLI::IsMember({"auto", "text", "sixel", "kitty"}));
    CLI::Option* width =
        app.add_option("--ambiguous-width", r.ambiguousWidth,
                       "How wide the terminal draws East Asian ambiguous characters (box "
                       "drawing, blocks, some accented letters): measured (auto), one column "
                       "or two; with two, the screen uses narrow stand-ins")
            ->option_text("auto|narrow|wide")
            ->check(CLI::IsMember({"auto", "narrow", "wide"}));
    Options options;
    options.render =
        app.add_option("--render", r.wav, "Render the song to this WAV file, without a screen")
            ->option_text("OUT.wav");
    options.render->excludes(ui)
        ->excludes(snapshot)
        ->excludes(colours)
        ->excludes(picture)
        ->excludes(width);
    CLI::Option* loops =
        app.add_option("--loops", r.loops,
                       "Passes of the song, as the player loops it; the render ends where the "
                       "last one rewinds the song")
            ->option_text("N (default 1)");
    CLI::Option* seconds =
        app.add_option("--seconds", r.seconds, "A fixed length instead of passes")
            ->option_text("S");
    loops->excludes(seconds);
    options.renderOnly = {
        loops,
        seconds,
        app.add_option("--fade", r.fade, "Fade out over the last S seconds (up to 60)")
            ->option_text("S"),
        app.add_option("--rate", r.rate,
                       "Frames per second of the WAV file; 49716, the chip's own, writes the "
                       "chip's frames as they are")
            ->option_text("HZ (default 44100)"),
        app.add_option("--master-volume", r.masterVolume,
                       "The player's master volume, 0 to 100 percent in steps of 2")
            ->option_text("P (default 100)"),
        app.add_option("--tempo", r.tempo,
                       "The player's tempo acceleration, 40 to 200 percent in steps of 5")
            ->option_text("P (default 100)"),
        app.add_option("--dump-opl", r.dumpOpl,
                       "Also write every register write that reaches the chip, stamped with "
                       "the chip frame it lands at, as an oplstream file")
            ->option_text("OUT.opl"),
        app.add_option("--vgm", r.vgm,
                       "Also write the same register writes as a VGM file (YMF262), looping "
                       "at the song's first rewind")
            ->option_text("OUT.vgm"),
    };
    return options;
}

}  // namespace

int runFmdeck(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
              bool progress) {
    CLI::App app{helpText(), "fmdeck"};
    Request r;
    std::vector<std::string> songs;
    const Options options = defineOptions(app, r, songs);
    std::optional<RenderSettings> renderSettings;
    std::optional<PlayerOptions> player;
    try {
        app.parse(argc, argv);
        if (!songs.empty()) {
            r.song = songs.front();
        }
        if (options.render->count() == 0) {
            for (const CLI::Option* option : options.renderOnly) {
                if (option->count() != 0) {
                    throw UsageError(option->get_name() + " goes with --render OUT.wav");
                }
            }
            player = playerOptions(r);
        } else {
            if (r.song.empty()) {
                throw UsageError("--render needs a song: fmdeck --render OUT.wav SONG.sop");
            }
            renderSettings = checkRender(r);
            checkOutputs(*renderSettings);
        }
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return exitDone;
    } catch (const CLI::CallForVersion&) {
        out << "fmdeck " FMDECK_VERSION "\n";
        return exitDone;
    } catch (const CLI::ParseError& e) {
        err << "fmdeck: " << printable_name(e.what()) << "\nRun 'fmdeck --help' for the options.\n";
        return exitUsage;
    } catch (const UsageError& e) {
        err << "fmdeck: " << e.what() << "\nRun 'fmdeck --help' for the options.\n";
        return exitUsage;
    }
    if (player) {
        return runPlayer(*player, out, err);
    }
    return render(*renderSettings, out, err, progress);
}

}  // namespace fmdeck
