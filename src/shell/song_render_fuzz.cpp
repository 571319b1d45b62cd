// Feeds arbitrary bytes to the program as a song file: what loads is started
// as the program starts it, rendered for half a second of the chip's frames
// and stopped. Whatever the song holds (any event of any value, any header,
// any cut), the sequencer, the driver and the chip must neither crash nor
// read or write outside a table (with the sanitizers), the render must give
// its half second, and stopping must free every event.
//
// When FMDECK_FUZZ_SEEDS_DIR is set, the seed corpus is written there first:
// songs from the builder that reach each part of playback.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/pc/sound_chip.h"
#include "shell/deck.h"
#include "shell/song_render.h"
#include "song/sop_builder.h"
#include "testing/frame_recorder.h"
#include "testing/fuzz_seeds.h"
#include "testing/scratch_folder.h"

namespace fmdeck {
namespace {

std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds() {
    const std::array<uint8_t, 11> fm = {0x21, 0x31, 0x4F, 0x00, 0xF2, 0xF2,
                                        0x52, 0x73, 0x00, 0x00, 0x06};
    std::vector<std::pair<std::string, std::vector<uint8_t>>> all;
    std::vector<SopEvent> events = {SopEvent::instrument(0, 0), SopEvent::volume(0, 120)};
    for (int value = 0; value < 256; value += 17) {
        const auto v = static_cast<uint8_t>(value);
        events.push_back(SopEvent::note(1, v, static_cast<uint16_t>(value % 4)));
        events.push_back(SopEvent::pitch(0, v));
        events.push_back(SopEvent::pan(0, v));
        events.push_back(SopEvent::instrument(0, v));
        events.push_back(SopEvent::volume(0, v));
    }
    for (uint8_t rhythm : {0, 1}) {
        SopBuilder song;
        song.percussive(rhythm).ticksPerBeat(96).addInstrument(SopInstrument::withFm("Tone", fm));
        for (int track = 0; track < 20; track += 3) {
            song.addTrack(SopTrack(events));
        }
        song.controlTrack({SopEvent::tempo(0, 200), SopEvent::masterVolume(5, 255),
                           SopEvent::tempo(9, 0), SopEvent::tempo(1, 255)});
        all.emplace_back(rhythm != 0 ? "rhythm" : "melodic", song.bytes());
        all.emplace_back(rhythm != 0 ? "rhythm-cut" : "melodic-cut",
                         song.truncateAt(song.layout().size / 2).bytes());
    }
    all.emplace_back("length-0",
                     SopBuilder().ticksPerBeat(48).addTrack({SopEvent::note(0, 60, 9)}).bytes());
    all.emplace_back("still", SopBuilder().addTrack({SopEvent::note(0, 60, 9)}).bytes());
    all.emplace_back("wrapped",
                     SopBuilder()
                         .ticksPerBeat(255)
                         .addTrack({SopEvent::note(65535, 60, 3), SopEvent::note(65535, 62, 0),
                                    SopEvent::note(3, 64, 1)})
                         .bytes());
    return all;
}

constexpr int64_t computedFrames = chip_frames_per_second / 100;
constexpr int64_t renderedFrames = chip_frames_per_second / 2;

}  // namespace
}  // namespace fmdeck

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    for (const auto& [name, bytes] : fmdeck::seeds()) {
        fmdeck::write_fuzz_seed("seed-" + name + ".sop", bytes);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace fmdeck;
    ScratchFile file(std::span<const uint8_t>(data, size));
    fuzz_require(!file.path().empty());
    std::ostringstream output;
    Deck deck(output);
    deck.control.loadAndStartSong(file.path());
    if (deck.sequencer.playback().songPlaying == 0) {
        return 0;
    }
    // The chip computes the first hundredth of a second, where the song's
    // first notes sound; then it only keeps time (its registers still taking
    // every write) while the song plays on to half a second, so that an input
    // costs a few milliseconds and the fuzzer tries hundreds a second.
    FrameRecorder sink(FrameRecorder::Keep::count_only);
    fuzz_require(renderPlayingSong(deck, {1, computedFrames}, sink).frames == computedFrames);
    deck.chip.set_timing_only(true);
    fuzz_require(renderPlayingSong(deck, {1, renderedFrames - computedFrames}, sink).frames ==
                 renderedFrames - computedFrames);
    fuzz_require(sink.frames == renderedFrames);
    deck.control.stopSong();
    fuzz_require(deck.sequencer.playback().songPlaying == 0);
    fuzz_require(output.str().empty());
    return 0;
}
