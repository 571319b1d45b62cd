// `fmdeck --render OUT SONG`: one song rendered to its sound file, with the
// register records asked for, its outputs checked before anything is
// written (no output is the song itself, none is named twice, no sound,
// VGM file or picture goes onto a terminal through "-"), the render planned
// and run (render_job.h) with a progress bar on a terminal, and what the
// user should know of it said on standard error: a song that plays
// nothing, one that stands still, the samples a gain clipped, a fade longer
// than the render, a solo of tracks without events. The outputs are
// replaced as sox replaces them, unless `noClobber`: then an output that is
// a file already (after its links) leaves the render undone. `quiet` says
// nothing but the errors, and shows no bar. With `stems`, a file for each
// track heard goes into that folder (made as needed) beside the mix.
//
// Foreground only.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "shell/render_settings.h"

namespace fmdeck {

// One song's render, as the command line asks for it.
struct SingleRender {
    std::string song;
    std::string output;  // empty: no mix (stems alone)
    std::string dumpOpl;
    std::string vgm;
    RenderSettings settings;
    bool noClobber = false;
    bool quiet = false;
    // A folder for a file of each track heard, from the same run (empty:
    // none): "NN-NAME.EXT", as render_job.h names stems.
    std::string stems;

    std::vector<std::string> outputs() const {
        std::vector<std::string> all;
        for (const std::string& name : {output, dumpOpl, vgm}) {
            if (!name.empty()) {
                all.push_back(name);
            }
        }
        return all;
    }
    bool toStandardOutput() const {
        for (const std::string& name : outputs()) {
            if (name == "-") {
                return true;
            }
        }
        return false;
    }
};

// Throws UsageError when `name` is "-" and standard output is a terminal:
// `what` ("the sound", "a VGM file", "a picture") would be taken as the
// terminal's commands and leave it in a state of their making. A name that
// leads to one (/dev/tty, /dev/stdout) is refused when it is opened.
void checkNotOntoTerminal(const std::string& name, const char* what);

// Throws UsageError for outputs that may not be written as named: an output
// that is the song itself (standard output too, when the shell appends to
// the song), or one file named for two outputs.
void checkRenderOutputs(const SingleRender& render);

// Renders the song; the exit code: 0 when rendered, 1 when the song cannot
// be loaded or an output not written, 2 for a render that its outputs or
// the song's length do not allow. `progress`: a progress bar on err.
int renderSingle(const SingleRender& render, std::ostream& out, std::ostream& err, bool progress);

}  // namespace fmdeck
