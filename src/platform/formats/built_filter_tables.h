// The render filter's coefficients for the pairs of rates that renders use
// most, made when the program is built (src/tools/filtertables.cpp, from
// RenderResampler::make_coefficients), so that a resampler of these rates
// makes none: the chip's 49716 Hz to 44100 and to 48000 Hz. A table's bytes
// are its 16-bit coefficients in the processor's own order, as the build
// machine's; the build that has them defines FMDECK_BUILT_FILTER_TABLES (the
// program's and the library's; the web page's module, which makes the one
// table it uses once, goes without their 1.9 MB).
#pragma once

#include <cstddef>
#include <span>

namespace fmdeck {

struct BuiltFilterTable {
    int input_rate_hz;
    int output_rate_hz;
    const char* bytes;
    size_t size;
};

std::span<const BuiltFilterTable> built_filter_tables();

}  // namespace fmdeck
