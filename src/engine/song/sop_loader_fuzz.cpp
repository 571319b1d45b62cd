// Feeds arbitrary bytes to the loader as a song file. Whatever the bytes, the
// loader must return 1 or -1, close its file, print nothing but its one
// complaint, leave every list well formed and every text field terminated,
// and (with the sanitizers) never read or write outside a table nor leak a
// node once the lists are freed.
//
// When FMDECK_FUZZ_SEEDS_DIR is set, the seed corpus is written there first:
// the seed songs of every target that takes a song.
#include <cstdint>
#include <span>
#include <sstream>

#include "engine/song/event_list_check.h"
#include "engine/song/sop_loader.h"
#include "platform/dos/dos_console.h"
#include "platform/dos/dos_files.h"
#include "testing/fuzz_seeds.h"
#include "testing/scratch_folder.h"
#include "testing/seed_songs.h"

namespace fmdeck {
namespace {

template <typename Node>
void requireWellFormed(const EventList<Node>& list) {
    if (!isWellFormed(list)) {
        __builtin_trap();
    }
}

}  // namespace
}  // namespace fmdeck

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fmdeck::write_seed_songs({}, ".sop");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace fmdeck;
    ScratchFile file(std::span<const uint8_t>(data, size));
    fuzz_require(!file.path().empty());
    Song song;
    DosFiles dos;
    std::ostringstream output;
    DosConsole console(output);

    const int result = loadSop(file.path(), song, dos, console);

    fuzz_require(result == 1 || result == -1);
    fuzz_require(output.str() == (result == 1 ? "" : "Corrupt SOP File....\n"));
    fuzz_require(dos.open_count() == 0);
    fuzz_require(song.title[titleSize - 1] == '\0');
    for (const Instrument& instrument : song.instruments) {
        fuzz_require(instrument.name[instrumentNameSize - 1] == '\0');
    }
    for (int track = 0; track < trackCount; ++track) {
        requireWellFormed(song.noteLists[track]);
        requireWellFormed(song.volumeLists[track]);
        requireWellFormed(song.pitchLists[track]);
        requireWellFormed(song.instrumentLists[track]);
        requireWellFormed(song.panLists[track]);
    }
    requireWellFormed(song.tempoList);
    requireWellFormed(song.masterVolumeList);
    song.freeAllLists();
    return 0;
}
