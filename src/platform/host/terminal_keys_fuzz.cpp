// Whatever bytes a terminal sends, the decoder never reads past its input,
// never keeps more than a sequence's worth, and gives only strokes a PC
// keyboard could give.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/host/terminal_keys.h"
#include "testing/fuzz_seeds.h"

// Seeds: what terminals send for the player's keys.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string seeds[] = {
        "\x03\x1b[A\x1b[1;2B\x1bOH\x1b[5~",  // the first byte is the split point
        "\x05\x1bx\x1bp\r\x1b\x1b\t\x7f",
        "\x02\xc3\xa9\xe2\x96\x88"
        "a\x1b[15;5~",
        "\x01\x1b[1;",
    };
    int n = 0;
    for (const std::string& seed : seeds) {
        fmdeck::write_fuzz_seed("seed" + std::to_string(n++), seed);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fmdeck::TerminalKeyDecoder decoder;
    // Split the input where it says, as reads from a terminal would.
    const size_t split = size > 0 ? data[0] % (size + 1) : 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto check = [](const std::vector<fmdeck::KeyStroke>& strokes) {
        for (const fmdeck::KeyStroke& stroke : strokes) {
            if (stroke.character == 0 && stroke.scan_code == 0) {
                std::abort();  // an empty stroke would read as no key at all
            }
        }
    };
    check(decoder.feed(bytes.substr(0, split)));
    check(decoder.feed(bytes.substr(split)));
    check(decoder.flush());
    if (decoder.waiting()) {
        std::abort();
    }
    return 0;
}
