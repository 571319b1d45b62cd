// What a handle of the C library is: a SongPlayer, with what the C side
// reads of it kept alive beside it (the title and the instrument names in
// UTF-8, the information struct). Seen by the entry points and by the
// library's own tests and fuzz targets, never by the library's users.
#pragma once

#include <fmdeck/fmdeck.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/song_player.h"

struct fmdeck_song {
    explicit fmdeck_song(int rateHz) : player(rateHz) {}

    fmdeck::SongPlayer player;
    std::string title;
    std::vector<std::string> instrumentNames;
    std::vector<fmdeck_instrument> instruments;
    fmdeck_info info{};
    std::vector<int16_t> scratch;  // the float render's 16-bit frames
};
