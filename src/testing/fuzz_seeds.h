// For the fuzz targets: a target writes its seed inputs from its
// LLVMFuzzerInitialize into the folder that FMDECK_FUZZ_SEEDS_DIR names
// (scripts/run-fuzzers sets it; nothing is written when it is unset or
// empty), and checks what must hold with fuzz_require, which stops the run
// where it fails so that libFuzzer keeps the input.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace fmdeck {

// One seed file of the given name.
void write_fuzz_seed(std::string_view name, std::span<const uint8_t> bytes);
void write_fuzz_seed(std::string_view name, std::string_view text);

inline void fuzz_require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

}  // namespace fmdeck
