// Any text given to the oplstream reader: it either refuses it with an
// error that names a line, or reads it into a stream that the writer turns
// back into the same stream and that plays on a chip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/formats/oplstream.h"
#include "testing/fuzz_seeds.h"

namespace {

constexpr int max_played_frames = 4096;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::vector<std::string> seeds = {
        "oplstream 1\n# comment\n0 1 05 01\n0 0 20 21\n0 0 B0 31\n\n120 0 b0 11\nend 200\n",
        "oplstream 1\n0 0 BD FF\n5 1 04 3F\n9 0 A0 FF\nend 10",
        "oplstream 1\nend 0\n",
    };
    for (size_t i = 0; i < seeds.size(); ++i) {
        fmdeck::write_fuzz_seed("oplstream-seed-" + std::to_string(i), seeds[i]);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    fmdeck::OplStream stream;
    std::string error;
    if (!fmdeck::parse_oplstream(text, stream, error)) {
        if (error.rfind("line ", 0) != 0) {
            std::abort();  // every refusal names its line
        }
        return 0;
    }
    fmdeck::OplStream again;
    if (!fmdeck::parse_oplstream(fmdeck::format_oplstream(stream), again, error) ||
        again.writes != stream.writes || again.frames != stream.frames) {
        std::abort();
    }
    fmdeck::Opl3 chip;
    fmdeck::OplStreamPlayer player(stream, chip);
    std::vector<int16_t> out(2 * max_played_frames);
    player.play(max_played_frames, out.data());
    return 0;
}
