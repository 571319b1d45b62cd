/*
 * Checks the length and rate, loads the song into a player of its own and pulls blocks until the
 * length is reached or the player runs short. On failure, error is set and frames stays empty.
 */
#include "web/page_render.h"

#include <cmath>

#include "engine/song_player.h"
#include "platform/pc/sound_chip.h"

namespace fmdeck {
namespace {

// Frames pulled from the player at a time.
constexpr size_t blockFrames = 4096;

}  // namespace

PageRender renderSong(std::span<const uint8_t> song, double seconds, int rateHz) {
    PageRender render;
    const auto lengthError = [&render] {
        render.error = "the length must be above 0 seconds and at most " +
                       std::to_string(static_cast<int>(maxPageRenderSeconds));
        return render;
    };
    // Written as a negation so that NaN, which fails both comparisons, is refused too.
    if (!(seconds > 0 && seconds <= maxPageRenderSeconds)) {
        return lengthError();
    }
    if (!playerTakesRate(rateHz)) {
        render.error = "the rate must be from " + std::to_string(playerMinRateHz) + " to " +
                       std::to_string(playerMaxRateHz) + " Hz";
        return render;
    }
    // The length rounded once, to the frames of the rate asked for.
    const int64_t frames = std::llround(seconds * rateHz);
    // A tiny length can round to nothing: 0.00001 s at 49716 Hz is 0.497 frames, so 0.
    if (frames <= 0) {
        return lengthError();
    }
    SongPlayer player(rateHz);
    if (player.loadBytes(song) != LoadResult::loaded) {
        render.error = "this is not a SOP song";
        return render;
    }
    player.setLengthFrames(frames);
    render.frames.resize(2 * static_cast<size_t>(frames));
    size_t done = 0;
    while (done < static_cast<size_t>(frames)) {
        // 10000 frames are pulled as 4096, 4096 and 1808.
        const size_t want = std::min(blockFrames, static_cast<size_t>(frames) - done);
        const size_t got = player.render(render.frames.data() + 2 * done, want);
        done += got;
        if (got < want) {
            break;
        }
    }
    // A short block ends the loop early; the unfilled tail is cut off here.
    render.frames.resize(2 * done);
    return render;
}

}  // namespace fmdeck
