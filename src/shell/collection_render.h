// `fmdeck --render-to DIR SONG|FOLDER...`: many songs rendered in one call,
// on as many threads as asked. The songs are found as song_search.h finds
// them (a folder that cannot be read is a failure of its own; a song
// reached twice is rendered once), and each song's file goes to the same
// place under DIR, with the format's extension in place of the song's; a
// song named itself goes to DIR's top. DIR and its subfolders
// are made as needed, links in them followed as output_files.h follows
// links.
//
// With `stems`, each song's stems go to a folder of their own under it,
// named as its output is named under DIR, without the extension
// (render_job.h names the files).
//
// Each song is one job: an output that exists already is skipped unless
// `force`; the render is planned, its output opened and the song rendered
// as `--render` does it (render_job.h), its file put in place when whole. A
// song that fails does not stop the others. The jobs take the largest
// files first (they tend to last longest, and a long song begun last would
// keep the others waiting), and start a song only while the memory its
// render may take (renderMemoryBytes), with that of the songs rendering,
// stays within `memoryBytes`; one song always renders. Each outcome is one
// line on `out` as the job ends ("rendered", "skipped", "failed"; with
// `json` a JSON object of the song, its result, its output and its length,
// title and notes, or the reason), and a summary comes last; on a terminal
// a progress bar on `err` shows how far the whole run has come, the time
// taken and left, and its speed.
// Names are shown printable (printable_name.h).
//
// A signal that ends the process (Ctrl+C, SIGTERM, SIGHUP and the rest)
// stops every job before its next block; each removes its temporary file,
// the outcomes so far and the summary are said, and the process then ends
// by the signal.
//
// Called on the foreground thread, which prints; the jobs run on threads of
// their own.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "shell/render_settings.h"

namespace fmdeck {

struct CollectionRequest {
    std::string folder;                // DIR
    std::string stems;                 // a folder for the songs' stems, or empty
    std::vector<std::string> sources;  // songs and folders, as given
    RenderSettings settings;
    int jobs = 1;
    bool force = false;
    bool quiet = false;  // the failures alone, no summary, no bar
    bool json = false;   // each outcome a JSON object (json_text.h), the summary on err
    // What the renders may take at once (the command line gives three
    // quarters of the memory the system has available when the run starts).
    uint64_t memoryBytes = UINT64_MAX;
};

// A song found, and the file it renders to; `problem` says why it cannot be
// rendered before it is tried (two songs for one output, say).
struct CollectionSong {
    std::string song;
    std::string output;
    std::string problem;
    std::string stems;  // the folder of its stems: the output's place under the stems' folder
};

// The songs of the sources in their order, each folder's sorted by path.
std::vector<CollectionSong> findCollectionSongs(const std::vector<std::string>& sources,
                                                const std::string& folder, SoundFormat format,
                                                const std::string& stemsFolder = "");

// Exit status: 0 when every song was rendered or skipped, 1 when any failed.
int renderCollection(const CollectionRequest& request, std::ostream& out, std::ostream& err,
                     bool progress);

}  // namespace fmdeck
