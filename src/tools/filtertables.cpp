// filtertables OUT.cpp: writes the source of built_filter_tables() (see
// platform/formats/built_filter_tables.h): the render filter's coefficients
// from the chip's rate to 44100 and 48000 Hz, each table a string of its
// bytes. The build runs it; it links the render filter alone, as the layer
// that will hold its output is not made yet. Exit status 0 when written, 1
// when the file cannot be written, 2 on bad usage.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/formats/render_resampler.h"

namespace {

constexpr int chip_rate_hz = 49716;
constexpr int output_rates_hz[] = {44100, 48000};
constexpr size_t bytes_a_line = 48;

void write_table(std::ostream& out, const std::string& name, const std::vector<int16_t>& table) {
    std::vector<char> bytes(table.size() * sizeof(int16_t));
    std::copy_n(reinterpret_cast<const char*>(table.data()), bytes.size(), bytes.data());
    out << "const char " << name << "[] =\n";
    char escaped[8];
    for (size_t at = 0; at < bytes.size(); at += bytes_a_line) {
        out << "    \"";
        for (size_t i = at; i < std::min(bytes.size(), at + bytes_a_line); ++i) {
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<uint8_t>(bytes[i]));
            out << escaped;
        }
        out << "\"\n";
    }
    out << "    ;\n\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: filtertables OUT.cpp\n";
        return 2;
    }
    std::ofstream out(argv[1], std::ios::trunc);
    out << "// Made by the build (src/tools/filtertables.cpp): do not edit.\n"
        << "#include \"platform/formats/built_filter_tables.h\"\n\n"
        << "namespace fmdeck {\nnamespace {\n\n";
    std::vector<size_t> sizes;
    for (const int rate : output_rates_hz) {
        const auto table = fmdeck::RenderResampler::make_coefficients(chip_rate_hz, rate);
        write_table(out, "table_" + std::to_string(rate), table);
        sizes.push_back(table.size() * sizeof(int16_t));
    }
    out << "const BuiltFilterTable tables[] = {\n";
    for (size_t i = 0; i < sizes.size(); ++i) {
        out << "    {" << chip_rate_hz << ", " << output_rates_hz[i] << ", table_"
            << output_rates_hz[i] << ", " << sizes[i] << "},\n";
    }
    out << "};\n\n}  // namespace\n\n"
        << "std::span<const BuiltFilterTable> built_filter_tables() { return tables; }\n\n"
        << "}  // namespace fmdeck\n";
    out.close();
    if (!out) {
        std::cerr << "filtertables: " << argv[1] << ": cannot be written\n";
        return 1;
    }
    return 0;
}
