// The demo songs of the source tree as benchmarks and tests take them: a
// demo score read from demo/ and compiled, or its first pass rendered.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/song/score.h"

namespace fmdeck {

// `name` without ".score", e.g. "harbour-lights". A score that cannot be
// read is a result that is not ok, with the reason.
ScoreResult demo_score(std::string_view name = "harbour-lights");
// The frames (left, right, ...) of one pass of "Harbour Lights" at
// `rate_hz`, as a render gives them; throws std::runtime_error when the
// score cannot be read.
std::vector<int16_t> demo_frames(int rate_hz);

}  // namespace fmdeck
