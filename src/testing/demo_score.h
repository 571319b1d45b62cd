// The demo songs of the source tree as benchmarks and tests take them: a
// demo score read from demo/ and compiled.
#pragma once

#include <string_view>

#include "engine/song/score.h"

namespace fmdeck {

// `name` without ".score", e.g. "harbour-lights". A score that cannot be
// read is a result that is not ok, with the reason.
ScoreResult demo_score(std::string_view name = "harbour-lights");

}  // namespace fmdeck
