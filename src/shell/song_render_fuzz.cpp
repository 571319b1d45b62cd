// Feeds arbitrary bytes to the program as a song file: what loads is started
// as the program starts it, rendered for half a second of the chip's frames
// and stopped. Whatever the song holds (any event of any value, any header,
// any cut), the sequencer, the driver and the chip must neither crash nor
// read or write outside a table (with the sanitizers), the render must give
// its half second, and stopping must free every event.
//
// When FMDECK_FUZZ_SEEDS_DIR is set, the seed corpus is written there first:
// the seed songs of every target that takes a song.
#include <cstdint>
#include <span>
#include <sstream>

#include "platform/pc/sound_chip.h"
#include "shell/deck.h"
#include "shell/song_render.h"
#include "testing/frame_recorder.h"
#include "testing/fuzz_seeds.h"
#include "testing/scratch_folder.h"
#include "testing/seed_songs.h"

namespace fmdeck {
namespace {

constexpr int64_t computedFrames = chip_frames_per_second / 100;
constexpr int64_t renderedFrames = chip_frames_per_second / 2;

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
