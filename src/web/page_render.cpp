#include "web/page_render.h"

#include <cmath>

#include "engine/song_player.h"
#include "platform/formats/render_resampler.h"
#include "platform/pc/sound_chip.h"

namespace fmdeck {
namespace {

// Frames pulled from the player at a time.
constexpr size_t blockFrames = 4096;

}  // namespace

PageRender renderSong(std::span<const uint8_t> song, double seconds, int rateHz) {
    PageRender render;
    const auto frames = std::isfinite(seconds) ? std::llround(seconds * chip_frames_per_second) : 0;
    if (!(seconds > 0 && seconds <= maxPageRenderSeconds && frames > 0)) {
        render.error = "the length must be above 0 seconds and at most " +
                       std::to_string(static_cast<int>(maxPageRenderSeconds));
        return render;
    }
    if (!playerTakesRate(rateHz)) {
        render.error = "the rate must be from " + std::to_string(playerMinRateHz) + " to " +
                       std::to_string(playerMaxRateHz) + " Hz";
        return render;
    }
    SongPlayer player(rateHz);
    if (player.loadBytes(song) != LoadResult::loaded) {
        render.error = "this is not a SOP song";
        return render;
    }
    player.setLengthFrames(frames);
    const int64_t outFrames =
        RenderResampler::render_output_frames(frames, chip_frames_per_second, rateHz);
    render.frames.resize(2 * static_cast<size_t>(outFrames));
    size_t done = 0;
    while (done < static_cast<size_t>(outFrames)) {
        const size_t want = std::min(blockFrames, static_cast<size_t>(outFrames) - done);
        const size_t got = player.render(render.frames.data() + 2 * done, want);
        done += got;
        if (got < want) {
            break;
        }
    }
    render.frames.resize(2 * done);
    return render;
}

}  // namespace fmdeck
