// The seed songs of the fuzz targets that take a song (the loader, the
// program's render, the library's open and render): songs from the builder
// that reach each part of the loader and of playback. Each target starts
// from all of them, so that what one target's seed reaches, every target
// that takes a song tries.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fmdeck {

// Each seed song's name and bytes.
std::vector<std::pair<std::string, std::vector<uint8_t>>> seed_songs();

// Each seed song as the fuzz target's seed "seed-NAME" + `suffix`, behind the
// bytes of `prefix` (what the target reads before the song).
void write_seed_songs(std::span<const uint8_t> prefix = {}, std::string_view suffix = "");

}  // namespace fmdeck
