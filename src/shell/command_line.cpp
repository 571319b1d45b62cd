/*
 * Turns the arguments into one of four runs: a report on songs, one render, renders of many songs,
 * or the player. The options write text, flags and enum values into a Request; CLI11 checks which
 * of them exclude or need one another, and runFmdeck then checks them against the mode and turns
 * the text into typed settings. Whatever fails in that stretch is thrown and ends as a message on
 * the error stream with the usage exit code, before the player or a render starts. The three
 * optionals in runFmdeck carry the outcome over to the calls after the try block.
 */
#include "shell/command_line.h"

#include <unistd.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/host/host_output.h"
#include "platform/host/output_files.h"
#include "platform/host/printable_name.h"
#include "platform/host/sound_file.h"
#include "shell/collection_render.h"
#include "shell/demo_songs.h"
#include "shell/player_host.h"
#include "shell/queue_songs.h"
#include "shell/render_settings.h"
#include "shell/single_render.h"
#include "shell/song_report.h"
#include "shell/song_source.h"
#include "shell/time_option.h"

namespace fmdeck {
namespace {

namespace fs = std::filesystem;

// The message in playerOptions spells this bound out as 86400, so the two change together.
constexpr double maxSnapshotAfterSeconds = 86400;
// The message for --jobs names 256 as text of its own; a new bound has to be written there too.
constexpr int maxJobs = 256;

// The terminal's colours as asked for: what it says it has, or a depth.
enum class ColourChoice { automatic, direct, palette256, ansi16, ansi8, none };

// What the command line asks for. The choices among names are typed as
// they are parsed; numbers stay text until checked, once CLI11 has checked
// how the options go together, so that every message about them is the
// program's own, with its plain range.
struct Request {
    // Songs and folders in the order typed. A "-" stands for standard input, which --info and a
    // single render take and the player and --render-to refuse.
    std::vector<std::string> songs;
    // The player.
    UiChoice ui = UiChoice::automatic;
    std::string snapshot;
    // When left empty, the delay that PlayerOptions starts out with stays in force.
    std::string snapshotAfter;
    ColourChoice colours = ColourChoice::automatic;
    PictureChoice picture = PictureChoice::automatic;
    // Handed to the player's terminal settings as it is; there is no further check, since
    // namedChoice lets through nothing but its listed names.
    WidthChoice ambiguousWidth = WidthChoice::automatic;
    bool shuffle = false;
    bool repeat = false;
    // A render, of one song or of many.
    std::string render;    // OUT
    // May name a folder that does not exist yet: it is made after the whole command line has
    // passed, never while it is being checked.
    std::string renderTo;  // DIR
    // Goes alone, beside --render or with --render-to. Alone, it makes the run a single render
    // whose own output stays empty.
    std::string stems;     // DIR
    // Text shared by the player and both kinds of render. checkRenderSettings turns it into
    // numbers, so that all of them follow the same ranges.
    RenderOptions options;
    std::string dumpOpl;  // empty: none
    std::string vgm;      // empty: none
    // When empty, the count comes from usable_processors().
    std::string jobs;
    bool force = false;
    bool noClobber = false;
    bool quiet = false;
    // Copied into the settings after checkRenderSettings has returned them, as it is no part of
    // the options that function is given.
    bool replayGain = false;
    bool loudness = false;
    // The songs' information.
    bool info = false;
    // Belongs to --info or --render-to. CLI11's needs() would demand one particular option, so
    // this either-or is checked in runFmdeck.
    bool json = false;
};

// Builds the player's settings, and throws UsageError for a value it cannot take. It has to be
// called inside runFmdeck's try block, where that error becomes a message and an exit code.
PlayerOptions playerOptions(const Request& r, std::ostream& err) {
    PlayerOptions options;
    std::vector<std::string> problems;
    options.songs = queueSongs(r.songs, problems);
    // What queueSongs reports about the songs is told but not thrown: the run goes on with the
    // songs it returned.
    for (const std::string& problem : problems) {
        err << "fmdeck: " << problem << '\n';
    }
    // The settings that a render and the player share, checked alike.
    const RenderSettings shared = checkRenderSettings(r.options, "");
    // Without --loops the player gets 0, for songs without end, where a render's default is one
    // pass; shared.loops alone could not tell the two apart. A typed --loops 3 gives 3, and a
    // typed 0 never gets here, since checkRenderSettings has refused it.
    options.passes = r.options.loops.empty() ? 0 : shared.loops;
    options.startSeconds = shared.startSeconds;
    options.masterVolume = shared.masterVolume;
    options.tempo = shared.tempo;
    options.mutedTracks = shared.mutedTracks;
    options.shuffle = r.shuffle;
    options.repeat = r.repeat;
    options.ui = r.ui;
    checkNotOntoTerminal(r.snapshot, "a picture");
    options.snapshotPath = r.snapshot;
    if (!r.snapshotAfter.empty()) {
        const std::optional<double> after = parseTime(r.snapshotAfter);
        // The range is written as a negated "inside" so that a NaN, for which both comparisons are
        // false, is refused as well. The ends count as inside: 0 and 86400 pass, 86401 does not.
        if (!after || !(*after >= 0 && *after <= maxSnapshotAfterSeconds)) {
            throw UsageError("--snapshot-after takes 0 to 86400 seconds (" +
                             std::string(timeForms) + "), not " + printable_name(r.snapshotAfter));
        }
        options.snapshotAfterSeconds = *after;
    }
    // The automatic choice leaves the depth as PlayerOptions made it, for the terminal's own word
    // to decide. With no default case, a compiler that warns of unhandled enum values points here
    // when a choice is added.
    switch (r.colours) {
        case ColourChoice::automatic:
            break;
        case ColourChoice::direct:
            options.terminal.colours = ColourDepth::direct;
            break;
        case ColourChoice::palette256:
            options.terminal.colours = ColourDepth::palette_256;
            break;
        case ColourChoice::ansi16:
            options.terminal.colours = ColourDepth::ansi_16;
            break;
        case ColourChoice::ansi8:
            options.terminal.colours = ColourDepth::ansi_8;
            break;
        case ColourChoice::none:
            options.terminal.colours = ColourDepth::none;
            break;
    }
    options.terminal.picture = r.picture;
    options.terminal.ambiguous_width = r.ambiguousWidth;
    return options;
}

// The option takes one of a few names, checked by CLI11's own membership
// check (and so with its messages) and given to the option's variable as
// the value it names.
template <typename Value>
CLI::Option* namedChoice(CLI::Option* option,
                         const std::vector<std::pair<std::string, Value>>& names) {
    // The names alone, in the order of the list, for CLI11 to check against and to quote in its
    // message.
    std::vector<std::string> keys;
    for (const auto& [name, value] : names) {
        keys.push_back(name);
    }
    const CLI::Validator member = CLI::IsMember(keys);
    // Both captures are copies, because CLI11 calls this while parsing, when this function has
    // returned and the caller's braced list is gone.
    const CLI::Validator choice(
        [member, names](std::string& text) {
            // A CLI11 validator takes its text by reference and may rewrite it. The check works on
            // a copy, so the lookup below still sees what was typed.
            std::string asGiven = text;
            // In CLI11 a validator answers with an empty string for success and with the message
            // otherwise.
            if (std::string error = member(asGiven); !error.empty()) {
                return error;
            }
            // Replaces the name by the value's number, which CLI11 then converts to the enum: for
            // --colors, "256" becomes "2", the place of palette256 in ColourChoice. The loop runs
            // on after a match and then compares with that number, so a name later in a list must
            // not read like the number of an earlier entry.
            for (const auto& [name, value] : names) {
                if (name == text) {
                    text = std::to_string(static_cast<int>(value));
                }
            }
            // Written as a std::string, not as "", because both returns of the lambda must have
            // the same type.
            return std::string();
        },
        member.get_description());
    // transform() keeps the rewritten text, where check() would drop the change and leave CLI11
    // the bare name to convert.
    return option->type_name("TEXT")->transform(choice);
}

// Depends on the system it runs on, through the formats its libsndfile writes and the folder of
// the demo songs. The rest is fixed text, to be kept in step by hand with defineOptions and the
// player's keys.
std::string helpText() {
    std::string formats;
    for (const SoundFormat format : all_sound_formats) {
        if (sound_format_built_in(format)) {
            // The separator comes before every format but the first, which gives "WAV (.wav), FLAC
            // (.flac)" with no comma at the end.
            formats += (formats.empty() ? "" : ", ") + std::string(sound_format_title(format)) +
                       " (." + std::string(sound_format_name(format)) + ")";
        }
    }
    return "fmdeck plays SOP songs on an emulated OPL3: the player screen in a window or in the "
           "terminal, or a render to a sound file.\n\n"
           "  fmdeck [options] [SONG.sop|FOLDER...]\n"
           "  fmdeck --render OUT [--stems DIR] [options] SONG.sop|-\n"
           "  fmdeck --stems DIR [options] SONG.sop|-\n"
           "  fmdeck --render-to DIR [--stems DIR] [options] SONG.sop|FOLDER...\n"
           "  fmdeck --info [--json] [--loudness] SONG.sop|FOLDER|-...\n\n"
           "Keys: Up/Down master volume, Right/Left tempo, Alt+S meter style, Alt+P load a "
           "song, Alt+X quit. F11 or Alt+Enter switches the window to full screen.\n"
           "fmdeck's own: Space pause and play; [ and ] back and forward 5 seconds, { and } "
           "60 seconds; < and > the previous and the next song; 1 to 9 and 0 mute and unmute "
           "tracks 1 to 10, Shift with them tracks 11 to 20 (in a terminal ! @ # $ % ^ & * ( )); "
           "? or F1 these keys.\n\n"
           "The songs and folders named play in turn (a folder: its *.sop files), each song "
           "without end as the DOS player looped it, or --loops N passes each; after the last "
           "song the player ends as Alt+X does, unless --repeat.\n\n"
           "Without a song, the browser (Alt+P) opens in the current folder, or in the demo "
           "songs' folder when the current one holds no song: " +
           printable_name(installedDemoFolder()) +
           "\n\nRenders are sound files of the formats that this system's libsndfile "
           "writes: " +
           formats +
           ". The format follows the output's extension, or --format (a name without an "
           "extension, as '-', is WAV).\n\n"
           "Outputs may be a file (written whole or not at all), '-' for standard output, "
           "a FIFO or a device; a song '-' is read from standard input. --render replaces "
           "the file it names unless --no-clobber, --render-to skips what exists unless "
           "--force.\n\n"
           "Times are seconds (40, 2.5), m:ss or h:mm:ss (0:40.0, 1:02:03.5), as fmdeck "
           "prints them.";
}

// The options, bound to the request.
struct Options {
    // The pointers belong to the CLI::App and are good for as long as it lives. Their count()
    // tells whether an option was given at all, even with an empty value, which the strings in
    // Request cannot tell.
    CLI::Option* render;
    CLI::Option* renderTo;
    CLI::Option* stems;
    CLI::Option* info;
    // This list and the three below hold the options that fit some modes and not others. runFmdeck
    // walks them after parsing, and the first misplaced option in list order is the one named in
    // the error.
    std::vector<CLI::Option*> renderOnly;  // of both kinds of render
    std::vector<CLI::Option*> notInfo;     // of the player and the renders
    // These need --render itself; --stems alone is not enough for them.
    std::vector<CLI::Option*> oneRenderOnly;
    std::vector<CLI::Option*> collectionOnly;
    CLI::Option* json;
    CLI::Option* loudness;
    // Kept apart, though notInfo holds it too, because the options of oneRenderOnly are also
    // refused beside it.
    CLI::Option* start;
};

// Binds the options to fields of `r`, so `r` must stay where it is until parsing is over. Rules
// between two options are given to CLI11 here, with its wording; rules about modes go into the
// returned lists, for messages of the program's own.
Options defineOptions(CLI::App& app, Request& r) {
    app.add_option("SONG", r.songs,
                   "The songs to play in turn, a folder as its *.sop files in the browser's "
                   "order; the songs and folders of --render-to, the songs of --info");
    app.set_version_flag("--version", "fmdeck " FMDECK_VERSION);
    // The type is written out because a braced list gives the compiler nothing to deduce it from.
    CLI::Option* ui = namedChoice<UiChoice>(
        app.add_option("--ui", r.ui,
                       "Where the player screen is shown: a window when a display answers, "
                       "else the terminal (auto), or the one named")
            ->option_text("auto|window|terminal"),
        {{"auto", UiChoice::automatic},
         {"window", UiChoice::window},
         {"terminal", UiChoice::terminal}});
    CLI::Option* snapshot =
        app.add_option("--snapshot", r.snapshot,
                       "Write a PNG picture of the player screen a while after the start")
            ->option_text("OUT.png");
    CLI::Option* snapshotAfter =
        app.add_option("--snapshot-after", r.snapshotAfter, "When --snapshot takes the picture")
            ->option_text("TIME (default 1)")
            ->needs(snapshot);
    CLI::Option* colours = namedChoice<ColourChoice>(
        app.add_option("--colors", r.colours,
                       "The terminal's colours: 24-bit, the 256-colour palette, the 16 or the 8 "
                       "ANSI colours, or none (default: what the terminal says it has, none "
                       "when NO_COLOR is set)")
            ->option_text("24|256|16|8|none"),
        {{"auto", ColourChoice::automatic},
         {"24", ColourChoice::direct},
         {"256", ColourChoice::palette256},
         {"16", ColourChoice::ansi16},
         {"8", ColourChoice::ansi8},
         {"none", ColourChoice::none}});
    CLI::Option* picture = namedChoice<PictureChoice>(
        app.add_option("--terminal-picture", r.picture,
                       "How the terminal shows the screen: as its exact pixels where the terminal "
                       "shows pictures (auto), as text, or in one graphics protocol")
            ->option_text("auto|text|sixel|kitty"),
        {{"auto", PictureChoice::automatic},
         {"text", PictureChoice::text},
         {"sixel", PictureChoice::sixel},
         {"kitty", PictureChoice::kitty}});
    CLI::Option* width = namedChoice<WidthChoice>(
        app.add_option("--ambiguous-width", r.ambiguousWidth,
                       "How wide the terminal draws East Asian ambiguous characters (box "
                       "drawing, blocks, some accented letters): measured (auto), one column "
                       "or two; with two, the screen uses narrow stand-ins")
            ->option_text("auto|narrow|wide"),
        {{"auto", WidthChoice::automatic},
         {"narrow", WidthChoice::narrow},
         {"wide", WidthChoice::wide}});
    CLI::Option* shuffle = app.add_flag(
        "--shuffle", r.shuffle, "Play the songs in an order of chance, a new one at each repeat");
    CLI::Option* repeat =
        app.add_flag("--repeat", r.repeat, "After the last song, start the songs again");
    // Options of the player screen alone, gathered for the loop below that shuts them out of the
    // other modes. --loops, --start, --mute and the like are left out, as a render takes them too.
    const std::vector<CLI::Option*> playerOnly = {ui,      snapshot, snapshotAfter, colours,
                                                  picture, width,    shuffle,       repeat};
    Options options;
    options.render =
        app.add_option("--render", r.render,
                       "Render the song to this sound file (" + sound_format_list(true) +
                           " by its extension), without a screen")
            ->option_text("OUT");
    options.renderTo =
        app.add_option("--render-to", r.renderTo,
                       "Render every song named, and every *.sop in the folders named and their "
                       "subfolders, into this folder, the folders' layout kept (a song reached "
                       "twice, once)")
            ->option_text("DIR");
    options.stems =
        app.add_option("--stems", r.stems,
                       "Render each track heard that has events to a file of its own in this "
                       "folder, from the same run as the mix (NN-NAME.EXT: the track's number "
                       "and first instrument); alone, or beside --render's mix; with "
                       "--render-to, a folder for each song")
            ->option_text("DIR");
    options.info = app.add_flag("--info", r.info,
                                "Show what each song (or each *.sop in a folder) holds: title, "
                                "mode, the tracks and instruments its events play, tempo, "
                                "length, one pass in seconds, where it stands still, what is "
                                "played as it stands, the events that never play");
    options.loudness = app.add_flag("--loudness", r.loudness,
                                    "With --info: also the loudness of one pass (EBU R128, at "
                                    "44100 Hz, as a render's), its ReplayGain and peak; it "
                                    "renders the song")
                           ->needs(options.info);
    options.json = app.add_flag("--json", r.json,
                                "With --info: one JSON object a line, a song each; with "
                                "--render-to: one for each song's outcome");
    // Four modes times eight player options. In CLI11 an exclusion works in both directions, so
    // one call settles a pair whichever of the two is typed first.
    for (CLI::Option* mode : {options.render, options.renderTo, options.stems, options.info}) {
        for (CLI::Option* option : playerOnly) {
            mode->excludes(option);
        }
    }
    // --stems is excluded from neither --render nor --render-to, since it may accompany both;
    // --info goes with none of the three.
    options.render->excludes(options.renderTo)->excludes(options.info);
    options.renderTo->excludes(options.info);
    options.stems->excludes(options.info);

    RenderOptions& o = r.options;
    CLI::Option* loops =
        app.add_option("--loops", o.loops,
                       "Passes of each song: a render ends where the last one rewinds the song, "
                       "the player goes on to the next song, and after the last one ends as "
                       "Alt+X does (unless --repeat)")
            ->option_text("N (default: a render 1, the player without end)");
    CLI::Option* seconds =
        app.add_option("--seconds", o.seconds,
                       "A fixed length instead of passes (from --start): the start of any longer "
                       "render, the rate's frames rounded once")
            ->option_text("TIME");
    // Two ways of giving the length, by passes or by time, and no rule for which would win.
    loops->excludes(seconds);
    CLI::Option* mute =
        app.add_option("--mute", o.mute,
                       "Tracks not heard, numbered from 1 as --info numbers them: 3 or 1,4 or 2-5")
            ->option_text("LIST");
    CLI::Option* solo =
        app.add_option("--solo", o.solo, "The only tracks heard, as --mute names them")
            ->option_text("LIST");
    mute->excludes(solo);
    options.start = app.add_option("--start", o.start,
                                   "Begin this far into each song (the chip plays through the "
                                   "part before, so the frames are the full render's)")
                        ->option_text("TIME");
    // A braced list is evaluated from left to right, so the options reach the app, and with it the
    // help, in the order written. --seconds is here while --loops is not, because the player takes
    // passes but no fixed length.
    options.renderOnly = {
        seconds,
        app.add_option(
               "--format", o.format,
               "The sound file's format, whatever the output's name: " + sound_format_list())
            ->option_text("F"),
        app.add_option("--bits", o.bits,
                       "Bits of a WAV file's samples (16, 24 or 32f, float) or "
                       "a FLAC file's (16 or 24)")
            ->option_text("B (default 16)"),
        app.add_option("--quality", o.quality,
                       "Ogg Vorbis, Opus and MP3: 0 (the smallest file) to 10 (the best sound); "
                       "by default the encoder's own choice")
            ->option_text("Q"),
        app.add_option("--gain", o.gain,
                       "Louder or softer by this many dB, after the chip; samples past full "
                       "scale are clipped, and counted")
            ->option_text("DB (default 0)"),
        app.add_option("--fade", o.fade, "Fade out over the last TIME (up to 60 seconds)")
            ->option_text("TIME"),
        app.add_option("--rate", o.rate,
                       "Frames per second of the sound file; 49716, the chip's own, writes the "
                       "chip's frames as they are")
            ->option_text("HZ (default 44100; Opus 48000)"),
    };
    options.notInfo = {
        loops,
        options.start,
        mute,
        solo,
        app.add_option("--master-volume", o.masterVolume,
                       "The player's master volume, 0 to 100 percent in steps of 2")
            ->option_text("P (default 100)"),
        app.add_option("--tempo", o.tempo,
                       "The player's tempo acceleration, 40 to 200 percent in steps of 5")
            ->option_text("P (default 100)"),
    };
    options.oneRenderOnly = {
        app.add_option("--dump-opl", r.dumpOpl,
                       "Also write every register write that reaches the chip, stamped with "
                       "the chip frame it lands at, as an oplstream file")
            ->option_text("OUT.opl"),
        app.add_option("--vgm", r.vgm,
                       "Also write the same register writes as a VGM file (YMF262, tagged with "
                       "the title), looping at the song's first rewind")
            ->option_text("OUT.vgm"),
    };
    CLI::Option* force = app.add_flag(
        "--force", r.force,
        "Replace the files that exist: what --render does anyway, and --render-to then too");
    CLI::Option* noClobber = app.add_flag(
        "--no-clobber", r.noClobber,
        "Keep the files that exist: --render then renders nothing, as --render-to skips them "
        "anyway");
    force->excludes(noClobber);
    // Has to follow the assignment of the braced list above, which replaces whatever renderOnly
    // held before.
    options.renderOnly.push_back(force);
    options.renderOnly.push_back(noClobber);
    options.renderOnly.push_back(
        app.add_flag("--replaygain", r.replayGain,
                     "Measure each file's loudness (EBU R128) and tag it with its ReplayGain "
                     "2.0 track gain and peak (Opus: R128_TRACK_GAIN); with --render-to also "
                     "each folder's album gain and peak, with --stems the stems' as an album"));
    // An error about this option names it --quiet even when -q was typed, since get_name() prefers
    // the long form.
    options.renderOnly.push_back(app.add_flag("-q,--quiet", r.quiet,
                                              "Say nothing but the errors, and show no "
                                              "progress"));
    options.collectionOnly = {
        app.add_option("--jobs", r.jobs,
                       "Songs of --render-to rendered at once (default: one for each processor; "
                       "fewer while memory is short)")
            ->option_text("N"),
    };
    return options;
}

}  // namespace

int runFmdeck(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
              bool progress) {
    // The help's text asks the sound-file library's lists what it can
    // write: only --help makes it, and no encoder is opened for it.
    CLI::App app{"", "fmdeck"};
    Request r;
    const Options options = defineOptions(app, r);
    // When the try block ends without returning, exactly one of these three is filled. The code
    // after it relies on that when it dereferences `single` without a test.
    std::optional<SingleRender> single;
    std::optional<CollectionRequest> collection;
    std::optional<PlayerOptions> player;
    try {
        app.parse(argc, argv);
        // Goes by what was typed, not by whether the strings hold anything.
        const bool rendering = options.render->count() != 0 || options.renderTo->count() != 0 ||
                               options.stems->count() != 0;
        for (const CLI::Option* option : options.renderOnly) {
            if (option->count() != 0 && !rendering) {
                throw UsageError(option->get_name() + " goes with --render OUT or --render-to DIR");
            }
        }
        for (const CLI::Option* option : options.oneRenderOnly) {
            // --stems alone makes `rendering` true above but does not count here. Beside
            // --render-to the message goes on to say why: "--vgm goes with --render OUT, not
            // --render-to: it names one file".
            if (option->count() != 0 && options.render->count() == 0) {
                throw UsageError(
                    option->get_name() + " goes with --render OUT" +
                    (options.renderTo->count() != 0 ? ", not --render-to: it names one file" : ""));
            }
            // Tests that --start was typed, not its value, so --start 0 is refused as well.
            if (option->count() != 0 && options.start->count() != 0) {
                throw UsageError(option->get_name() +
                                 " does not go with --start: the record of the register writes "
                                 "begins at the chip's reset, at the song's start");
            }
        }
        for (const CLI::Option* option : options.notInfo) {
            if (option->count() != 0 && r.info) {
                throw UsageError(option->get_name() +
                                 " goes with the player or a render, not --info");
            }
        }
        for (const CLI::Option* option : options.collectionOnly) {
            if (option->count() != 0 && options.renderTo->count() == 0) {
                throw UsageError(option->get_name() + " goes with --render-to DIR");
            }
        }
        if (r.json && !r.info && options.renderTo->count() == 0) {
            throw UsageError("--json goes with --info or --render-to DIR");
        }
        // Needs no check against the render modes, which CLI11 has already excluded. The report is
        // written here and its exit code returned straight out of the try block.
        if (r.info) {
            if (r.songs.empty()) {
                throw UsageError("--info needs songs: fmdeck --info SONG.sop...");
            }
            return showInfo(r.songs, r.json, r.loudness, out, err);
        }
        // --stems on its own is a single render without a mix. Together with --render-to it falls
        // through to the collection below, which makes a folder of stems for each song.
        if (options.render->count() != 0 ||
            (options.stems->count() != 0 && options.renderTo->count() == 0)) {
            // The option to name in the messages; --render is named when both were given.
            const std::string mode = options.render->count() != 0 ? "--render" : "--stems";
            if (r.songs.empty()) {
                throw UsageError(mode + " needs a song: fmdeck " + mode +
                                 (mode == "--render" ? " OUT.wav" : " DIR") + " SONG.sop");
            }
            if (r.songs.size() > 1) {
                throw UsageError(mode +
                                 " renders one song; --render-to DIR renders many, each to a "
                                 "file of its own");
            }
            single.emplace();
            single->song = r.songs.front();
            single->output = r.render;
            single->dumpOpl = r.dumpOpl;
            single->vgm = r.vgm;
            single->noClobber = r.noClobber;
            single->quiet = r.quiet;
            single->stems = r.stems;
            // Needs the paths filled in above. It also comes before the settings, so with a bad
            // path and a bad number on one command line, the path is the one complained about.
            checkRenderOutputs(*single);
            // Gets the output's name because the format follows its extension unless --format says
            // otherwise. The player and the collection pass an empty name, having no single sound
            // file. The result replaces the whole settings, so replayGain is set after it.
            single->settings = checkRenderSettings(r.options, r.render);
            single->settings.replayGain = r.replayGain;
            if (r.replayGain && r.render == "-") {
                throw UsageError(
                    "--replaygain writes its tags into the file once the render is done; "
                    "standard output cannot take them back");
            }
        } else if (options.renderTo->count() != 0) {
            if (r.songs.empty()) {
                throw UsageError(
                    "--render-to needs songs or folders: fmdeck --render-to DIR SONG|FOLDER...");
            }
            if (std::find(r.songs.begin(), r.songs.end(), standardInputName) != r.songs.end()) {
                throw UsageError(
                    "--render-to names each file after its song, and standard input has no "
                    "name; render it with --render OUT -");
            }
            collection.emplace();
            collection->folder = r.renderTo;
            collection->sources = r.songs;
            collection->settings = checkRenderSettings(r.options, "");
            collection->settings.replayGain = r.replayGain;
            collection->jobs = usable_processors();
            if (!r.jobs.empty()) {
                // Text that is no whole number and a number outside 1 to 256 get the same message,
                // which quotes what was typed.
                const std::optional<int> jobs = wholeNumber(r.jobs);
                if (!jobs || *jobs < 1 || *jobs > maxJobs) {
                    throw UsageError("--jobs takes a whole number from 1 to 256, not " +
                                     printable_name(r.jobs));
                }
                collection->jobs = *jobs;
            }
            collection->force = r.force;
            collection->stems = r.stems;
            collection->quiet = r.quiet;
            collection->json = r.json;
            // A quarter of what is free is left to the rest of the system.
            if (const std::optional<uint64_t> free = available_memory_bytes()) {
                // Divides first so that the product cannot overflow, at the cost of a few bytes:
                // 1003 gives 250 * 3 = 750. When the free memory is not known, memoryBytes keeps
                // its default.
                collection->memoryBytes = *free / 4 * 3;
            }
            std::error_code error;
            // With an error_code these calls report instead of throwing a filesystem_error, for
            // which there is no handler below. A folder that does not exist yet passes, and a path
            // whose existence cannot be determined counts as absent here; make_output_folders
            // meets it later.
            if (fs::exists(r.renderTo, error) && !fs::is_directory(r.renderTo, error)) {
                throw UsageError("--render-to takes a folder; " + quoted_name(r.renderTo) +
                                 " is not one");
            }
        } else {
            if (std::find(r.songs.begin(), r.songs.end(), standardInputName) != r.songs.end()) {
                throw UsageError(
                    "the player loads its songs from files; --render OUT - renders a song "
                    "from standard input, --info - tells what it holds");
            }
            // Also inside the try block, because playerOptions throws UsageError for a bad number
            // or time.
            player = playerOptions(r, err);
        }
    } catch (const CLI::CallForHelp&) {
        // CLI11 reports --help and --version as exceptions derived from ParseError. Their handlers
        // must stand before the general one, or asking for help would end as a usage error.
        app.description(helpText());
        out << app.help();
        return exitDone;
    } catch (const CLI::CallForVersion&) {
        out << "fmdeck " FMDECK_VERSION "\n";
        return exitDone;
    } catch (const CLI::ParseError& e) {
        // CLI11's message can quote an argument as typed, so it goes through printable_name as a
        // whole. The messages thrown in this function escape the arguments they quote themselves,
        // so the handler below prints them as they are.
        err << "fmdeck: " << printable_name(e.what()) << "\nRun 'fmdeck --help' for the options.\n";
        return exitUsage;
    } catch (const UsageError& e) {
        err << "fmdeck: " << e.what() << "\nRun 'fmdeck --help' for the options.\n";
        return exitUsage;
    }
    // From here on the work runs outside the try block, so an exception during playing or
    // rendering is not reported as a mistake on the command line.
    if (player) {
        return runPlayer(*player, out, err);
    }
    if (collection) {
        try {
            // Made after all checks have passed, so that a refused command line leaves no folder
            // behind.
            make_output_folders(collection->folder);
        } catch (const OutputError& e) {
            err << "fmdeck: " << e.what() << '\n';
            // OutputError is the base type, so the cast picks out the refused link. That is a
            // failed run; a folder that cannot be made for another reason counts as bad usage.
            return dynamic_cast<const UnsafeLinkError*>(&e) != nullptr ? exitFailed : exitUsage;
        }
        return renderCollection(*collection, out, err, progress);
    }
    // Neither of the others was filled, so `single` holds a request.
    return renderSingle(*single, out, err, progress);
}

}  // namespace fmdeck
