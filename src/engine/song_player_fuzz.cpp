// Feeds arbitrary bytes to the player as a song: what loads is started as
// the program starts it, rendered for half a second of the chip's frames and
// stopped. Whatever the song holds (any event of any value, any header, any
// cut), the sequencer, the driver and the chip must neither crash nor read
// or write outside a table (with the sanitizers), the render must give its
// half second, and stopping must free every event.
//
// When FMDECK_FUZZ_SEEDS_DIR is set, the seed corpus is written there first:
// the seed songs of every target that takes a song.
#include <cstdint>
#include <span>
#include <vector>

#include "engine/song_player.h"
#include "platform/pc/sound_chip.h"
#include "testing/fuzz_seeds.h"
#include "testing/seed_songs.h"

namespace fmdeck {
namespace {

constexpr int64_t computedFrames = chip_frames_per_second / 100;
constexpr int64_t renderedFrames = chip_frames_per_second / 2;

int64_t renderTo(SongPlayer& player, int64_t frames) {
    std::vector<int16_t> block(2 * 4096);
    int64_t done = 0;
    while (const size_t got = player.render(block.data(), 4096)) {
        done += static_cast<int64_t>(got);
    }
    fuzz_require(player.outcome().frames == frames);
    return done;
}

}  // namespace
}  // namespace fmdeck

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fmdeck::write_seed_songs({}, ".sop");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace fmdeck;
    SongPlayer player(chip_frames_per_second);
    if (player.loadBytes(std::span<const uint8_t>(data, size)) != LoadResult::loaded) {
        return 0;
    }
    // The chip computes the first hundredth of a second, where the song's
    // first notes sound; then it only keeps time (its registers still taking
    // every write) while the song plays on to half a second, so that an input
    // costs a few milliseconds and the fuzzer tries hundreds a second.
    Engine& engine = player.engine();
    player.setLengthFrames(computedFrames);
    int64_t frames = renderTo(player, computedFrames);
    engine.chip.set_timing_only(true);
    player.setLengthFrames(renderedFrames);
    frames += renderTo(player, renderedFrames);
    fuzz_require(frames == renderedFrames);
    engine.control.stopSong();
    fuzz_require(engine.sequencer.playback().songPlaying == 0);
    return 0;
}
