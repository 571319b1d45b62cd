// Whatever bytes a terminfo file holds, reading it never goes past its end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/host/terminfo.h"

// Seeds: the system's entries of a few terminals, where it has them.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* dir = std::getenv("FMDECK_FUZZ_SEEDS_DIR");
    if (dir == nullptr) {
        return 0;
    }
    int n = 0;
    for (const char* entry : {"/lib/terminfo/x/xterm-256color", "/lib/terminfo/t/tmux-256color",
                              "/usr/share/terminfo/x/xterm-direct", "/lib/terminfo/l/linux"}) {
        std::ifstream in(entry, std::ios::binary);
        if (in) {
            std::ofstream(std::string(dir) + "/seed" + std::to_string(n++), std::ios::binary)
                << in.rdbuf();
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto facts =
        fmdeck::parse_terminfo(std::string_view(reinterpret_cast<const char*>(data), size));
    if (facts && facts->colours < -1) {
        std::abort();  // an absent number reads as -1, never below
    }
    return 0;
}
