// densesong OUT.sop: writes the dense 20-track song that the benchmarks play
// (engine/song/dense_song.h), for measuring a player that takes song files, such as
// the web page.
#include <cstdio>
#include <fstream>

#include "engine/song/dense_song.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: densesong OUT.sop\n");
        return 2;
    }
    const std::vector<uint8_t> bytes = fmdeck::denseSong();
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "densesong: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
