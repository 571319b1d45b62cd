// Feeds arbitrary bytes to the loader as a song file. Whatever the bytes, the
// loader must return 1 or -1, close its file, print nothing but its one
// complaint, leave every list well formed and every text field terminated,
// and (with the sanitizers) never read or write outside a table nor leak a
// node once the lists are freed.
//
// When FMDECK_FUZZ_SEEDS_DIR is set, the seed corpus is written there first:
// songs from the builder that reach each part of the loader.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos/dos_console.h"
#include "platform/dos/dos_files.h"
#include "song/event_list_check.h"
#include "song/sop_builder.h"
#include "song/sop_loader.h"
#include "testing/fuzz_seeds.h"
#include "testing/scratch_folder.h"

namespace fmdeck {
namespace {

// Pairs a name with a file's bytes. The first five seeds come from one song, whole or damaged; the
// others are built on their own for shapes that it lacks.
std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds() {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> all;
    std::array<uint8_t, 11> fm{0x21, 0x31, 0x4F, 0x00, 0xF2, 0xF2, 0x52, 0x73, 0x00, 0x00, 0x06};

    // The second track opens with 65535, the largest 16-bit value, and the control track carries a
    // note between its tempo and its master volume.
    const SopBuilder full =
        SopBuilder()
            .title("Every kind of event")
            .percussive(1)
            .ticksPerBeat(24)
            .beatsPerMeasure(4)
            .addInstrument(SopInstrument::withFm("Piano", fm))
            .addInstrument(SopInstrument::withoutFm("Snare"))
            .addTrack({SopEvent::instrument(0, 0), SopEvent::volume(0, 100), SopEvent::pan(0, 200),
                       SopEvent::note(0, 60, 24), SopEvent::pitch(12, 150), SopEvent::tempo(12, 90),
                       SopEvent::raw(5, 1, 0), SopEvent::note(0, 64, 24)})
            .addTrack({SopEvent::note(65535, 48, 96), SopEvent::volume(10, 60)})
            .controlTrack({SopEvent::tempo(0, 120), SopEvent::note(24, 1, 0),
                           SopEvent::masterVolume(24, 127)});
    all.emplace_back("full", full.bytes());
    // The cuts are made on a copy, so that the bad signature below still starts from the whole
    // song.
    SopBuilder cut = full;
    const SopLayout layout = full.layout();
    all.emplace_back("cut-in-event", cut.truncateAt(layout.events[0][3] + 4).bytes());
    all.emplace_back("cut-in-record", cut.truncateAt(layout.instrumentRecords[0] + 30).bytes());
    all.emplace_back("counts-only", cut.truncateAt(75).bytes());
    all.emplace_back("bad-signature", SopBuilder(full).signature("vanteuL").bytes());

    all.emplace_back("passed-over", SopBuilder()
                                        .addTrack(SopTrack::passedOver({SopEvent::note(1, 2, 3)}))
                                        .addTrack({SopEvent::note(4, 60, 4)})
                                        .controlTrack({SopEvent::tempo(0, 100)})
                                        .bytes());

    // 130 instruments, 44 of them without FM data (every third, from 0), and 23 tracks of one note
    // each, whose first argument runs from 0 to 22 so that no two tracks are alike.
    SopBuilder crowded;
    for (int i = 0; i < 130; ++i) {
        crowded.addInstrument(i % 3 == 0 ? SopInstrument::withoutFm("drum")
                                         : SopInstrument::withFm("tone", fm));
    }
    for (int track = 0; track < 23; ++track) {
        crowded.addTrack({SopEvent::note(static_cast<uint16_t>(track), 40, 1)});
    }
    crowded.controlTrack({SopEvent::masterVolume(1, 64)});
    all.emplace_back("crowded", crowded.bytes());

    // The track holds two events but claims 65535 and a length of 3, and the song declares 255
    // channel tracks though one is added, so the loader meets counts that its data does not bear
    // out.
    SopTrack lying{SopEvent::volume(1, 1), SopEvent::volume(1, 2)};
    lying.eventCount = 65535;
    lying.lengthField = 3;
    all.emplace_back("lying-count", SopBuilder().addTrack(lying).channelTrackCount(255).bytes());
    return all;
}

// The trap stops the process on the spot, so libFuzzer keeps the input that broke the list.
template <typename Node>
void requireWellFormed(const EventList<Node>& list) {
    if (!isWellFormed(list)) {
        __builtin_trap();
    }
}

}  // namespace
}  // namespace fmdeck

// libFuzzer calls this once, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    for (const auto& [name, bytes] : fmdeck::seeds()) {
        fmdeck::write_fuzz_seed("seed-" + name + ".sop", bytes);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace fmdeck;
    // loadSop takes its song by path, so the input is put in a file first; an empty path stops the
    // run before the loader is called.
    ScratchFile file(std::span<const uint8_t>(data, size));
    fuzz_require(!file.path().empty());
    Song song;
    DosFiles dos;
    std::ostringstream output;
    DosConsole console(output);

    const int result = loadSop(file.path(), song, dos, console);

    fuzz_require(result == 1 || result == -1);
    // The whole output is compared, so a second complaint, or one beside a result of 1, fails too.
    fuzz_require(output.str() == (result == 1 ? "" : "Corrupt SOP File....\n"));
    fuzz_require(dos.open_count() == 0);
    fuzz_require(song.title[titleSize - 1] == '\0');
    for (const Instrument& instrument : song.instruments) {
        fuzz_require(instrument.name[instrumentNameSize - 1] == '\0');
    }
    // These checks run after a failed load as well, so a song cut short must also leave lists that
    // can be walked.
    for (int track = 0; track < trackCount; ++track) {
        requireWellFormed(song.noteLists[track]);
        requireWellFormed(song.volumeLists[track]);
        requireWellFormed(song.pitchLists[track]);
        requireWellFormed(song.instrumentLists[track]);
        requireWellFormed(song.panLists[track]);
    }
    requireWellFormed(song.tempoList);
    requireWellFormed(song.masterVolumeList);
    // Freed last, since the checks above walk the nodes; a node that no list reached shows up as a
    // leak.
    song.freeAllLists();
    return 0;
}
