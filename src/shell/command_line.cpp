#include "shell/command_line.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/formats/wav_writer.h"
#include "platform/host/host_output.h"
#include "platform/pc/sound_chip.h"
#include "shell/deck.h"
#include "shell/fade_out.h"
#include "shell/player_host.h"
#include "shell/progress_bar.h"
#include "shell/register_dump.h"
#include "shell/song_render.h"

namespace fmdeck {
namespace {

namespace fs = std::filesystem;

// A WAV file at the rate of CD audio unless asked otherwise.
inline constexpr int defaultRateHz = 44100;
// The fade is held back in memory: 60 seconds are 12 MB.
inline constexpr double maxFadeSeconds = 60;
// Longer than any WAV file can hold at any rate.
inline constexpr double maxSeconds = 86400;

struct Request {
    std::string song;
    std::string wav;
    int loops = 1;
    std::optional<double> seconds;
    double fadeSeconds = 0;
    int rateHz = defaultRateHz;
    int masterVolume = masterVolMax;
    int tempo = 100;
    std::string dumpOpl;  // empty: none
    std::string vgm;      // empty: none

    std::vector<std::string> outputs() const {
        std::vector<std::string> all = {wav};
        for (const std::string& dump : {dumpOpl, vgm}) {
            if (!dump.empty()) {
                all.push_back(dump);
            }
        }
        return all;
    }
};

// A message for the user about how the program was called.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string quoted(const std::string& path) {
    return "\"" + path + "\"";
}

int64_t framesOf(double seconds) {
    return std::llround(seconds * chip_frames_per_second);
}

void checkSettings(const Request& r) {
    if (r.masterVolume < masterVolMin || r.masterVolume > masterVolMax ||
        r.masterVolume % masterVolStep != 0) {
        throw UsageError("--master-volume takes 0 to 100 percent in steps of 2, not " +
                         std::to_string(r.masterVolume));
    }
    if (r.tempo < accelTempoMin || r.tempo > accelTempoMax || r.tempo % accelTempoStep != 0) {
        throw UsageError("--tempo takes 40 to 200 percent in steps of 5, not " +
                         std::to_string(r.tempo));
    }
    if (r.seconds && !(*r.seconds > 0 && *r.seconds <= maxSeconds && framesOf(*r.seconds) > 0)) {
        throw UsageError("--seconds takes a length above 0, up to 86400 (a day)");
    }
    if (!(r.fadeSeconds >= 0 && r.fadeSeconds <= maxFadeSeconds)) {
        throw UsageError("--fade takes 0 to 60 seconds");
    }
}

// No output may be the song itself, nor two outputs one file.
void checkOutputs(const Request& r, const std::vector<std::string>& outputs) {
    for (size_t i = 0; i < outputs.size(); ++i) {
        if (names_same_file(outputs[i], r.song)) {
            throw UsageError(quoted(outputs[i]) + " is the song itself; choose another output");
        }
        for (size_t j = 0; j < i; ++j) {
            std::error_code error;
            if (fs::weakly_canonical(outputs[i], error) ==
                fs::weakly_canonical(outputs[j], error)) {
                throw UsageError(quoted(outputs[i]) + " is named for two outputs");
            }
        }
    }
}

// The settings reach their values as the user's keys would take them there.
void applySettings(Deck& deck, const Request& r) {
    while (deck.settings.masterVol > r.masterVolume) {
        deck.control.lowerMasterVol();
    }
    while (deck.settings.accelTempo < r.tempo) {
        deck.control.raiseAccelTempo();
    }
    while (deck.settings.accelTempo > r.tempo) {
        deck.control.lowerAccelTempo();
    }
}

std::string whyNotLoaded(const std::string& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (!fs::exists(status)) {
        return "cannot open " + quoted(path) + ": no such file";
    }
    if (!fs::is_regular_file(status)) {
        return "cannot open " + quoted(path) + ": not a file";
    }
    return quoted(path) + " is not a SOP file";
}

int render(const Request& r, std::ostream& out, std::ostream& err, bool progress) {
    Deck deck(out);
    applySettings(deck, r);
    // The dump watches the chip from before the song starts: the chip's
    // reset at the start is part of the record.
    std::optional<RegisterDump> dump;
    try {
        const auto path = [](const std::string& name) {
            return name.empty() ? std::nullopt : std::optional<fs::path>(name);
        };
        if (!r.dumpOpl.empty() || !r.vgm.empty()) {
            dump.emplace(deck.chip, deck.machine, path(r.dumpOpl), path(r.vgm),
                         "fmdeck: the register writes of " + r.song);
        }
    } catch (const std::runtime_error& e) {
        err << "fmdeck: " << e.what() << '\n';
        return exitFailed;
    }
    deck.control.loadAndStartSong(r.song);
    if (deck.sequencer.playback().songPlaying == 0) {
        err << "fmdeck: " << whyNotLoaded(r.song) << '\n';
        return exitFailed;
    }
    if (deck.song.length == 0) {
        err << "fmdeck: " << quoted(r.song)
            << " has no events to play (its length is 0 ticks): the render is silent\n";
    }

    RenderLength length;
    length.passes = r.loops;
    if (r.seconds) {
        length.frames = framesOf(*r.seconds);
    }
    RenderOutcome outcome;
    try {
        WavWriter wav(r.wav, r.rateHz);
        FadeOut fade(wav, framesOf(r.fadeSeconds));
        std::optional<ProgressBar> bar;
        RenderProgress showProgress;
        if (progress) {
            bar.emplace(err, "fmdeck: rendering " + quoted(r.song));
            showProgress = [&bar](double done) { bar->show(done); };
        }
        SongEndHook songEnd;
        if (dump) {
            songEnd = [&dump](int64_t frame, bool last) { dump->songEnded(frame, last); };
        }
        outcome = renderPlayingSong(deck, length, fade, showProgress, songEnd);
        fade.finish();
        wav.finish();
        if (dump) {
            dump->finish(outcome.frames);
        }
    } catch (const std::runtime_error& e) {
        err << "fmdeck: " << e.what() << '\n';
        return exitFailed;
    }
    if (outcome.stoodStill) {
        err << "fmdeck: " << quoted(r.song) << " stands still at tick " << outcome.stillAtTick
            << " (its tick rate is 0)";
        if (!r.seconds) {
            err << ": the render ends there; --seconds gives a fixed length";
        }
        err << '\n';
    }
    return exitDone;
}

}  // namespace

int runFmdeck(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
              bool progress) {
    CLI::App app{
        "fmdeck plays SOP songs on an emulated OPL3: the player screen in a window or in "
        "the terminal, or a render to a WAV file.\n\n"
        "Keys: Up/Down master volume, Right/Left tempo, Alt+S meter style, Alt+P load a "
        "song, Alt+X quit. F11 switches the window to full screen.",
        "fmdeck"};
    Request r;
    std::vector<std::string> songs;
    app.add_option("SONG", songs, "The SOP file to play (further ones are ignored)");
    app.set_version_flag("--version", "fmdeck " FMDECK_VERSION);
    std::string ui = "auto";
    CLI::Option* uiOption =
        app.add_option("--ui", ui,
                       "Where the player screen is shown: a window when there is a display, "
                       "else the terminal (auto), or the one named")
            ->option_text("auto|window|terminal")
            ->check(CLI::IsMember({"auto", "window", "terminal"}));
    std::string snapshot;
    double snapshotAfter = 1.0;
    CLI::Option* snapshotOption =
        app.add_option("--snapshot", snapshot,
                       "Write a PNG picture of the player screen a while after the start")
            ->option_text("OUT.png");
    CLI::Option* snapshotAfterOption =
        app.add_option("--snapshot-after", snapshotAfter, "When --snapshot takes the picture")
            ->option_text("S (default 1)")
            ->check(CLI::Range(0.0, 86400.0));
    snapshotAfterOption->needs(snapshotOption);
    std::string colours = "auto";
    CLI::Option* coloursOption =
        app.add_option("--colors", colours,
                       "The terminal's colours: 24-bit, the 256-colour palette or the 16 ANSI "
                       "colours (default: what the terminal says it has)")
            ->option_text("24|256|16")
            ->check(CLI::IsMember({"auto", "24", "256", "16"}));
    std::string picture = "auto";
    CLI::Option* pictureOption =
        app.add_option("--terminal-picture", picture,
                       "How the terminal shows the screen: as its exact pixels where the terminal "
                       "shows pictures (auto), as text, or in one graphics protocol")
            ->option_text("auto|text|sixel|kitty")
            ->check(CLI::IsMember({"auto", "text", "sixel", "kitty"}));
    std::string ambiguousWidth = "auto";
    CLI::Option* widthOption =
        app.add_option("--ambiguous-width", ambiguousWidth,
                       "How wide the terminal draws East Asian ambiguous characters (box "
                       "drawing, blocks, some accented letters): measured (auto), one column "
                       "or two; with two, the screen uses narrow stand-ins")
            ->option_text("auto|narrow|wide")
            ->check(CLI::IsMember({"auto", "narrow", "wide"}));
    CLI::Option* renderOption =
        app.add_option("--render", r.wav, "Render the song to this WAV file, without a screen")
            ->option_text("OUT.wav");
    renderOption->excludes(uiOption)
        ->excludes(snapshotOption)
        ->excludes(coloursOption)
        ->excludes(pictureOption)
        ->excludes(widthOption);
    CLI::Option* loops =
        app.add_option("--loops", r.loops,
                       "Passes of the song, as the player loops it; the render ends where the "
                       "last one rewinds the song")
            ->option_text("N (default 1)")
            ->check(CLI::PositiveNumber);
    CLI::Option* seconds =
        app.add_option("--seconds", r.seconds, "A fixed length instead of passes")
            ->option_text("S");
    loops->excludes(seconds);
    CLI::Option* fade =
        app.add_option("--fade", r.fadeSeconds, "Fade out over the last S seconds (up to 60)")
            ->option_text("S");
    CLI::Option* rate = app.add_option("--rate", r.rateHz,
                                       "Frames per second of the WAV file; 49716, the chip's "
                                       "own, writes the chip's frames as they are")
                            ->option_text("HZ (default 44100)")
                            ->check(CLI::Range(wav_min_rate_hz, wav_max_rate_hz));
    CLI::Option* masterVolume =
        app.add_option("--master-volume", r.masterVolume,
                       "The player's master volume, 0 to 100 percent in steps of 2")
            ->option_text("P (default 100)");
    CLI::Option* tempo =
        app.add_option("--tempo", r.tempo,
                       "The player's tempo acceleration, 40 to 200 percent in steps of 5")
            ->option_text("P (default 100)");
    CLI::Option* dumpOpl =
        app.add_option("--dump-opl", r.dumpOpl,
                       "Also write every register write that reaches the chip, stamped with "
                       "the chip frame it lands at, as an oplstream file")
            ->option_text("OUT.opl");
    CLI::Option* vgm = app.add_option("--vgm", r.vgm,
                                      "Also write the same register writes as a VGM file "
                                      "(YMF262), looping at the song's first rewind")
                           ->option_text("OUT.vgm");
    const std::vector<CLI::Option*> renderOnly = {loops,        seconds, fade,    rate,
                                                  masterVolume, tempo,   dumpOpl, vgm};

    bool player = false;
    try {
        app.parse(argc, argv);
        if (!songs.empty()) {
            r.song = songs.front();
        }
        if (renderOption->count() == 0) {
            for (const CLI::Option* option : renderOnly) {
                if (option->count() != 0) {
                    throw UsageError(option->get_name() + " goes with --render OUT.wav");
                }
            }
            player = true;
        } else if (r.song.empty()) {
            throw UsageError("--render needs a song: fmdeck --render OUT.wav SONG.sop");
        }
        if (!player) {
            checkSettings(r);
            checkOutputs(r, r.outputs());
        }
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return exitDone;
    } catch (const CLI::CallForVersion&) {
        out << "fmdeck " FMDECK_VERSION "\n";
        return exitDone;
    } catch (const CLI::ParseError& e) {
        err << "fmdeck: " << e.what() << "\nRun 'fmdeck --help' for the options.\n";
        return exitUsage;
    } catch (const UsageError& e) {
        err << "fmdeck: " << e.what() << "\nRun 'fmdeck --help' for the options.\n";
        return exitUsage;
    }
    if (player) {
        PlayerOptions options;
        if (!r.song.empty()) {
            options.song = r.song;
        }
        options.ui = ui == "window"     ? UiChoice::window
                     : ui == "terminal" ? UiChoice::terminal
                                        : UiChoice::automatic;
        options.snapshotPath = snapshot;
        options.snapshotAfterSeconds = snapshotAfter;
        if (colours != "auto") {
            options.terminal.colours = colours == "24"    ? ColourDepth::direct
                                       : colours == "256" ? ColourDepth::palette_256
                                                          : ColourDepth::ansi_16;
        }
        options.terminal.picture = picture == "text"    ? PictureChoice::text
                                   : picture == "sixel" ? PictureChoice::sixel
                                   : picture == "kitty" ? PictureChoice::kitty
                                                        : PictureChoice::automatic;
        options.terminal.ambiguous_width = ambiguousWidth == "narrow" ? WidthChoice::narrow
                                           : ambiguousWidth == "wide" ? WidthChoice::wide
                                                                      : WidthChoice::automatic;
        return runPlayer(options, out, err);
    }
    return render(r, out, err, progress);
}

}  // namespace fmdeck
