/*
 * Reads a score from the source tree's demo folder and compiles it, and can render one pass of the
 * default song into memory.
 */
#include "testing/demo_score.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "engine/song_player.h"

namespace fmdeck {

ScoreResult demo_score(std::string_view name) {
    const std::string path =
        std::string(FMDECK_SOURCE_DIR) + "/demo/" + std::string(name) + ".score";
    std::ifstream in(path);
    if (!in) {
        ScoreResult missing;
        missing.error = "cannot read " + path;
        return missing;
    }
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    return compileScore(text);
}

std::vector<int16_t> demo_frames(int rate_hz) {
    ScoreResult score = demo_score();
    SongPlayer player(rate_hz);
    // score.ok is tested first, so a failed score's song is never asked for its bytes.
    if (!score.ok || player.loadBytes(score.song.bytes()) != LoadResult::loaded) {
        throw std::runtime_error("the demo song does not load");
    }
    // One pass lets render run out and return 0, which ends the loop below.
    player.setPasses(1);
    std::vector<int16_t> frames;
    std::vector<int16_t> block(2 * 4096);
    for (size_t got; (got = player.render(block.data(), 4096)) > 0;) {
        // The last block can be short: only the `got` frames, two samples each, are kept.
        frames.insert(frames.end(), block.begin(),
                      block.begin() + 2 * static_cast<std::ptrdiff_t>(got));
    }
    return frames;
}

}  // namespace fmdeck
