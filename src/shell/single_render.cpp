/*
 * Renders one song to the outputs asked for and turns what happens into messages and an exit
 * status. checkRenderOutputs looks at the names before anything is opened; renderSingle does not
 * repeat those checks, so they belong before it. renderSingle loads the song, plans the render,
 * looks for files to keep, opens the outputs, renders, and last says what the user should know. No
 * output is opened until the song has loaded and the plan stands.
 */
#include "shell/single_render.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>

#include "platform/host/host_output.h"
#include "platform/host/output_files.h"
#include "platform/host/printable_name.h"
#include "shell/exit_codes.h"
#include "shell/progress_bar.h"
#include "shell/render_job.h"
#include "shell/song_source.h"

namespace fmdeck {
namespace {

namespace fs = std::filesystem;

// Counts the clipped samples against two per frame: 441 clipped in 44100 frames are 0.500%. The
// floor of 1 avoids dividing by zero for a render without frames.
std::string clippedText(const RenderSettings& s, int64_t clipped, int64_t frames) {
    char share[32];
    std::snprintf(share, sizeof share, "%.3f",
                  100.0 * static_cast<double>(clipped) /
                      static_cast<double>(std::max<int64_t>(2 * frames, 1)));
    char gain[32];
    std::snprintf(gain, sizeof gain, "%+.1f", s.gainDb);
    return "the gain of " + std::string(gain) + " dB clipped " + std::to_string(clipped) +
           " samples (" + share + "%)";
}

}  // namespace

// Only the name "-" is tested, so an output that was not asked for, its name empty, passes.
void checkNotOntoTerminal(const std::string& name, const char* what) {
    if (name == "-" && is_terminal(STDOUT_FILENO)) {
        throw UsageError(std::string("standard output is a terminal, and ") + what +
                         " is not written onto it; redirect it (> FILE, | sox -t wav - ...) "
                         "or name a file");
    }
}

void checkRenderOutputs(const SingleRender& r) {
    checkNotOntoTerminal(r.output, "the sound");
    std::error_code folderError;
    // A stem folder that does not exist yet is fine, as renderSingle makes it. "-" is refused,
    // since stems need a folder to hold several files.
    if (!r.stems.empty() && (r.stems == "-" || (fs::exists(r.stems, folderError) &&
                                                !fs::is_directory(r.stems, folderError)))) {
        throw UsageError("--stems takes a folder; " + quoted_name(r.stems) + " is not one");
    }
    checkNotOntoTerminal(r.vgm, "a VGM file");
    const std::vector<std::string> outputs = r.outputs();
    for (size_t i = 0; i < outputs.size(); ++i) {
        // What standard output really is: the song itself when the shell
        // appends to it (>> song.sop).
        const bool fromStandardInput = r.song == standardInputName;
        // Standard output has no path to compare, so its descriptor is held against the song. A
        // song read from standard input has no name to compare.
        if (!fromStandardInput && (outputs[i] == "-" ? descriptor_is_file(STDOUT_FILENO, r.song)
                                                     : names_same_file(outputs[i], r.song))) {
            throw UsageError((outputs[i] == "-" ? "standard output" : quoted_name(outputs[i])) +
                             " is the song itself; choose another output");
        }
        for (size_t j = 0; j < i; ++j) {
            std::error_code error;
            // Equal texts also catch "-" given twice. Paths are compared with links resolved, so
            // x/a.wav and y/a.wav match where y links to x, even when a.wav does not exist yet.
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

int renderSingle(const SingleRender& r, std::ostream& out, std::ostream& err, bool progress) {
    // Standard output that carries a render carries nothing else: the
    // loader's complaint then goes with the shell's messages.
    std::ostream& console = r.toStandardOutput() ? err : out;
    // Set outside the try, so that the handler for SongNotLoaded can name the song even when
    // making the SongSource throws.
    std::string shown = quoted_name(r.song);
    try {
        const SongSource song(r.song);
        shown = song.shownName();
        if (const std::optional<std::string> problem = song.loadProblem(console)) {
            err << "fmdeck: cannot load " << shown << ": " << *problem << '\n';
            return exitFailed;
        }
        RenderPlan plan;
        try {
            plan = planRender(r.settings, song);
        } catch (const UsageError& e) {
            // planRender's message leaves out the song, so it is added here. The new UsageError
            // goes to the outer handlers and ends as exitUsage; SongNotLoaded passes straight to
            // them.
            throw UsageError("cannot render " + shown + ": " + e.what());
        }
        std::vector<std::string> stemNames;
        for (const StemTrack& stem : plan.stems) {
            stemNames.push_back((fs::path(r.stems) / stem.fileName).string());
        }
        // Without --stems the joined paths are bare file names, and --no-clobber would then look
        // for them in the current folder.
        if (r.stems.empty()) {
            stemNames.clear();
        }
        // Has to come after the plan, which names the stems, and before any output is opened. One
        // existing file skips the whole song, and that counts as done. Pipes and devices are not
        // regular files and do not stop the render.
        if (r.noClobber) {
            std::vector<std::string> names = r.outputs();
            names.insert(names.end(), stemNames.begin(), stemNames.end());
            for (const std::string& name : names) {
                std::error_code error;
                if (name != "-" && fs::is_regular_file(name, error)) {
                    if (!r.quiet) {
                        err << "fmdeck: skipped " << shown << ": " << quoted_name(name)
                            << " exists (--no-clobber keeps it)\n";
                    }
                    return exitDone;
                }
            }
        }
        // The pointers below refer to files reached through `outputs`, so it has to outlive the
        // render. The stems are opened in the order of plan.stems, one for each.
        OutputFiles outputs;
        OutputFile* audio =
            r.output.empty() ? nullptr : &outputs.open(r.output, OntoTerminal::refused);
        std::vector<OutputFile*> stemFiles;
        if (!r.stems.empty()) {
            make_output_folders(r.stems);
            for (const std::string& name : stemNames) {
                stemFiles.push_back(&outputs.open(name, OntoTerminal::refused));
            }
        }
        // Opened without OntoTerminal::refused, unlike the sound and the VGM file.
        OutputFile* oplFile = r.dumpOpl.empty() ? nullptr : &outputs.open(r.dumpOpl);
        OutputFile* vgmFile = r.vgm.empty() ? nullptr : &outputs.open(r.vgm, OntoTerminal::refused);
        for (const std::string& notice : r.quiet ? std::vector<std::string>{} : outputs.notices()) {
            err << "fmdeck: " << notice << '\n';
        }

        std::optional<ProgressBar> bar;
        std::function<void(double, double)> showProgress;
        if (progress && !r.quiet) {
            bar.emplace(err, "fmdeck: rendering ", shown, terminal_columns(2));
            showProgress = [&bar](double done, double seconds) { bar->show(done, seconds); };
        }
        RenderReport report;
        try {
            report = renderSong(r.settings, plan, song,
                                {outputs, audio, oplFile, vgmFile, stemFiles}, showProgress);
        } catch (const std::exception& e) {
            // The bar writes to `err` too, so it ends before the message. A standard exception
            // thrown while rendering gives exitFailed here, even a type that the outer handlers
            // would count as a usage error.
            bar.reset();
            err << "fmdeck: " << e.what() << '\n';
            for (const OutputFile* file : {audio, oplFile, vgmFile}) {
                if (file != nullptr && file->is_stream()) {
                    err << "fmdeck: "
                        << (file->name() == "-" ? "standard output" : quoted_name(file->name()))
                        << " got part of the render, which cannot be taken back\n";
                }
            }
            return exitFailed;
        }
        bar.reset();
        // Quiet drops the remarks below, not the errors above.
        if (r.quiet) {
            return exitDone;
        }
        for (const std::string& warning : plan.warnings) {
            err << "fmdeck: " << warning << '\n';
        }
        if (r.settings.replayGain && !r.output.empty()) {
            err << "fmdeck: " << replayGainText(report) << '\n';
        }
        if (!r.stems.empty() && plan.stems.empty()) {
            err << "fmdeck: no track heard has events that play: " << quoted_name(r.stems)
                << " has no stem\n";
        }
        if (report.silentSong) {
            err << "fmdeck: " << shown
                << " has no events to play (its length is 0 ticks): the render is silent\n";
        }
        if (report.outcome.stoodStill) {
            err << "fmdeck: " << shown << " stands still at tick " << report.outcome.stillAtTick
                << " (its tick rate is 0)";
            // The hint is for a render whose length comes from the song; a fixed length already
            // has --seconds.
            if (!r.settings.seconds) {
                err << ": the render ends there; --seconds gives a fixed length";
            }
            err << '\n';
        }
        if (report.clippedSamples > 0) {
            err << "fmdeck: " << clippedText(r.settings, report.clippedSamples, report.frames)
                << '\n';
        }
        return exitDone;
    } catch (const UsageError& e) {
        err << "fmdeck: " << e.what() << '\n';
        return exitUsage;
    } catch (const UnsafeLinkError& e) {
        err << "fmdeck: " << e.what() << '\n';
        return exitFailed;
    } catch (const OutputError& e) {
        // An output refused before the render counts as a wrong call; one that fails during it was
        // caught above as exitFailed.
        err << "fmdeck: " << e.what() << '\n';
        return exitUsage;
    } catch (const SongNotLoaded& e) {
        err << "fmdeck: cannot load " << shown << ": " << e.what() << '\n';
        return exitFailed;
    } catch (const std::runtime_error& e) {
        // The base class of UsageError and SongNotLoaded, so this handler has to stay behind
        // theirs or it would take them first.
        err << "fmdeck: " << e.what() << '\n';
        return exitFailed;
    }
}

}  // namespace fmdeck
