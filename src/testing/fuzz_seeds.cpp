/*
 * The text overload passes its characters on as bytes; the byte overload looks up the folder on
 * each call.
 */
#include "testing/fuzz_seeds.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace fmdeck {

void write_fuzz_seed(std::string_view name, std::span<const uint8_t> bytes) {
    const char* folder = std::getenv("FMDECK_FUZZ_SEEDS_DIR");
    if (folder == nullptr || *folder == '\0') {
        return;
    }
    // Binary mode keeps line-end bytes unchanged, and the temporary stream closes the file when
    // the statement ends.
    std::ofstream(std::string(folder) + "/" + std::string(name), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

void write_fuzz_seed(std::string_view name, std::string_view text) {
    write_fuzz_seed(
        name, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

}  // namespace fmdeck
