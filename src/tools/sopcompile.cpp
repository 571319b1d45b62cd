// sopcompile SCORE OUT.sop: makes a song file from a score (see engine/song/score.h).
// The build makes the bundled demo songs with it.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/song/score.h"
#include "platform/host/output_files.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: sopcompile SCORE OUT.sop\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "sopcompile: cannot read %s\n", argv[1]);
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    const fmdeck::ScoreResult result = fmdeck::compileScore(text.str());
    if (!result.ok) {
        std::fprintf(stderr, "%s:%s\n", argv[1], result.error.c_str());
        return 1;
    }
    if (const std::string error = fmdeck::write_output_file(argv[2], result.song.bytes());
        !error.empty()) {
        std::fprintf(stderr, "sopcompile: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
